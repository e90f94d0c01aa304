/*
 * Runs one note editor against a second device and a fake service, all in one process. SetUp
 * writes the folders and the note from A, synchronises B and opens B's editor on the note. A test
 * then mixes A's writes, syncB, and typing or saving in the view, and compares heldOn for either
 * device with heldByService, which both give a HeldNote. Helpers that switch to A make B active
 * again before they return, so B is the active device between calls.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/core/network/sync_check_service.h"
#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/data/note_repository_impl.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/notes/presentation/editor/desktop_editor_view.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/sync/application/sync_manager.h"
#include "app/features/sync/application/sync_notifier.h"
#include "app/features/sync/application/sync_providers.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/animation_scale.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_state.h"
#include "tests/support/fake_service/fake_sync_store.h"
#include "tests/support/shell/shell_fakes.h"
#include "tests/support/sync/sync_device.h"

namespace bw::test {

// A note as one place holds it: its folder, name and live cards (by card
// type, supplements by their title, each with its text); none when it is not live.
struct HeldNote
{
    // None when the row has no parent; printed as "-".
    std::optional<QString> parentId;
    QString name;
    // Filled through keyOf. Two cards with the same key, such as two supplements with one title,
    // fall into one entry and the later one wins.
    std::map<QString, QString> cards;

    // Compares folder, name and every card text. The map is ordered by key, so the order in which
    // the cards were read does not matter.
    bool operator==(const HeldNote&) const = default;
};

// Prints the cards in key order: a note in P named N with a single answer "x" gives {parent P,
// name N, answer: x}.
inline std::ostream& operator<<(std::ostream& out, const std::optional<HeldNote>& note)
{
    if (!note)
        return out << "(not live)";
    out << "{parent " << note->parentId.value_or(QStringLiteral("-")).toStdString() << ", name "
        << note->name.toStdString();
    for (const auto& [key, text] : note->cards)
        out << ", " << key.toStdString() << ": " << text.toStdString();
    return out << "}";
}

// Device B's note editor over its own database and write paths (online),
// with the product's sync providers; device A writes online, so its changes
// reach the fake at once. The note N ("什么是细胞？": a question, an answer and a
// supplement "旧补充") lives in folder P; folder F is where A may move it.
class EditorOnTwoDevices : public ::testing::Test
{
protected:
    // Both devices get the same user id, so what A sends is what B downloads.
    EditorOnTwoDevices()
    {
        // The id is read first because both devices take it when they are built.
        fake.withState([&](FakeServiceState& s) { userId = s.userForPhone("13900000008").id; });
        a = std::make_unique<SyncDevice>(fake, "A", userId, 0, DirectWrites::on);
        b = std::make_unique<SyncDevice>(fake, "B", userId, 0, DirectWrites::on);
    }
    // The order matters: A's writes reach the service, the overrides stand before syncB reads the
    // sync provider, and B has downloaded the note before the view opens it. A failed ASSERT in
    // here keeps the test body from running.
    void SetUp() override
    {
        using namespace Qt::StringLiterals;
        platform::AnimationScale::setFactor(0);
        // P and F are saved before N, since N names P as its parent.
        writeOnA([&] {
            for (const QString& id : {u"P"_s, u"F"_s}) {
                Folder f;
                f.id = id;
                f.userId = a->userId();
                f.folderName = u"文件夹 "_s + id;
                f.ancestors = QStringList();
                a->folders().saveFolder(a->userId(), f);
            }
            Folder n;
            n.id = u"N"_s;
            n.userId = a->userId();
            n.parentId = u"P"_s;
            // The path a note made in P has, so that no synchronisation repairs it.
            n.level = 2;
            n.ancestors = QStringList{u"P"_s};
            n.type = ContentType::note;
            n.folderName = u"什么是细胞？"_s; // as a save names it
            a->folders().saveFolder(a->userId(), n);
            // One card of each type, so keyOf gives the keys "question", "answer" and "旧补充". The
            // inputs carry no id; later edits read the ids back from the stored cards.
            a->cards().saveNewCards(a->userId(), u"N"_s,
                                    {platform::Json{{"cardType", "question"}, {"answer", "什么是细胞？"}},
                                     platform::Json{{"cardType", "answer"}, {"answer", "生命的基本单位"}},
                                     platform::Json{{"cardType", "supplement"}, {"title", "旧补充"}, {"answer", "旧"}}},
                                    1000, false);
        });

        // The editor's signed-in user has B's id, so it finds the rows that B's database holds for
        // that user.
        User user;
        user.id = b->userId();
        user.username = u"用户"_s;
        auto credentials = std::make_shared<MemoryCredentialStore>();
        // Shaped like a JWT: three parts joined by dots, the middle one base64url JSON. Its exp
        // lies decades ahead, so a check of the expiry does not stop a synchronisation.
        credentials->write(accessTokenKey,
                           QString::fromStdString("h." + base64UrlEncode(R"({"exp":4102444800})") + ".s"));
        // Both callbacks report a wired network, so the result does not depend on the machine that
        // runs the test.
        Connectivity online{[] { return std::vector<QString>{u"ethernet"_s}; },
                            [] { return std::vector<QString>{u"ethernet"_s}; }};
        scope.overrideWithValue(
            authProvider,
            std::static_pointer_cast<AuthNotifier>(std::make_shared<ScriptedAuth>(AuthState::authenticated(user))));
        // The repository works on B's own folder and card objects, so a save in the editor is what
        // storedOnB and heldOn(*b) read afterwards.
        scope.overrideWithValue(noteRepositoryProvider,
                                std::static_pointer_cast<NoteRepository>(std::make_shared<NoteRepositoryImpl>(
                                    borrowed(b->folders()), borrowed(b->cards()))));
        // The callbacks reach b through this each time they are called, so the fixture must
        // outlive whatever holds them.
        const ReviewStateAccess review{.currentUserId = [this] { return b->userId(); },
                                       .repository = [this] { return borrowed<ReviewRepository>(b->review()); }};
        scope.overrideWithValue(planProvider, std::make_shared<PlanNotifier>(review, [] {}));
        // The second argument receives a continuation and runs it at once instead of scheduling
        // it.
        scope.overrideWithValue(reviewProvider,
                                std::make_shared<ReviewNotifier>(review, [](std::function<void()> done) { done(); }));
        // The same object that b->manager() returns, so a test can synchronise through the
        // notifier or directly and both work on one manager.
        scope.overrideWithValue(syncManagerProvider, borrowed(b->manager()));
        scope.overrideWithValue(
            syncCheckServiceProvider,
            std::make_shared<SyncCheckService>(std::make_shared<CredentialStorageService>(credentials), online));
        window.resize(1280, 820);
        scope.attachTo(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The editor loads the note by its id from B's database, so the download has to come
        // first.
        syncB();
        view = new DesktopEditorView(
            scope, u"P"_s, u"N"_s, std::nullopt, [] {}, {u"我的笔记"_s, u"文件夹 P"_s}, &window);
        layout->addWidget(view);
        window.show();
        // Loading finishes in the event loop. The checks after it make sure that each test starts
        // from the downloaded answer and not from an error or an empty card.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isLoading(); }, 30000));
        ASSERT_FALSE(view->errorText());
        ASSERT_EQ(shown(u"answer"_s), u"生命的基本单位"_s);
    }
    // The view goes while the scope and the devices still exist, then the pool is drained so that
    // no background task runs into their destruction. If the view was never made, the pointer is
    // null and the delete does nothing.
    void TearDown() override
    {
        delete view.data();
        platform::workerPool().waitForDone();
    }

    // Wraps an object owned elsewhere in a shared_ptr whose deleter does nothing. The object must
    // outlive each copy of the pointer. Naming T explicitly, as for ReviewRepository, hands it
    // over as its base type.
    template <typename T>
    static std::shared_ptr<T> borrowed(T& value)
    {
        return std::shared_ptr<T>(&value, [](T*) {});
    }

    // Runs the write with A active, lets it finish and checks that nothing waits in A's queue. A
    // write that is not sent directly must therefore synchronise inside the callback, as
    // removeCardOnA does.
    void writeOnA(const std::function<void()>& write)
    {
        a->activate();
        write();
        SyncDevice::settle();
        EXPECT_EQ(a->manager().getPendingCount(), 0) << "sent directly";
        b->activate();
    }
    // A's edit of the note's cards: each text by card type (supplements by title); others stay.
    void editOnA(const std::map<QString, QString>& texts)
    {
        // Passes all the stored cards, changed or not, because a card missing from the inputs is
        // removed. Given only "answer", the note's three cards still give three inputs, and one of
        // them has a new text.
        writeOnA([&] {
            const QList<NoteCard> cards = a->cards().getCardsByFolderId(a->userId(), QStringLiteral("N"));
            std::vector<CardInput> inputs;
            for (const NoteCard& c : cards) {
                // A key that matches no card changes nothing and raises no failure, so a misspelt
                // key shows up only in the later comparison.
                const auto text = texts.find(keyOf(c));
                inputs.push_back(
                    platform::Json{{"id", platform::toUtf8(*c.id)},
                                   {"cardType", platform::toUtf8(c.cardType)},
                                   {"title", platform::jsonText(c.title)},
                                   {"answer", platform::toUtf8(text == texts.end() ? c.answer : text->second)}});
            }
            a->cards().updateNoteCards(a->userId(), QStringLiteral("N"), inputs, cards,
                                       QDateTime::currentMSecsSinceEpoch());
        });
    }
    void editOnA(const char* answer) { editOnA({{QStringLiteral("answer"), QString::fromUtf8(answer)}}); }
    // A adds a supplement, or removes the one titled so (a missing text).
    void addCardOnA(const QString& title, const QString& text)
    {
        writeOnA([&] {
            const QList<NoteCard> cards = a->cards().getCardsByFolderId(a->userId(), QStringLiteral("N"));
            std::vector<CardInput> inputs = inputsOf(cards, {});
            // This input has no id, which sets the new card apart from the stored ones, whose ids
            // are passed along.
            inputs.push_back(platform::Json{
                {"cardType", "supplement"}, {"title", platform::toUtf8(title)}, {"answer", platform::toUtf8(text)}});
            a->cards().updateNoteCards(a->userId(), QStringLiteral("N"), inputs, cards,
                                       QDateTime::currentMSecsSinceEpoch());
        });
    }
    void removeCardOnA(const QString& title)
    {
        writeOnA([&] {
            const QList<NoteCard> cards = a->cards().getCardsByFolderId(a->userId(), QStringLiteral("N"));
            // The removal works by omission: dropping "旧补充" from three cards leaves the inputs for
            // question and answer. A title that no card has drops nothing.
            a->cards().updateNoteCards(a->userId(), QStringLiteral("N"), inputsOf(cards, title), cards,
                                       QDateTime::currentMSecsSinceEpoch());
            // A removal is not sent directly: A's synchronisation takes it.
            SyncDevice::settle();
            // Has to run inside the callback, before writeOnA checks that A's queue is empty.
            EXPECT_TRUE(a->manager().sync().success);
        });
    }
    // A note is a Folder row, so the folder calls move it. B learns of the move when it next
    // synchronises.
    void moveOnA(const QString& target)
    {
        writeOnA([&] { a->folders().batchMoveFolders(a->userId(), {QStringLiteral("N")}, target); });
    }
    // Deletes the note through its Folder row; from then on heldByService gives none, as it passes
    // over entities marked deleted.
    void deleteOnA()
    {
        writeOnA([&] { a->folders().batchDeleteFolders(a->userId(), {QStringLiteral("N")}); });
    }
    // Goes through the notifier in the scope rather than straight to the manager, so that whatever
    // follows the sync provider hears of the download.
    void syncB()
    {
        SyncNotifier& sync = scope.read(syncProvider);
        sync.smartSync();
        // smartSync can return while the work still runs, so the wait needs both signs of the end:
        // not busy, and a status other than syncing. On a timeout ASSERT leaves only this helper,
        // and the caller runs on.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !sync.isBusy() && sync.state().status != SyncStatus::syncing; }, 30000));
        EXPECT_EQ(sync.state().status, SyncStatus::success);
    }
    // A downloads what B sent.
    void syncA()
    {
        // Settles before the switch to A, so that work B started is finished when A asks the
        // service.
        SyncDevice::settle();
        a->activate();
        // A has no scope or view in this fixture, so its manager is called directly.
        EXPECT_TRUE(a->manager().sync().success);
        b->activate();
    }

    // The text the editor shows in its first card of a type (or supplement title).
    [[nodiscard]] QString shown(const QString& key) const
    {
        // Gives an empty string both for an empty card and when no matching card has an editor
        // state; a test that expects empty text cannot tell these apart.
        for (const NoteCard& c : view->cards())
            if (keyOf(c) == key)
                if (EditorState* state = view->editorStateOf(c.id.value_or(QString())))
                    return state->textDocument()->toPlainText();
        return {};
    }
    void typeInto(const QString& key, const QString& text)
    {
        // Only the first card with the key is typed into. If none matches, the test fails instead
        // of going on with nothing typed.
        for (const NoteCard& c : view->cards()) {
            if (keyOf(c) != key)
                continue;
            EditorState* state = view->editorStateOf(c.id.value_or(QString()));
            ASSERT_TRUE(state);
            // Drops any earlier selection so that ensureSelection sets a fresh one and the place
            // of the text does not depend on previous steps. Typing "（B）" into "生命的基本单位" gives
            // "生命的基本单位（B）".
            state->setSelection(std::nullopt);
            state->ensureSelection();
            state->insertText(text, false);
            return;
        }
        FAIL() << "no card " << key.toStdString();
    }
    // Waits only until the save has ended, which a failed save does too; the outcome is in
    // view->saveStatus().
    void save()
    {
        view->saveNote();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSaving(); }, 30000));
    }
    [[nodiscard]] QList<NoteCard> storedOnB() const
    {
        return b->cards().getCardsByFolderId(b->userId(), QStringLiteral("N"));
    }
    // The first answer card's text as stored, which can differ from what shown gives while there
    // are unsaved changes. Empty when there is no answer card.
    [[nodiscard]] QString storedAnswerOnB() const
    {
        for (const NoteCard& c : storedOnB())
            if (c.cardType == QStringLiteral("answer"))
                return c.answer;
        return {};
    }

    // The note as a device's file holds it.
    [[nodiscard]] std::optional<HeldNote> heldOn(SyncDevice& device)
    {
        // The device is made active for the read and B afterwards, so this works for either device
        // and leaves B active.
        device.activate();
        std::optional<HeldNote> held;
        if (const std::optional<Folder> row = device.folders().getFolderById(device.userId(), QStringLiteral("N"))) {
            held = HeldNote{row->parentId, row->folderName, {}};
            for (const NoteCard& c : device.cards().getCardsByFolderId(device.userId(), QStringLiteral("N")))
                held->cards[keyOf(c)] = c.answer;
        }
        b->activate();
        return held;
    }
    // The note as the service holds it.
    [[nodiscard]] std::optional<HeldNote> heldByService()
    {
        std::optional<HeldNote> held;
        // Folder and cards are read in one withState call, so both come from the same state of the
        // service.
        fake.withState([&](FakeServiceState& s) {
            auto& store = s.part<FakeSyncStore>();
            // Deleted entities can still be in the list, carrying their mark, so they are skipped
            // here and among the cards below.
            for (const FakeSyncEntity* e : store.entitiesOf(userId, "FOLDER"))
                if (e->id == "N" && !e->deleted)
                    held = HeldNote{textOf(e->data, "parentId"), textOf(e->data, "folderName").value_or(QString()), {}};
            // Leaves only the lambda; the function then returns none, as heldOn does when it finds
            // no row.
            if (!held)
                return;
            for (const FakeSyncEntity* e : store.entitiesOf(userId, "CARD")) {
                // A card without a folderId text is skipped as well, since an empty optional never
                // equals "N".
                if (e->deleted || textOf(e->data, "folderId") != QStringLiteral("N"))
                    continue;
                // Filled with just the two fields keyOf reads, so the service's cards get the same
                // keys as a device's.
                NoteCard c;
                c.cardType = textOf(e->data, "cardType").value_or(QString());
                c.title = textOf(e->data, "title");
                held->cards[keyOf(c)] = textOf(e->data, "answer").value_or(QString());
            }
        });
        return held;
    }

    // An answer card gives "answer", a supplement titled "旧补充" gives "旧补充". A supplement without a
    // title gives an empty key, and one titled "answer" would share the answer card's key.
    [[nodiscard]] static QString keyOf(const NoteCard& c)
    {
        return c.cardType == QStringLiteral("supplement") ? c.title.value_or(QString()) : c.cardType;
    }

    // Members are destroyed from the last to the first: the window and the scope go before the
    // devices they borrow from, and the fake goes last.
    FakeService fake;
    std::string userId;
    std::unique_ptr<SyncDevice> a;
    std::unique_ptr<SyncDevice> b;
    platform::ProviderScope scope;
    QWidget window;
    // Becomes null when the view is deleted, whether by a test, by TearDown or by its parent
    // window. A test may delete the view and put another in its place.
    QPointer<DesktopEditorView> view;

private:
    // None for a missing key and also for a value that is not a string, so a JSON null as parentId
    // reads as no parent.
    static std::optional<QString> textOf(const platform::Json& data, const char* key)
    {
        const auto it = data.find(key);
        if (it == data.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    }
    // The note's cards as inputs, but the supplement titled dropped.
    static std::vector<CardInput> inputsOf(const QList<NoteCard>& cards, const std::optional<QString>& dropped)
    {
        // Keeps the ids and texts as stored, so the cards that stay reach updateNoteCards
        // unchanged.
        std::vector<CardInput> inputs;
        for (const NoteCard& c : cards) {
            if (dropped && keyOf(c) == *dropped)
                continue;
            inputs.push_back(platform::Json{{"id", platform::toUtf8(*c.id)},
                                            {"cardType", platform::toUtf8(c.cardType)},
                                            {"title", platform::jsonText(c.title)},
                                            {"answer", platform::toUtf8(c.answer)}});
        }
        return inputs;
    }
};

} // namespace bw::test

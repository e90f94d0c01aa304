#include <memory>
#include <optional>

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
#include "tests/support/qt_printers.h"
#include "tests/support/shell/shell_fakes.h"
#include "tests/support/sync/sync_device.h"
#include "tests/support/toast_text.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

template <typename T>
std::shared_ptr<T> borrowed(T& value)
{
    return std::shared_ptr<T>(&value, [](T*) {});
}

// Device B's note editor over its own database and write paths (online),
// with the product's sync providers; device A writes online, so its changes
// reach the fake at once.
class EditorFollowsADownload : public ::testing::Test
{
protected:
    EditorFollowsADownload()
    {
        fake.withState([&](test::FakeServiceState& s) { userId = s.userForPhone("13900000008").id; });
        a = std::make_unique<test::SyncDevice>(fake, "A", userId, 0, test::DirectWrites::on);
        b = std::make_unique<test::SyncDevice>(fake, "B", userId, 0, test::DirectWrites::on);
    }
    void SetUp() override
    {
        platform::AnimationScale::setFactor(0);
        writeOnA([&] {
            Folder n;
            n.id = u"N"_s;
            n.userId = a->userId();
            n.type = ContentType::note;
            n.folderName = u"细胞"_s;
            a->folders().saveFolder(a->userId(), n);
            a->cards().saveNewCards(a->userId(), u"N"_s,
                                    {platform::Json{{"cardType", "question"}, {"answer", "什么是细胞？"}},
                                     platform::Json{{"cardType", "answer"}, {"answer", "生命的基本单位"}}},
                                    1000, false);
        });

        User user;
        user.id = b->userId();
        user.username = u"用户"_s;
        auto credentials = std::make_shared<test::MemoryCredentialStore>();
        credentials->write(accessTokenKey,
                           QString::fromStdString("h." + test::base64UrlEncode(R"({"exp":4102444800})") + ".s"));
        Connectivity online{[] { return std::vector<QString>{u"ethernet"_s}; },
                            [] { return std::vector<QString>{u"ethernet"_s}; }};
        scope.overrideWithValue(authProvider,
                                std::static_pointer_cast<AuthNotifier>(
                                    std::make_shared<test::ScriptedAuth>(AuthState::authenticated(user))));
        scope.overrideWithValue(noteRepositoryProvider,
                                std::static_pointer_cast<NoteRepository>(std::make_shared<NoteRepositoryImpl>(
                                    borrowed(b->folders()), borrowed(b->cards()))));
        const ReviewStateAccess review{.currentUserId = [this] { return b->userId(); },
                                       .repository = [this] { return borrowed<ReviewRepository>(b->review()); }};
        scope.overrideWithValue(planProvider, std::make_shared<PlanNotifier>(review, [] {}));
        scope.overrideWithValue(reviewProvider,
                                std::make_shared<ReviewNotifier>(review, [](std::function<void()> done) { done(); }));
        scope.overrideWithValue(syncManagerProvider, borrowed(b->manager()));
        scope.overrideWithValue(
            syncCheckServiceProvider,
            std::make_shared<SyncCheckService>(std::make_shared<CredentialStorageService>(credentials), online));
        window.resize(1280, 820);
        scope.attachTo(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        syncB();
        view = new DesktopEditorView(
            scope, QString(), u"N"_s, std::nullopt, [] {}, {}, &window);
        layout->addWidget(view);
        window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isLoading(); }, 30000));
        ASSERT_FALSE(view->errorText());
        ASSERT_EQ(shown(u"answer"_s), u"生命的基本单位"_s);
    }
    void TearDown() override
    {
        delete view.data();
        platform::workerPool().waitForDone();
    }

    void writeOnA(const std::function<void()>& write)
    {
        a->activate();
        write();
        test::SyncDevice::settle();
        EXPECT_EQ(a->manager().getPendingCount(), 0) << "sent directly";
        b->activate();
    }
    void editOnA(const char* answer)
    {
        writeOnA([&] {
            QList<NoteCard> cards = a->cards().getCardsByFolderId(a->userId(), u"N"_s);
            std::vector<CardInput> inputs;
            for (const NoteCard& c : cards)
                inputs.push_back(
                    platform::Json{{"id", platform::toUtf8(*c.id)},
                                   {"cardType", platform::toUtf8(c.cardType)},
                                   {"answer", c.cardType == u"answer" ? answer : platform::toUtf8(c.answer)}});
            a->cards().updateNoteCards(a->userId(), u"N"_s, inputs, cards, QDateTime::currentMSecsSinceEpoch());
        });
    }
    void deleteOnA()
    {
        writeOnA([&] { a->folders().batchDeleteFolders(a->userId(), {u"N"_s}); });
    }
    void syncB()
    {
        SyncNotifier& sync = scope.read(syncProvider);
        sync.smartSync();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !sync.isBusy() && sync.state().status != SyncStatus::syncing; }, 30000));
        EXPECT_EQ(sync.state().status, SyncStatus::success);
    }

    // The text the editor shows in its first card of a type.
    [[nodiscard]] QString shown(const QString& cardType) const
    {
        for (const NoteCard& c : view->cards())
            if (c.cardType == cardType)
                if (EditorState* state = view->editorStateOf(c.id.value_or(QString())))
                    return state->textDocument()->toPlainText();
        return {};
    }
    void typeInto(const QString& cardType, const QString& text)
    {
        for (const NoteCard& c : view->cards()) {
            if (c.cardType != cardType)
                continue;
            EditorState* state = view->editorStateOf(c.id.value_or(QString()));
            ASSERT_TRUE(state);
            state->setSelection(std::nullopt);
            state->ensureSelection();
            state->insertText(text, false);
            return;
        }
        FAIL() << "no card " << cardType.toStdString();
    }
    void save()
    {
        view->saveNote();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSaving(); }, 30000));
    }
    [[nodiscard]] QList<NoteCard> storedOnB() const { return b->cards().getCardsByFolderId(b->userId(), u"N"_s); }
    [[nodiscard]] QString storedAnswerOnB() const
    {
        for (const NoteCard& c : storedOnB())
            if (c.cardType == u"answer")
                return c.answer;
        return {};
    }

    test::FakeService fake;
    std::string userId;
    std::unique_ptr<test::SyncDevice> a;
    std::unique_ptr<test::SyncDevice> b;
    platform::ProviderScope scope;
    QWidget window;
    QPointer<DesktopEditorView> view;
};

TEST_F(EditorFollowsADownload, WithoutUnsavedEditsItShowsTheOtherTextThenSaysTheNoteWasDeleted)
{
    editOnA("线粒体是能量工厂");
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(u"answer"_s) == u"线粒体是能量工厂"_s; }, 30000));
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::saved);
    EXPECT_EQ(view->elsewhereNotice(), std::nullopt);

    deleteOnA();
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->elsewhereNotice() == u"此笔记已在其他设备删除"_s; }, 30000));
    EXPECT_EQ(shown(u"answer"_s), u"线粒体是能量工厂"_s) << "what was shown stays";

    // A save after the deletion brings nothing back.
    typeInto(u"answer"_s, u"，还有更多"_s);
    save();
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::failed);
    EXPECT_EQ(test::toastText(), u"保存失败：此笔记已在其他设备删除"_s);
    EXPECT_TRUE(storedOnB().isEmpty());
    EXPECT_EQ(b->manager().getPendingCount(), 0);
}

TEST_F(EditorFollowsADownload, UnsavedEditsStayBesideTheOtherVersionUntilTheUserChooses)
{
    // Kept: the next save writes the user's text over the other device's.
    typeInto(u"answer"_s, u"（B 的补充）"_s);
    editOnA("A 的新答案");
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->elsewhereNotice() == u"此笔记已在其他设备修改"_s; }, 30000));
    EXPECT_EQ(shown(u"answer"_s), u"生命的基本单位（B 的补充）"_s);
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::dirty);
    view->keepOwnVersion();
    EXPECT_EQ(view->elsewhereNotice(), std::nullopt);
    save();
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::saved);
    EXPECT_EQ(storedAnswerOnB(), u"生命的基本单位（B 的补充）\n"_s);

    // Taken: the other device's text replaces the edits.
    typeInto(u"answer"_s, u"又改了"_s);
    editOnA("A 的第三版");
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->elsewhereNotice() == u"此笔记已在其他设备修改"_s; }, 30000));
    view->takeOtherDevicesVersion();
    EXPECT_EQ(shown(u"answer"_s), u"A 的第三版"_s);
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::saved);

    // Deleted under new edits: they stay on screen, and no save revives the note.
    typeInto(u"answer"_s, u"最后一笔"_s);
    deleteOnA();
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->elsewhereNotice() == u"此笔记已在其他设备删除"_s; }, 30000));
    EXPECT_EQ(shown(u"answer"_s), u"A 的第三版最后一笔"_s);
    save();
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::failed);
    EXPECT_TRUE(storedOnB().isEmpty());
}

// The editor saved, then a download replaced what it had stored: the
// editor shows the other text and says so, under its header.
TEST_F(EditorFollowsADownload, AReplacedSaveIsToldInTheEditor)
{
    typeInto(u"answer"_s, u"（B 保存的补充）"_s);
    save();
    ASSERT_EQ(view->saveStatus(), EditorSaveStatus::saved);
    EXPECT_EQ(view->elsewhereNotice(), std::nullopt);
    editOnA("A 覆盖了 B 的保存");
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(u"answer"_s) == u"A 覆盖了 B 的保存"_s; }, 30000));
    EXPECT_EQ(view->elsewhereNotice(), u"本机保存的内容已被其他设备的修改替换"_s);
    EXPECT_EQ(storedAnswerOnB(), u"A 覆盖了 B 的保存"_s);
}

// Deleted at the service, not yet synchronised here: the service's refusal is
// the save's outcome, and the next synchronisation says why.
TEST_F(EditorFollowsADownload, ASaveTheServiceRefusesSaysWhyAndTheNextSyncTellsOfTheDeletion)
{
    deleteOnA();
    typeInto(u"answer"_s, u"！"_s);
    save();
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::failed);
    EXPECT_EQ(test::toastText(), u"保存失败：数据已被其他设备修改"_s);

    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->elsewhereNotice() == u"此笔记已在其他设备删除"_s; }, 30000));
    EXPECT_EQ(shown(u"answer"_s), u"生命的基本单位！"_s);
    EXPECT_TRUE(storedOnB().isEmpty());
    EXPECT_EQ(b->manager().getPendingCount(), 0);
}

} // namespace
} // namespace bw

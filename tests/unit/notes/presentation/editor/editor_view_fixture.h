/*
 * Puts a DesktopEditorView into a window and overrides the providers it depends on, so that tests
 * can drive the editor and read the result from the tables. A test seeds its rows, calls open(),
 * which builds the view and by default waits for loading, then edits, saves and queries. m_hooked
 * stands under the note holders, which lets holdAt() and failAt() stop or break a repository
 * operation by name. Loading and saving end only after the call that starts them, so the wait
 * helpers run the event loop until the view reports that it is done.
 */
#pragma once

#include <memory>
#include <optional>

#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/folder_notifier.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/rich_text_image_notifier.h"
#include "app/features/notes/presentation/editor/desktop_editor_view.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/shared/card_markdown/card_markdown.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/overlay_host.h"
#include "tests/support/review/review_state_fixture.h"
#include "tests/support/notes/notes_state_fixture.h"
#include "tests/support/toast_text.h"

namespace bw::test {

// The note editor in a window over the real holders and repositories of user
// u1 on a temporary database, with a device clock the test moves. Plans: p6
// (SM-19, the default) and p4 (FSRS-7). The image picker answers m_pick.
class EditorViewTest : public ReviewStateTest
{
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so everything here is used while what it
        // provides still stands.
        ReviewStateTest::SetUp();
        platform::AnimationScale::setFactor(0);
        m_gated->ensuresSystemPlans = false;
        // All overrides are in place before a view is built in open(), so the view meets the
        // test's holders from its first read.
        m_scope.overrideWithValue(platform::deviceClockProvider, std::shared_ptr<platform::DeviceClock>(m_device));
        m_scope.overrideWith(currentUserProvider,
                             [this](platform::Ref&) { return std::make_shared<CurrentUserNotifier>(*m_auth); });
        m_scope.overrideWithValue(notesDataVersionProvider, m_version);
        // The lambdas call the virtual noteRepository() when they run, so a subclass's version is
        // the one that reaches the holders.
        m_scope.overrideWith(noteRepositoryProvider, [this](platform::Ref&) { return noteRepository(); });
        m_scope.overrideWith(folderProvider, [this](platform::Ref&) {
            return std::make_shared<FolderNotifier>(noteRepository(), m_userId, m_version);
        });
        m_scope.overrideWith(noteCardProvider, [this](platform::Ref&) {
            return std::make_shared<NoteCardNotifier>(noteRepository(), m_userId);
        });
        m_scope.overrideWith(planProvider,
                             [this](platform::Ref&) { return std::make_shared<PlanNotifier>(access(), [] {}); });
        // The second argument calls done at once, so nothing is put off between the review holder
        // and its continuation.
        m_scope.overrideWith(reviewProvider, [this](platform::Ref&) {
            return std::make_shared<ReviewNotifier>(access(), [](std::function<void()> done) { done(); });
        });
        m_scope.overrideWith(pendingTasksProvider,
                             [this](platform::Ref&) { return std::make_shared<PendingTasksNotifier>(access()); });
        m_scope.overrideWith(reviewTaskGatewayProvider, [this](platform::Ref&) {
            return std::make_shared<ReviewTaskGateway>(ReviewTaskGateway::Access{
                .currentUserId = [this] { return m_userId; }, .repository = [this] { return m_repo; }});
        });
        m_scope.overrideWith(richTextImageProvider, [this](platform::Ref&) {
            // Reads m_pickError and m_pick on each call, so a test can change the answer after
            // opening. An error wins over a picked file, and with neither set the answer is
            // nullopt, as when nothing was picked.
            return std::make_shared<RichTextImageNotifier>(
                [this]() -> std::optional<PickedImageFile> {
                    if (m_pickError)
                        throw AppException(*m_pickError);
                    return m_pick;
                },
                uploader());
        });
        // Both plans are stored before a view opens. Only p6 is marked as the selected default
        // here.
        insertRow("plans", planRow({{"id", "p6"}, {"plan_type", "sm19"}, {"is_selected_default", 1}}));
        insertRow("plans", planRow({{"id", "p4"}, {"plan_type", "fsrs7"}, {"create_time", 2000}}));
        m_scope.attachTo(&m_window);
        auto* layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_window.resize(1280, 820);
    }
    void TearDown() override
    {
        // The view goes first, while the scope and the repositories it works with are still there.
        delete m_view.data();
        // The builder is set through a static function and would outlast this test, so it is put
        // back to empty.
        DesktopEditorView::setStructuredEditorBuilder({});
        // Waits without a time limit for work still running in the pool, so a test must release
        // its gates before it ends. The hook is cleared only afterwards, when no job can be
        // calling it.
        platform::workerPool().waitForDone();
        m_hooked->setHook({});
        ReviewStateTest::TearDown();
    }

    // The repository under the holders; a test may replace it before opening.
    [[nodiscard]] virtual std::shared_ptr<NoteRepository> noteRepository() { return m_hooked; }
    [[nodiscard]] virtual ImageUploader uploader()
    {
        // Answers at once with a url that ends in the file's name and uploads nothing; the second
        // argument is not used.
        return [](const QString& name, const QString&) {
            return platform::Json{{"url", "http://127.0.0.1:1/" + name.toStdString()}};
        };
    }

    // Opens the editor and waits until it has loaded (or failed).
    DesktopEditorView& open(std::optional<QString> noteId, std::optional<NoteType> type = std::nullopt,
                            QStringList crumbs = {}, bool wait = true)
    {
        // The window owns the view, and m_view turns null when the view is deleted. The callback
        // only counts, so a closed view stays and can still be examined.
        m_view = new DesktopEditorView(
            m_scope, QStringLiteral("root"), std::move(noteId), type, [this] { ++m_closed; }, std::move(crumbs),
            &m_window);
        m_window.layout()->addWidget(m_view);
        m_window.show();
        m_view->show();
        if (wait)
            waitLoaded();
        return *m_view;
    }
    // A new note of the type in place of the one open, with the keyboard in the window.
    DesktopEditorView& openNewInTheActiveWindow(NoteType type)
    {
        delete m_view.data();
        DesktopEditorView& view = open(std::nullopt, type);
        m_window.activateWindow();
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this
        // function has to return the view.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m_window));
        return view;
    }
    // On a timeout ASSERT_TRUE leaves only this function: the test is marked as failed, but open()
    // still returns the view.
    void waitLoaded()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_view->isLoading(); }, 30'000));
    }

    // Waits for the save to be over, not for it to succeed. A test that expects a failure can call
    // this too and then look at the save status.
    void save()
    {
        m_view->saveNote();
        waitSaved();
    }
    void waitSaved()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_view->isSaving(); }, 30'000));
    }

    // Types text at the end of a card, as one transaction.
    void type(const QString& cardId, const QString& text)
    {
        EditorState* state = m_view->editorStateOf(cardId);
        ASSERT_TRUE(state);
        // Any earlier selection is dropped first, so the text is added and does not replace what
        // was selected.
        state->setSelection(std::nullopt);
        state->ensureSelection();
        state->insertText(text, false);
    }
    // A card that has no id yet gives an empty string; index must be within the cards.
    [[nodiscard]] QString cardId(int index) const { return m_view->cards().at(index).id.value_or(QString()); }

    // The repository's operation op waits at gate (every call of it).
    void holdAt(const char* op, Gate& gate)
    {
        // The hook keeps its own copy of op but only a reference to gate, so the gate must outlive
        // the calls that reach it. Names are compared as text. holdAt() and failAt() set the same
        // hook, so the later call replaces the earlier.
        m_hooked->setHook([op = std::string(op), &gate](const char* called) {
            if (called == op)
                gate.pass();
        });
    }
    // op fails with this message.
    void failAt(const char* op, const QString& message)
    {
        // Every call of op throws until the hook is set again. It works only where calls pass
        // through m_hooked, which a replaced noteRepository() may not do.
        m_hooked->setHook([op = std::string(op), message](const char* called) {
            if (called == op)
                throw AppException(message);
        });
    }

    // The top dialog's button with this object name.
    void answerDialog(const char* button)
    {
        // Searches the top layer alone, so a button of the same name in a layer below is not
        // pressed.
        QWidget* top = platform::OverlayHost::of(&m_window).topContent();
        ASSERT_TRUE(top);
        auto* b = top->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(b);
        b->click();
        // Handles the events already waiting after the click. What takes longer, such as a save,
        // needs a wait of its own.
        QCoreApplication::processEvents();
    }
    [[nodiscard]] int layers() { return platform::OverlayHost::of(&m_window).layerCount(); }

    [[nodiscard]] static platform::Rows liveCards(const QString& noteId)
    {
        // Notes are rows of folders, so a card's folder_id is the id of its note. Deleted cards
        // keep their row with delete_time set and are left out here.
        return DatabaseService::query(
            QStringLiteral("note_cards"),
            {.where = QStringLiteral("folder_id = ? AND delete_time IS NULL"), .whereArgs = {noteId.toStdString()}});
    }
    [[nodiscard]] static platform::Rows notes()
    {
        return DatabaseService::query(QStringLiteral("folders"),
                                      {.where = QStringLiteral("type = 1 AND delete_time IS NULL")});
    }
    // A stored note of a question and an answer, opened in place of the note
    // open; its cards are id + "q" and id + "a".
    DesktopEditorView& openQuestionAndAnswer(const std::string& id, const std::string& question,
                                             const std::string& answer)
    {
        // The rows have to be stored before open() loads them. With id "n1" the cards are "n1q"
        // and "n1a", and the answer's creation time of 2000 puts it after the question's 1000.
        seedNote(id.c_str(), "旧名");
        seedCard(id.c_str(), (id + "q").c_str(), "question", question);
        seedCard(id.c_str(), (id + "a").c_str(), "answer", answer, 2000);
        delete m_view.data();
        return open(QString::fromStdString(id));
    }

    static void seedNote(const char* id, const char* title, const char* noteType = "qa")
    {
        Json row = noteRow(id, title);
        row["note_type"] = noteType;
        insertRow("folders", row);
    }
    static void seedCard(const char* noteId, const char* id, const char* cardType, const std::string& answer,
                         qint64 createTime = 1000, const char* extra = nullptr)
    {
        Json row = {{"id", id},         {"user_id", "u1"}, {"folder_id", noteId},       {"card_type", cardType},
                    {"answer", answer}, {"version", 1},    {"create_time", createTime}, {"update_time", createTime}};
        // Without extra the key is left out of the row altogether, rather than stored as an empty
        // text.
        if (extra)
            row["extra"] = extra;
        insertRow("note_cards", row);
    }

    // The scope is given this same object, so moving it in a test moves the time the editor reads.
    std::shared_ptr<platform::ManualDeviceClock> m_device = std::make_shared<platform::ManualDeviceClock>(
        1'750'000'000'000);
    std::shared_ptr<TestAuth> m_auth = std::make_shared<TestAuth>(QStringLiteral("u1"));
    std::shared_ptr<NotesDataVersion> m_version = std::make_shared<NotesDataVersion>(0);
    std::shared_ptr<HookedNoteRepository> m_hooked = std::make_shared<HookedNoteRepository>(localNoteRepository());
    // Declared before m_window and so destroyed after it: widgets left in the window go while the
    // scope still exists.
    platform::ProviderScope m_scope;
    QWidget m_window;
    QPointer<DesktopEditorView> m_view;
    // Counts the calls of the view's close callback; 0 after closeEditor() means that the editor
    // is still waiting or was kept open.
    int m_closed = 0;
    std::optional<PickedImageFile> m_pick;
    std::optional<QString> m_pickError;
};

} // namespace bw::test

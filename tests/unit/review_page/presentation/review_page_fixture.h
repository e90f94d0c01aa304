/*
 * Runs the review page's state over a scope whose providers are replaced by holders on a test
 * database, and records what the page asks of its screen instead of showing it. The overrides go
 * in during SetUp, before anything reads a provider. A test then seeds notes and cards, makes the
 * state, which loads the pending tasks, starts a review by task id, and waits for a flag to clear
 * before it checks fields or rows. Questions and menus stay open until the test calls the stored
 * callback.
 */
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QList>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/data/note_repository_impl.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/features/review_page/presentation/desktop_review_page_state.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/device_clock.h"
#include "tests/support/review/review_state_fixture.h"

namespace bw::test {

// What the page asked of its screen.
struct RecordedUi
{
    QList<std::pair<ReviewToastKind, QString>> toasts;
    QList<ReviewConfirmRequest> questions;
    // Set when the page asks and not called here; a newer question replaces it. The optional lets
    // a test answer yes, no or nothing at all.
    std::function<void(std::optional<bool>)> pendingAnswer;
    std::function<void(std::optional<int>)> pendingChoice;

    // A null string when no toast came, so a test can compare without checking first.
    [[nodiscard]] QString lastToast() const { return toasts.isEmpty() ? QString() : toasts.back().second; }
};

// The review page over the real holders and repositories of user u1 on a
// temporary database; the service stays out. Local time is Asia/Shanghai,
// and the device clock stands at the application clock's 2025-01-31 15:00.
class ReviewPageTest : public ReviewStateTest
{
protected:
    // The base goes first: appNow() and insertRow() are used right here, and the overrides lean on
    // what it sets up.
    void SetUp() override
    {
        ReviewStateTest::SetUp();
        platform::AnimationScale::setFactor(0);
        // Kept as a member as well, so a test can move the device's time after the page has been
        // built on it.
        m_device = std::make_shared<platform::ManualDeviceClock>(appNow());
        m_scope.overrideWithValue(platform::deviceClockProvider, std::shared_ptr<platform::DeviceClock>(m_device));
        m_scope.overrideWith(pendingTasksProvider,
                             [this](platform::Ref&) { return std::make_shared<PendingTasksNotifier>(access()); });
        // The second argument runs the callback it is given on the spot, so that step needs no
        // waiting in a test.
        m_scope.overrideWith(reviewProvider, [this](platform::Ref&) {
            return std::make_shared<ReviewNotifier>(access(), [](std::function<void()> done) { done(); });
        });
        m_scope.overrideWith(noteCardProvider,
                             [this](platform::Ref&) { return std::make_shared<NoteCardNotifier>(m_notes, m_userId); });
        // The provider and both folder lists below share this one version object, so a change
        // counted in one place is seen in the others.
        m_scope.overrideWithValue(notesDataVersionProvider, m_version);
        // The folder list provider is keyed by parent, and each key needs its own override: the
        // top level and "root", where the seeded notes lie.
        for (const std::optional<QString>& parent :
             {std::optional<QString>(), std::optional<QString>(QStringLiteral("root"))}) {
            m_scope.overrideWith(folderListProvider(parent), [this, parent](platform::Ref&) {
                return std::make_shared<FolderListNotifier>(m_notes, m_userId, parent, m_version);
            });
        }
        // seedNote links each task to one of these two plans, so they must exist before it is
        // called.
        insertRow("plans", planRow({{"id", "p6"}, {"plan_type", "sm19"}}));
        insertRow("plans", planRow({{"id", "p4"}, {"plan_type", "fsrs7"}}));
    }
    void TearDown() override
    {
        // The order matters: the state goes first so that it starts no more work, then running
        // jobs finish, and after that the base may take away what they were using.
        m_state.reset();
        platform::workerPool().waitForDone();
        ReviewStateTest::TearDown();
    }

    // The callbacks hold this fixture, so the state made with them must not outlive it. Confirm
    // and menu return without an answer, which leaves the page waiting as it would for a user.
    [[nodiscard]] ReviewPageUi recordingUi()
    {
        ReviewPageUi ui;
        ui.toast = [this](ReviewToastKind kind, const QString& text) { m_ui.toasts.append({kind, text}); };
        ui.confirm = [this](const ReviewConfirmRequest& r, std::function<void(std::optional<bool>)> done) {
            m_ui.questions.append(r);
            m_ui.pendingAnswer = std::move(done);
        };
        ui.menu = [this](const QPoint&, const QList<ReviewMenuEntry>&, std::function<void(std::optional<int>)> done) {
            m_ui.pendingChoice = std::move(done);
        };
        ui.now = [this] { return m_device->now(); };
        return ui;
    }

    // Seed before calling this, as the pending list is read here. If the wait fails it records the
    // failure and still returns the state, since the assertion leaves waitForPending alone.
    DesktopReviewPageState& makeState()
    {
        m_state = std::make_unique<DesktopReviewPageState>(m_scope, recordingUi());
        waitForPending();
        return *m_state;
    }

    // A note under "root" with one question and one answer card, and its task
    // due minutesFromNow after the clock (none: unscheduled). algorithm 1 is FSRS-7.
    void seedNote(const char* taskId, const char* noteId, const char* title, std::optional<int> minutesFromNow,
                  int algorithmType = 0)
    {
        insertRow("folders", noteRow(noteId, title));
        Json task = taskRow({{"id", taskId},
                             {"folder_id", noteId},
                             {"algorithm_type", algorithmType},
                             {"plan_id", algorithmType == 1 ? "p4" : "p6"}});
        // Negative minutes make the task overdue: -20 gives the clock less 1,200,000 ms. The
        // widening comes before the multiplication, as 30 days in milliseconds no longer fit in an
        // int.
        if (minutesFromNow)
            task["next_review_time"] = appNow() + qint64(*minutesFromNow) * 60'000;
        insertRow("user_plan_task", task);
    }
    // Writes the row straight into the table, past the repositories, so no holder is told and the
    // card has to be there before it is read. A null extra leaves the column out; any other is
    // stored as JSON text.
    void seedCard(const char* noteId, const char* cardType, const char* answer, const Json& extra = nullptr,
                  qint64 createTime = 1000)
    {
        Json row = {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                    {"user_id", "u1"},
                    {"folder_id", noteId},
                    {"card_type", cardType},
                    {"answer", answer},
                    {"version", 1},
                    {"create_time", createTime},
                    {"update_time", createTime}};
        if (!extra.is_null())
            row["extra"] = extra.dump();
        insertRow("note_cards", row);
    }

    void waitForPending()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_scope.read(pendingTasksProvider).state().isLoading; }, 30'000));
    }
    [[nodiscard]] const QList<ReviewTaskVO>& pendingItems() { return m_scope.read(pendingTasksProvider).state().items; }
    // An unknown id fails the test but does not stop it: the caller goes on with an empty task, so
    // look at this message before later failures.
    [[nodiscard]] ReviewTaskVO pendingTask(const QString& id)
    {
        for (const ReviewTaskVO& t : pendingItems())
            if (t.id == id)
                return t;
        ADD_FAILURE() << "no pending task " << id.toStdString();
        return {};
    }
    // Starts a review of the task and waits until the modal is open (or the start gave up).
    void start(const QString& taskId)
    {
        m_state->startReview(pendingTask(taskId));
        // The flag clears on success and on failure alike, so a test that needs the modal must
        // check for it as well.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_state->fields().starting; }, 30'000));
    }
    [[nodiscard]] QStringList queueIds() const
    {
        QStringList ids;
        for (const ReviewTaskVO& t : m_state->fields().queue)
            ids << t.id.value_or(QString());
        return ids;
    }
    void waitUntilGraded()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_state->fields().grading; }, 30'000));
    }

    platform::ProviderScope m_scope;
    std::shared_ptr<platform::ManualDeviceClock> m_device;
    std::shared_ptr<NoteRepository> m_notes = std::make_shared<NoteRepositoryImpl>(
        std::make_shared<FolderServer>(nullptr, [] { return false; }),
        std::make_shared<NoteCardServer>(
            nullptr, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, [] { return false; }));
    std::shared_ptr<NotesDataVersion> m_version = std::make_shared<NotesDataVersion>(0);
    RecordedUi m_ui;
    // Declared last, so it would go before the scope and the clock it uses even without the reset
    // in TearDown.
    std::unique_ptr<DesktopReviewPageState> m_state;
};

} // namespace bw::test

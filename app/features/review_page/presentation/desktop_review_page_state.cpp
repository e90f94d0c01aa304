/*
 * Runs the review session behind the page: it turns the pending tasks into a queue and walks it
 * through reveal, grade and next, emitting changed() whenever something visible may differ. The
 * page's fields sit in m_fields and are changed through update(), except for the set of notes
 * whose cards were asked for, which is also extended directly. Tasks and cards stay with their
 * providers, and watchers set up in the constructor pass on their changes. Callbacks that touch
 * this object after a wait check a QPointer first, and a finished grade is also matched against
 * m_queueGeneration.
 */
#include "app/features/review_page/presentation/desktop_review_page_state.h"

#include <algorithm>
#include <utility>

#include <QPointer>
#include <QTimeZone>
#include <QTimer>

#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/domain/note_text_resolvers.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/features/review_page/presentation/review_page_messages.h"
#include "app/shared/text/markdown_text_utils.h"
#include "platform/core/app_exception.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/device_clock.h"
#include "platform/core/time_units.h"

namespace bw {

namespace msg = review_page_messages;

namespace {

using platform::secondsPerDay;
// Kept in seconds; levelOf() works in milliseconds and multiplies by 1000 where it uses this.
constexpr qint64 threeDaysSeconds = 3 * secondsPerDay;

} // namespace

// The scope is kept by reference, here and in the fallback clock, so it must outlive this object.
DesktopReviewPageState::DesktopReviewPageState(platform::ProviderScope& scope, ReviewPageUi ui, QObject* parent)
    : QObject(parent)
    , m_scope(scope)
    , m_ui(std::move(ui))
{
    // levelOf() and openQueue() call now without testing it, so an empty one is replaced here; a
    // clock supplied by the caller is kept.
    if (!m_ui.now)
        m_ui.now = [&scope] { return scope.read(platform::deviceClockProvider).now(); };
    // New pending tasks or cards may leave the current note without cards, so the gap is looked
    // for before listeners redraw.
    auto onData = [this] {
        requestMissingCards();
        emit changed();
    };
    m_scope.watch(pendingTasksProvider, this, onData);
    m_scope.watch(noteCardProvider, this, onData);
    // A download or a note written elsewhere can add, move or remove due tasks.
    m_scope.watch(notesDataVersionProvider, this, [this] { reloadPendingQuietly(); });
    // The shell loads the list at start too; the page asks once for itself.
    QTimer::singleShot(0, this, [this] { reloadPendingQuietly(); });
}

// Gives a copy, or none while the modal is closed or the index lies outside the queue. The other
// members rely on this check instead of testing the index themselves.
std::optional<ReviewTaskVO> DesktopReviewPageState::currentTask() const
{
    if (!m_fields.modalOpen || m_fields.index < 0 || m_fields.index >= m_fields.queue.size())
        return std::nullopt;
    return m_fields.queue[m_fields.index];
}

// A note that has not been loaded and a note that has no cards both give an empty list here. That
// is why requestMissingCards() needs its own record of what was asked for.
QList<NoteCard> DesktopReviewPageState::currentCards() const
{
    const std::optional<ReviewTaskVO> task = currentTask();
    if (!task)
        return {};
    return m_scope.read(noteCardProvider).state().value(task->folderId);
}

// Without a current task this is false, so currentGradeSet() then gives the set used for the other
// algorithms.
bool DesktopReviewPageState::isFsrs7() const
{
    const std::optional<ReviewTaskVO> task = currentTask();
    return task && task->algorithmType == fsrs7AlgorithmType;
}

// Grading needs an open modal and a revealed answer, and is shut while a grade is being saved and
// after it was saved, so one showing of a task takes one grade.
bool DesktopReviewPageState::gradeKeysEnabled() const
{
    return m_fields.modalOpen && m_fields.revealed && !m_fields.graded && !m_fields.grading;
}

// The tests run from nearest to farthest, so the first match wins. With now at Monday 22:00, a
// task due at 21:00 gives 0, one due at 23:00 gives 1, one due Tuesday 01:00 gives 2 although it
// is only three hours away, and one due Thursday 22:00 gives -1, because the upper bound is
// exclusive.
int DesktopReviewPageState::levelOf(const ReviewTaskVO& task, const QDateTime& now)
{
    if (!task.nextReviewTime)
        return -1;
    const qint64 due = *task.nextReviewTime;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    if (due <= nowMs)
        return 0;
    // Midnight in now's own zone or offset, whatever the process's zone is.
    const qint64 tomorrow = now.date().startOfDay(now.timeZone()).toMSecsSinceEpoch() + secondsPerDay * 1000;
    if (due < tomorrow)
        return 1;
    if (due < nowMs + threeDaysSeconds * 1000)
        return 2;
    return -1;
}

QString DesktopReviewPageState::plainTitle(const QString& noteTitle)
{
    const std::optional<QString> title = NoteTitleResolver::fromMarkdown(noteTitle);
    return title && !title->isEmpty() ? *title : msg::untitledNote;
}

// Applies the change to a copy and compares it with the present fields, so a change that alters
// nothing emits no signal. The new fields are in place before changed() goes out, so a listener
// reading fields() sees them.
void DesktopReviewPageState::update(const std::function<void(ReviewPageFields&)>& change)
{
    ReviewPageFields next = m_fields;
    change(next);
    if (next == m_fields)
        return;
    m_fields = std::move(next);
    requestMissingCards();
    emit changed();
}

void DesktopReviewPageState::toast(ReviewToastKind kind, const QString& text) const
{
    if (m_ui.toast)
        m_ui.toast(kind, text);
}

void DesktopReviewPageState::requestCards(const QString& noteId)
{
    // Read afresh each time the note becomes current; the caller has marked it
    // as asked for, so that an empty answer is not asked for again until then.
    m_scope.read(noteCardProvider).loadCardsByFolderId(noteId);
}

// Asks for the current note's cards unless there is no task, cards are already there, or the note
// was asked for before. Without the last test a note with no cards would be loaded again after
// every answer.
void DesktopReviewPageState::requestMissingCards()
{
    const std::optional<ReviewTaskVO> task = currentTask();
    if (!task || !currentCards().isEmpty() || m_fields.requestedCardNoteIds.contains(task->folderId))
        return;
    // Marked before the load is queued, so further calls in the meantime do not queue a second
    // one. The zero timer keeps the load out of the card watcher's own callback, from which this
    // can be called.
    m_fields.requestedCardNoteIds.insert(task->folderId);
    // A note whose cards stay empty is asked for once, until it is made current again.
    QTimer::singleShot(0, this,
                       [this, noteId = task->folderId] { m_scope.read(noteCardProvider).loadCardsByFolderId(noteId); });
}

// No success callback is needed: the watcher on pendingTasksProvider notices the new list.
void DesktopReviewPageState::reloadPendingQuietly()
{
    m_scope.read(pendingTasksProvider).loadPendingTasks({}, [](const AppException&) {
        // The previous list stays; the holder has recorded the failure.
    });
}

// Reloads the pending list first and opens the queue from the answer, so the queue is not built
// from rows that went stale on screen. A second call while one is starting, or while the modal is
// open, does nothing.
void DesktopReviewPageState::startReview(const ReviewTaskVO& task)
{
    if (m_fields.starting || m_fields.modalOpen)
        return;
    update([](ReviewPageFields& f) { f.starting = true; });
    QPointer<DesktopReviewPageState> self(this);
    // The task is captured by value because the caller's reference may be gone when the answer
    // comes. The starting flag falls only after openQueue() has set modalOpen, which leaves no gap
    // for a second start; it also falls when opening throws.
    auto opened = [self, task] {
        if (!self)
            return;
        try {
            self->openQueue(task);
        } catch (const AppException& e) {
            self->toast(ReviewToastKind::error, msg::refreshFailed + e.message());
        }
        self->update([](ReviewPageFields& f) { f.starting = false; });
    };
    auto failed = [self](const AppException& e) {
        if (!self)
            return;
        self->toast(ReviewToastKind::error, msg::refreshFailed + e.message());
        self->update([](ReviewPageFields& f) { f.starting = false; });
    };
    // Read at least as far down as the chosen row, wherever the list stood.
    PendingTasksNotifier& pending = m_scope.read(pendingTasksProvider);
    // The due time and id together mark the row to read down to; a task without an id cannot be
    // marked, so it gets the ordinary load.
    if (task.id)
        pending.loadPendingTasksThrough({task.nextReviewTime, *task.id}, opened, failed);
    else
        pending.loadPendingTasks(opened, failed);
}

// A task that is due now opens all loaded due tasks, beginning with itself; any other task is
// opened alone.
void DesktopReviewPageState::openQueue(const ReviewTaskVO& given)
{
    const QList<ReviewTaskVO> items = m_scope.read(pendingTasksProvider).state().items;
    // The reloaded row replaces the given one, since its due time may have moved; if it is no
    // longer in the list, the given copy is used.
    ReviewTaskVO chosen = given;
    for (const ReviewTaskVO& item : items) {
        if (item.id == given.id) {
            chosen = item;
            break;
        }
    }
    const QDateTime now = m_ui.now();
    QList<ReviewTaskVO> queue;
    if (levelOf(chosen, now) != 0) {
        queue = {chosen}; // an early review of this task alone
    } else {
        QList<ReviewTaskVO> due;
        for (const ReviewTaskVO& item : items) {
            if (levelOf(item, now) == 0)
                due.append(item);
        }
        // Level 0 implies a due time, so the optionals compared here hold values. Tasks due at the
        // same moment keep their order from the list.
        std::stable_sort(due.begin(), due.end(), [](const ReviewTaskVO& a, const ReviewTaskVO& b) {
            return a.nextReviewTime < b.nextReviewTime;
        });
        if (due.isEmpty()) {
            toast(ReviewToastKind::info, msg::nothingDue);
            return;
        }
        // The queue is the sorted list rotated to the chosen task, so earlier tasks come at the
        // end and are not lost. With A, B, C, D due and C chosen, k is 2 and the queue becomes C,
        // D, A, B.
        qsizetype k = 0;
        for (qsizetype i = 0; i < due.size(); ++i) {
            if (due[i].id == chosen.id) {
                k = i;
                break;
            }
        }
        queue = due.mid(k) + due.mid(0, k);
    }
    // Raised before the new queue is visible, so a grade still running for the old queue can no
    // longer match.
    ++m_queueGeneration;
    update([&queue](ReviewPageFields& f) {
        f.requestedCardNoteIds.insert(queue.front().folderId); // read just below
        f.queue = queue;
        f.index = 0;
        f.revealed = false;
        f.graded = false;
        f.lastGrade.reset();
        f.modalOpen = true;
        // With the selection dropped, Esc after closing the modal goes back at once unless
        // something was selected again.
        f.selectedTaskId.reset();
    });
    // The first note's cards are always read afresh.
    requestCards(queue.front().folderId);
}

void DesktopReviewPageState::reveal()
{
    update([](ReviewPageFields& f) { f.revealed = true; });
}

// Saves the grade through reviewProvider and marks the task graded only when that succeeds. Calls
// without a task id, or during or after a grading, are ignored; a call before the reveal only
// shows a hint.
void DesktopReviewPageState::grade(int value)
{
    const std::optional<ReviewTaskVO> task = currentTask();
    if (!task || !task->id || m_fields.grading || m_fields.graded)
        return;
    if (!m_fields.revealed) {
        toast(ReviewToastKind::info, msg::revealFirst);
        return;
    }
    // Set before the call, so the bar is disabled and shows the chosen grade while the save runs.
    update([value](ReviewPageFields& f) {
        f.grading = true;
        f.lastGrade = value;
    });
    QPointer<DesktopReviewPageState> self(this);
    const std::uint64_t generation = m_queueGeneration;
    const QString taskId = *task->id;
    // A grade finishing after its queue closed or was replaced only ends the grading.
    auto stillCurrent = [self, generation, taskId] {
        // Reads through self, so callers must test self first. The id is compared as well because
        // next() moves on without raising the generation.
        const std::optional<ReviewTaskVO> current = self->currentTask();
        return self->m_queueGeneration == generation && current && current->id == taskId;
    };
    const bool taken = m_scope.read(reviewProvider)
                           .completeTaskWithGrade(
                               taskId, value,
                               [self, stillCurrent] {
                                   if (!self)
                                       return;
                                   const bool current = stillCurrent();
                                   // The grading flag is cleared even for a replaced queue:
                                   // opening and closing leave it alone, so a new queue would
                                   // otherwise stay locked.
                                   self->update([current](ReviewPageFields& f) {
                                       if (current)
                                           f.graded = true;
                                       f.grading = false;
                                   });
                                   self->reloadPendingQuietly();
                               },
                               [self, stillCurrent](const AppException& e) {
                                   if (!self)
                                       return;
                                   const bool current = stillCurrent();
                                   // The shown grade is taken back only for the task it belongs
                                   // to; a later task's grade is left as it is.
                                   self->update([current](ReviewPageFields& f) {
                                       if (current)
                                           f.lastGrade.reset();
                                       f.grading = false;
                                   });
                                   self->toast(ReviewToastKind::error, msg::gradeFailed + e.message());
                               });
    // Another grading of this task is still under way: this one was not
    // taken and no callback will come, so the bar must not stay disabled.
    if (!taken) {
        update([](ReviewPageFields& f) {
            f.grading = false;
            f.lastGrade.reset();
        });
    }
}

// Moves to the following task with a clean reveal and grade state, or closes the modal after the
// last one. With three tasks, index 2 is not below 2, so it closes; an empty queue closes too.
void DesktopReviewPageState::next()
{
    if (m_fields.index < m_fields.queue.size() - 1) {
        update([](ReviewPageFields& f) {
            ++f.index;
            f.requestedCardNoteIds.insert(f.queue[f.index].folderId); // read just below
            f.revealed = false;
            f.graded = false;
            f.lastGrade.reset();
        });
        requestCards(m_fields.queue[m_fields.index].folderId);
        return;
    }
    closeModal();
}

// Clears the queue but not the grading flag, which belongs to a save that may still be running and
// is cleared by its callback. The pending list is reloaded since grades given here can have
// changed it.
void DesktopReviewPageState::closeModal()
{
    ++m_queueGeneration;
    update([](ReviewPageFields& f) {
        f.modalOpen = false;
        f.queue.clear();
        f.index = 0;
        f.revealed = false;
        f.graded = false;
        f.lastGrade.reset();
    });
    reloadPendingQuietly();
}

// The first press reveals and a press after grading moves on. Between the two it does nothing, so
// the key cannot skip an ungraded task.
void DesktopReviewPageState::onSpace()
{
    if (!m_fields.modalOpen)
        return;
    if (!m_fields.revealed)
        reveal();
    else if (m_fields.graded)
        next();
}

void DesktopReviewPageState::onEscape(const std::function<void()>& onBack)
{
    if (m_fields.modalOpen) {
        closeModal();
    } else if (!m_fields.selectedTaskId) {
        if (onBack)
            onBack();
    } else {
        update([](ReviewPageFields& f) { f.selectedTaskId.reset(); });
    }
}

// A position for which the current set gives no grade is ignored.
void DesktopReviewPageState::onDigit(int position)
{
    if (!gradeKeysEnabled())
        return;
    if (const std::optional<int> value = gradeAtPosition(position, isFsrs7()))
        grade(*value);
}

void DesktopReviewPageState::showTaskMenu(const ReviewTaskVO& task, const QPoint& position)
{
    if (!m_ui.menu)
        return;
    // The menu answers with an index into this list, so the order must agree with the 0 and 1
    // tested below.
    const QList<ReviewMenuEntry> entries = {
        {msg::menuCancel, QStringLiteral("event_busy"), false},
        {msg::menuDelete, QStringLiteral("delete"), true},
    };
    QPointer<DesktopReviewPageState> self(this);
    m_ui.menu(position, entries, [self, task](std::optional<int> choice) {
        if (!self || !choice)
            return;
        if (*choice == 0)
            self->cancelReviewForTask(task);
        else if (*choice == 1)
            self->deleteNoteFromQueue(task);
    });
}

// Asks first and cancels only on a clear yes; a dismissed dialog counts as no. The title is taken
// beforehand, so the final toast can name the note after its task has left the list.
void DesktopReviewPageState::cancelReviewForTask(const ReviewTaskVO& task)
{
    const QString title = MarkdownTextUtils::toPlainText(task.noteTitle);
    if (!m_ui.confirm)
        return;
    QPointer<DesktopReviewPageState> self(this);
    m_ui.confirm({msg::cancelTitle, msg::cancelQuestion(title), msg::cancelKeep, msg::cancelConfirm, false},
                 [self, task, title](std::optional<bool> answer) {
                     if (!self || answer != true)
                         return;
                     self->m_scope.read(reviewProvider)
                         .cancelReview(
                             {task.folderId},
                             [self, title] {
                                 if (!self)
                                     return;
                                 self->update([](ReviewPageFields& f) { f.selectedTaskId.reset(); });
                                 self->reloadPendingQuietly();
                                 self->toast(ReviewToastKind::success, msg::cancelled(title));
                             },
                             [self](const AppException& e) {
                                 if (self)
                                     self->toast(ReviewToastKind::error, msg::cancelFailed + e.message());
                             });
                 });
}

void DesktopReviewPageState::deleteNoteFromQueue(const ReviewTaskVO& task)
{
    const QString title = MarkdownTextUtils::toPlainText(task.noteTitle);
    if (!m_ui.confirm)
        return;
    QPointer<DesktopReviewPageState> self(this);
    m_ui.confirm({msg::deleteTitle, msg::deleteQuestion(title), msg::deleteKeep, msg::deleteConfirm, true},
                 [self, task, title](std::optional<bool> answer) {
                     if (!self || answer != true)
                         return;
                     const std::optional<QString> parent = task.parentFolderId.isEmpty()
                         ? std::nullopt
                         : std::optional<QString>(task.parentFolderId);
                     // Held here: nothing watches this entry, and it must live until the
                     // delete answers. It is let go after its callback has returned,
                     // since the callback runs inside the entry's own watcher.
                     std::shared_ptr<FolderListNotifier> folders = self->m_scope.readShared(folderListProvider(parent));
                     // The raw pointer is taken before the move empties the shared one; the
                     // callbacks use it only to tell releaseLater() which entry to drop.
                     FolderListNotifier* held = folders.get();
                     self->m_heldFolderLists.push_back(std::move(folders));
                     held->deleteItems(
                         {task.folderId},
                         [self, title, held](const FolderBatchResult& result) {
                             if (!self)
                                 return;
                             self->releaseLater(held);
                             // The call can answer normally and still have deleted nothing, which
                             // is reported as a failure, with an empty reason if no message came.
                             if (result.totalSuccess <= 0) {
                                 self->toast(ReviewToastKind::error,
                                             msg::deleteFailed + result.message.value_or(QString()));
                                 return;
                             }
                             self->update([](ReviewPageFields& f) { f.selectedTaskId.reset(); });
                             self->reloadPendingQuietly();
                             self->toast(ReviewToastKind::success, msg::deleted(title));
                         },
                         [self, held](const AppException& e) {
                             if (!self)
                                 return;
                             self->releaseLater(held);
                             self->toast(ReviewToastKind::error, msg::deleteFailed + e.message());
                         });
                 });
}

// The pointer is only compared with the held entries, not dereferenced.
void DesktopReviewPageState::releaseLater(const FolderListNotifier* held)
{
    QTimer::singleShot(
        0, this, [this, held] { std::erase_if(m_heldFolderLists, [held](const auto& p) { return p.get() == held; }); });
}

// Moving the id inside the change is fine because update() runs it exactly once.
void DesktopReviewPageState::setSelectedTaskId(std::optional<QString> id)
{
    update([&id](ReviewPageFields& f) { f.selectedTaskId = std::move(id); });
}

void DesktopReviewPageState::setListMode(bool listMode)
{
    update([listMode](ReviewPageFields& f) { f.listMode = listMode; });
}

void DesktopReviewPageState::setFocusedLevel(int level)
{
    update([level](ReviewPageFields& f) { f.focusedLevel = level; });
}

} // namespace bw

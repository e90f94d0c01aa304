/*
 * Runs grading, cancelling and lookup of review tasks against the repository and reports through
 * callbacks. Grading has two stages: the grade is stored, then the review is counted, and only
 * then does the caller hear of success. A table of gradings under way, keyed by task id, holds the
 * callbacks and turns away a second request for the same task.
 */
#include "app/features/review/application/review_notifier.h"

#include <exception>

#include "app/features/review/domain/review_repository.h"
#include "platform/state/run_then.h"

namespace bw {

ReviewNotifier::ReviewNotifier(ReviewStateAccess access, CountReview countReview, QObject* parent)
    : StateNotifier(QList<ReviewTask>{}, parent)
    , m_access(std::move(access))
    , m_countReview(std::move(countReview))
{
}

bool ReviewNotifier::completeTaskWithGrade(const QString& taskId, int grade, ReviewDone done, ReviewFailed failed)
{
    if (m_grading.contains(taskId))
        return false;
    // The entry lasts until storing succeeds or fails, not until the count ends. A task can
    // therefore be graded again while its previous review is still being counted.
    m_grading.insert(taskId, {std::move(done), std::move(failed)});
    platform::runThen(
        this,
        [repository = m_access.repository(), userId = m_access.currentUserId(), taskId, grade] {
            (void)repository->completeTask(userId, taskId, grade);
        },
        [this, taskId] {
            // The grading is stored: a new request for this task is a new review.
            auto release = [waiter = m_grading.take(taskId)] {
                // The callbacks were moved out of the table into this closure, so a new entry for
                // the same task cannot replace them.
                if (waiter.first)
                    waiter.first();
            };
            // Without a counter the caller is answered right after storing.
            if (!m_countReview) {
                release();
                return;
            }
            try {
                m_countReview(release);
            } catch (const std::exception&) {
                // The review is stored; a counter that cannot be written changes nothing for it.
                release();
            }
        },
        [this, taskId](const AppException& e) {
            // Taking the entry out before the callback runs lets the caller retry from inside it.
            const Waiter waiter = m_grading.take(taskId);
            if (waiter.second)
                waiter.second(e);
        });
    return true;
}

void ReviewNotifier::cancelReview(const QStringList& noteIds, ReviewDone done, ReviewFailed failed)
{
    platform::runThen(
        this,
        [repository = m_access.repository(), userId = m_access.currentUserId(), noteIds] {
            repository->deleteTasksByFolderIds(userId, noteIds);
        },
        [done] {
            if (done)
                done();
        },
        [failed](const AppException& e) {
            if (failed)
                failed(e);
        });
}

void ReviewNotifier::loadTaskByFolderId(const QString& noteId, std::function<void(std::optional<ReviewTask>)> done,
                                        ReviewFailed failed)
{
    platform::runThen(
        this,
        [repository = m_access.repository(), userId = m_access.currentUserId(), noteId] {
            // A missing task arrives as an empty optional through done, not as a failure.
            return repository->getTaskByFolderId(userId, noteId);
        },
        [done](std::optional<ReviewTask> task) {
            if (done)
                done(std::move(task));
        },
        [failed](const AppException& e) {
            if (failed)
                failed(e);
        });
}

} // namespace bw

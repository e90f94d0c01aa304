#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/features/review/domain/review_group_counts.h"
#include "app/features/review/domain/review_plan.h"
#include "app/features/review/domain/review_task.h"
#include "app/features/review/domain/review_task_vo.h"

namespace bw {

// Plans and review tasks of a user, as the review screens and the task
// gateway see them. Every operation takes the user id first and blocks: call
// it from a worker. Failures are AppExceptions carrying the user-facing text.
class ReviewRepository
{
public:
    virtual ~ReviewRepository() = default;

    [[nodiscard]] virtual QList<ReviewPlan> getAllPlans(const QString& userId) = 0;
    // Both system plans exist afterwards, and some live plan is the default.
    virtual void ensureSystemPlans(const QString& userId) = 0;
    virtual void savePlan(const QString& userId, const ReviewPlan& plan) = 0;
    virtual void setDefaultPlan(const QString& userId, const QString& planId) = 0;

    // Grades a task on the 0-5 scale and returns its new state.
    virtual ReviewTask completeTask(const QString& userId, const QString& taskId, int grade) = 0;

    virtual void saveTask(const QString& userId, const ReviewTask& task) = 0;
    virtual void saveTasks(const QString& userId, const QList<ReviewTask>& tasks) = 0;
    [[nodiscard]] virtual std::optional<ReviewTask> getTaskByFolderId(const QString& userId, const QString& noteId) = 0;
    // Pages are always 50 rows; `limit` is kept for callers that name it.
    [[nodiscard]] virtual QList<ReviewTaskVO> getPendingTasksWithNotes(const QString& userId, int limit,
                                                                       int offset) = 0;
    // The page after `after`, the last row read so far, in the same order; rows
    // moved meanwhile are not skipped for it. `offset` (the rows read so far) is
    // for a repository that can only page by position.
    [[nodiscard]] virtual QList<ReviewTaskVO> getPendingTasksAfter(const QString& userId, int limit, int offset,
                                                                   const PendingPageCursor& after)
    {
        (void)after;
        return getPendingTasksWithNotes(userId, limit, offset);
    }
    [[nodiscard]] virtual ReviewGroupCounts getReviewGroupCounts(const QString& userId) = 0;
    // Cancels the reviews of these notes: their tasks and review logs are soft-deleted.
    virtual void deleteTasksByFolderIds(const QString& userId, const QStringList& noteIds) = 0;
    virtual int repairNullUserIds(const QString& userId) = 0;
};

} // namespace bw

#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/features/review/domain/review_group_counts.h"
#include "app/features/review/domain/review_task.h"
#include "app/features/review/domain/review_task_vo.h"
#include "platform/json/json.h"

namespace bw {

// Review-task rows of table `user_plan_task`. Thin on purpose: what to write
// is decided by the repository. Database and row-type failures propagate.
class TaskDao
{
public:
    TaskDao() = delete;

    // Rows per page of the pending list, whatever the caller asks for.
    static constexpr int pendingPageSize = 50;

    // Live tasks by due time (unscheduled last, ties by id) with note title and plan name.
    [[nodiscard]] static QList<ReviewTaskVO> getPendingTasksWithNotes(const QString& userId, int offset);
    // The page that follows the row `after` in the same order: the same rows as
    // the offset read past that row, found without stepping over the rows before.
    [[nodiscard]] static QList<ReviewTaskVO> getPendingTasksAfter(const QString& userId,
                                                                  const PendingPageCursor& after);
    // Due groups by the application clock: before now, until the next local
    // midnight, and from then on (or never).
    [[nodiscard]] static ReviewGroupCounts getReviewGroupCounts(const QString& userId);
    [[nodiscard]] static ReviewGroupCounts getReviewGroupCounts(const QString& userId, qint64 nowMs);

    // Soft-deleted rows included.
    [[nodiscard]] static std::optional<ReviewTask> getTaskById(const QString& userId, const QString& taskId);
    [[nodiscard]] static std::optional<ReviewTask> getTaskByFolderId(const QString& userId, const QString& noteId);
    // Note id -> live task; of several live rows of a note the last one read wins.
    [[nodiscard]] static QHash<QString, ReviewTask> getTasksByFolderIds(const QString& userId,
                                                                        const QStringList& noteIds);
    [[nodiscard]] static QStringList getTaskIdsByFolderIds(const QString& userId, const QStringList& noteIds);

    enum class Write { insert, update };
    static void saveTaskToDb(const platform::Json& row, Write write);
    // One transaction: inserts first, then updates; returns the inserted ids in
    // input order. Existing ids are looked up without a user filter.
    [[nodiscard]] static QStringList saveTasksToDb(const QList<platform::Json>& rows);

    // Sets only delete_time; already deleted rows keep theirs.
    static void batchSoftDeleteTasksByFolderIds(const QString& userId, const QStringList& noteIds, qint64 deleteTimeMs);
    static void batchHardDelete(const QString& userId, const QStringList& taskIds);
    // Gives every row without a user id to this user; the number of rows changed.
    static int repairNullUserId(const QString& userId);

    [[nodiscard]] static ReviewTask taskFromRow(const platform::Json& row);
    // The pending page's statement (user id, page size, offset), for query-plan checks.
    [[nodiscard]] static const QString& pendingStatement();
    // The follow-on page's statement after a scheduled row (user id, due time,
    // task id, limit) or after an unscheduled one (user id, task id, limit).
    [[nodiscard]] static const QString& pendingAfterStatement(bool scheduled);
    // The due-group statement (user id, day of now, start of that day, now, the
    // same three for tomorrow), valid once a count has run on this connection.
    [[nodiscard]] static const QString& countsStatement();
};

} // namespace bw

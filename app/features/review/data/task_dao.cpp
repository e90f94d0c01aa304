/*
 * Reads and writes the rows of user_plan_task and turns them into tasks, pending-review pages and
 * group counts. The SQL for the pending pages is put together from shared fragments, so paging by
 * offset and paging by cursor give the same columns in the same order. Id lists of any length pass
 * through forEachSlice, which runs a statement once per slice; writes that span slices are wrapped
 * in a transaction. Reads by note see live tasks only, while getTaskById and saveTasksToDb also
 * see soft-deleted ones.
 */
#include "app/features/review/data/task_dao.h"

#include <algorithm>

#include <QDateTime>
#include <QSet>
#include <QTime>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/time/time_clock.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "platform/sqlite/sql_lists.h"
#include "platform/core/time_units.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

const QString tasksTable = u"user_plan_task"_s;
using platform::dayMs;
// Room for the few other values bound beside an id list.
constexpr qsizetype valuesBesideIds = 8;

using platform::sqlPlaceholders;

// Lists longer than the variable limit would fail the statement, so they go in
// slices; normal lists are one statement.
template <typename F>
void forEachSlice(const QStringList& ids, F&& run)
{
    // The callback gets the slice's length for the placeholders and its ids as bound values, so
    // the two agree in number.
    platform::forEachChunk(ids, valuesBesideIds,
                           [&](const QStringList& slice) { run(slice.size(), platform::textArgs(slice)); });
}

// Puts the user id before the ids, the order in which liveTasksOfNotes places its question marks.
platform::SqlArgs withUser(const QString& userId, platform::SqlArgs ids)
{
    platform::SqlArgs args;
    args.reserve(ids.size() + 1);
    args.emplace_back(platform::toUtf8(userId));
    for (Json& id : ids)
        args.push_back(std::move(id));
    return args;
}

// Callers must bind the user id first and then exactly count note ids; withUser builds that list.
QString liveTasksOfNotes(qsizetype count)
{
    return u"user_id = ? AND folder_id IN ("_s + sqlPlaceholders(count) + u") AND delete_time IS NULL"_s;
}

// Used by both the offset and the cursor statements, so pageFromRows can read either result.
const QString pendingColumns = uR"(SELECT t.id, t.plan_id, t.folder_id, t.current_stage, t.last_review_time,
 t.next_review_time, t.version, t.create_time, t.update_time, t.stability, t.stability_fast, t.difficulty,
 t.review_count, t.lapse_count, t.last_grade, t.consecutive_successes, t.algorithm_type,
 f.folder_name AS note_title, f.parent_id AS parent_folder_id, p.plan_name AS plan_name)"_s;
// The conditions on folders and plans stand in the joins and not in the WHERE clause, so a task
// whose note or plan is deleted still appears, with NULL for the joined names.
const QString pendingJoins = uR"(
LEFT JOIN folders f ON t.folder_id = f.id AND f.type = 1 AND f.delete_time IS NULL
LEFT JOIN plans p ON t.plan_id = p.id AND p.delete_time IS NULL)"_s;
const QString pendingWhere = u"\nWHERE t.delete_time IS NULL AND t.user_id = ?"_s;
const QString pendingSelect = pendingColumns + u"\nFROM user_plan_task t"_s + pendingJoins + pendingWhere;
// SQLite sorts NULL first, so the leading key moves unscheduled tasks to the end. The id settles
// equal times and gives every row a fixed place: (100, b), (NULL, c), (100, a) come out as a, b,
// c. The cursor statements depend on this order.
const QString pendingOrder = u"\nORDER BY (t.next_review_time IS NULL) ASC, t.next_review_time ASC, t.id ASC"_s;

// The rows before the offset are counted off in the pending index alone; an
// offset on the joined rows would look up and join every row it skips.
const QString pendingSql = u"WITH page AS (SELECT t.rowid AS task_row FROM user_plan_task t"_s + pendingWhere
    + pendingOrder + u" LIMIT ? OFFSET ?)\n"_s + pendingColumns
    + u"\nFROM page CROSS JOIN user_plan_task t ON t.rowid = page.task_row"_s + pendingJoins + pendingOrder;

// The page after a row, each part one range of the pending index in its
// order: first the scheduled rows after it, then the unscheduled ones. Both
// parts fix the first sort key, so they order by the rest.
const QString scheduledAfterSql = pendingSelect
    + u" AND (t.next_review_time IS NULL) = 0 AND (t.next_review_time, t.id) > (?, ?)"_s
    + u"\nORDER BY t.next_review_time ASC, t.id ASC LIMIT ?"_s;
// Both conditions mean the same; the first repeats the leading sort key of pendingOrder, the
// second tests the column itself.
const QString unscheduledSql = pendingSelect
    + u" AND (t.next_review_time IS NULL) = 1 AND t.next_review_time IS NULL"_s;
// Continues behind a given id among the unscheduled tasks; unscheduledFirstSql starts at their
// beginning.
const QString unscheduledAfterSql = unscheduledSql + u" AND t.id > ?\nORDER BY t.id ASC LIMIT ?"_s;
const QString unscheduledFirstSql = unscheduledSql + u"\nORDER BY t.id ASC LIMIT ?"_s;

// Live tasks due before ?2 (a whole number of ms), ?3 being the start of its day.
const QString dueBefore = uR"((SELECT COALESCE(SUM(task_count), 0) FROM task_due_days
  WHERE user_id = ?1 AND due_day < ?%1)
 + (SELECT COUNT(*) FROM main.user_plan_task WHERE user_id = ?1 AND delete_time IS NULL
  AND (next_review_time IS NULL) = 0 AND next_review_time >= ?%2 AND next_review_time < ?%3))"_s;

// Each bound takes three parameters in a row: day number, start of that day, and the bound itself.
// With ?1 for the user this makes ten values, and getReviewGroupCounts must bind them in this
// order.
const QString countsSql = u"SELECT "_s + dueBefore.arg(2).arg(3).arg(4) + u" AS before_now, "_s
    + dueBefore.arg(5).arg(6).arg(7) + u" AS before_tomorrow, "_s + dueBefore.arg(8).arg(9).arg(10)
    + u" AS before_three_days,"_s
    + uR"( (SELECT COALESCE(SUM(task_count), 0) FROM task_due_days WHERE user_id = ?1) AS live)"_s;

// An empty result or a missing value counts as 0.
qint64 countColumn(const platform::Rows& rows, const char* key)
{
    if (rows.empty())
        return 0;
    return platform::readInteger(platform::field(rows.front(), key)).value_or(0);
}

// Division in C++ rounds towards zero, which would put times before 1970 into the wrong day. For
// ms = -1 the quotient is 0 and the remainder -1, so the result is corrected to day -1; exactly
// -dayMs has no remainder and stays at -1.
qint64 floorDay(qint64 ms)
{
    return ms / dayMs - (ms % dayMs < 0 ? 1 : 0);
}

// An FSRS-7 row's retrievability follows the curve with the weights its
// grading resolves, so the figure agrees with the schedule.
QList<ReviewTaskVO> pageFromRows(const QString& userId, const platform::Rows& rows)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch(); // retrievability runs on the system clock
    // Holds userId by reference, so it must not be kept beyond this call.
    const Fsrs7WeightsOfNote weightsOf = [&userId](const QString& noteId) {
        return Fsrs7ParamResolver::instance().resolveWeights(userId, noteId);
    };
    QList<ReviewTaskVO> page;
    page.reserve(static_cast<qsizetype>(rows.size()));
    for (const Json& row : rows)
        page.append(ReviewTaskVO::fromRow(row, now, weightsOf));
    return page;
}

} // namespace

// Missing values get defaults where the task needs a plain value, such as -1 for a last grade that
// does not exist yet. The times and stability_fast stay absent instead, because absence has a
// meaning there: no next_review_time is an unscheduled task, no delete_time a live one.
ReviewTask TaskDao::taskFromRow(const Json& row)
{
    using platform::field;
    platform::requireObject(row);
    ReviewTask task;
    task.id = platform::readAnyText(field(row, "id"));
    task.userId = platform::readAnyText(field(row, "user_id"));
    task.planId = platform::readAnyText(field(row, "plan_id")).value_or(QString());
    task.folderId = platform::readAnyText(field(row, "folder_id")).value_or(QString());
    task.currentStage = platform::readInteger(field(row, "current_stage")).value_or(0);
    task.lastReviewTime = platform::readInteger(field(row, "last_review_time"));
    task.nextReviewTime = platform::readInteger(field(row, "next_review_time"));
    task.stability = platform::readNumber(field(row, "stability")).value_or(1.0);
    task.difficulty = platform::readNumber(field(row, "difficulty")).value_or(0.3);
    task.stabilityFast = platform::readNumber(field(row, "stability_fast"));
    task.algorithmType = platform::readInteger(field(row, "algorithm_type")).value_or(1);
    task.reviewCount = platform::readInteger(field(row, "review_count")).value_or(0);
    task.lapseCount = platform::readInteger(field(row, "lapse_count")).value_or(0);
    task.lastGrade = platform::readInteger(field(row, "last_grade")).value_or(-1);
    task.consecutiveSuccesses = platform::readInteger(field(row, "consecutive_successes")).value_or(0);
    task.version = platform::readInteger(field(row, "version")).value_or(1);
    task.createTime = platform::readInteger(field(row, "create_time"));
    task.updateTime = platform::readInteger(field(row, "update_time"));
    task.deleteTime = platform::readInteger(field(row, "delete_time"));
    return task;
}

const QString& TaskDao::pendingStatement()
{
    return pendingSql;
}

// A negative offset is read as 0.
QList<ReviewTaskVO> TaskDao::getPendingTasksWithNotes(const QString& userId, int offset)
{
    return pageFromRows(
        userId,
        DatabaseService::rawQuery(pendingSql, {platform::toUtf8(userId), pendingPageSize, std::max(offset, 0)}));
}

// Returns the page that follows the cursor row. Because it continues from the row's sort keys and
// not from a count, tasks that leave the list before the cursor do not make it skip others.
QList<ReviewTaskVO> TaskDao::getPendingTasksAfter(const QString& userId, const PendingPageCursor& after)
{
    const Json user = platform::toUtf8(userId);
    // Both queries run in one transaction, so a task cannot change between scheduled and
    // unscheduled from one to the other and be missed or listed twice.
    const platform::Rows rows = DatabaseService::transaction([&](platform::Transaction& txn) {
        // A cursor without a time already stands among the unscheduled tasks, which come last, so
        // no scheduled ones can follow.
        if (!after.nextReviewTime)
            return txn.rawQuery(unscheduledAfterSql, {user, platform::toUtf8(after.id), pendingPageSize});
        // Time and id are compared as a pair: after (100, b) come (100, c) and (101, a), but not
        // (100, a).
        platform::Rows page = txn.rawQuery(scheduledAfterSql,
                                           {user, *after.nextReviewTime, platform::toUtf8(after.id), pendingPageSize});
        if (std::cmp_less(page.size(), pendingPageSize)) {
            // Fills up a short page with the first unscheduled tasks. If a page held 50 rows and
            // 30 scheduled ones were left, this would ask for 20.
            platform::Rows rest = txn.rawQuery(unscheduledFirstSql,
                                               {user, pendingPageSize - static_cast<int>(page.size())});
            std::move(rest.begin(), rest.end(), std::back_inserter(page));
        }
        return page;
    });
    return pageFromRows(userId, rows);
}

const QString& TaskDao::pendingAfterStatement(bool scheduled)
{
    return scheduled ? scheduledAfterSql : unscheduledAfterSql;
}

const QString& TaskDao::countsStatement()
{
    return countsSql;
}

ReviewGroupCounts TaskDao::getReviewGroupCounts(const QString& userId)
{
    return getReviewGroupCounts(userId, TimeClock::instance()->now().toMSecsSinceEpoch());
}

// Counts the tasks before three bounds, now, tomorrow and three days from now, and derives the
// groups by subtraction. Taking nowMs as a parameter makes the result depend on the given time and
// not on the clock.
ReviewGroupCounts TaskDao::getReviewGroupCounts(const QString& userId, qint64 nowMs)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    // A fixed 24 hours after local midnight, also across a daylight-saving change.
    const qint64 tomorrow = QDateTime(now.date(), QTime(0, 0)).toMSecsSinceEpoch() + dayMs;
    // The day sums come from task_due_days, which the file keeps for every writer.
    const qint64 threeDays = nowMs + 3 * dayMs;
    // The day numbers count from the epoch in UTC, while tomorrow comes from local midnight, so a
    // bound usually falls inside a day. For a bound of 90,000,000 ms the day is 1 and starts at
    // 86,400,000: day 0 is taken from the sums, and rows from 86,400,000 up to but not including
    // 90,000,000 are counted singly.
    const platform::Rows rows = DatabaseService::rawQuery(
        countsSql,
        {platform::toUtf8(userId), floorDay(nowMs), floorDay(nowMs) * dayMs, nowMs, floorDay(tomorrow),
         floorDay(tomorrow) * dayMs, tomorrow, floorDay(threeDays), floorDay(threeDays) * dayMs, threeDays});
    // With 3 tasks before now, 5 before tomorrow, 9 before three days and 12 live, the result is 3
    // overdue, 2 today, 4 soon and 7 later. Later contains the soon ones, so the four groups do
    // not add up to the live total.
    const qint64 beforeNow = countColumn(rows, "before_now");
    const qint64 beforeTomorrow = countColumn(rows, "before_tomorrow");
    // Tomorrow lies before now late on a day longer than 24 hours: nothing is due today then.
    return {.laterCount = countColumn(rows, "live") - beforeTomorrow,
            .overdueCount = beforeNow,
            .todayCount = tomorrow > nowMs ? beforeTomorrow - beforeNow : 0,
            .soonCount = countColumn(rows, "before_three_days") - std::max(beforeNow, beforeTomorrow)};
}

// Has no condition on delete_time, so the result may be a deleted task. Saving relies on this to
// tell a stored id from a new one.
std::optional<ReviewTask> TaskDao::getTaskById(const QString& userId, const QString& taskId)
{
    const platform::Rows rows = DatabaseService::query(
        tasksTable,
        {.where = u"user_id = ? AND id = ?"_s, .whereArgs = {platform::toUtf8(userId), platform::toUtf8(taskId)}});
    if (rows.empty())
        return std::nullopt;
    return taskFromRow(rows.front());
}

// Ignores deleted tasks, so nullopt means the note has no live task, though an old row may still
// exist.
std::optional<ReviewTask> TaskDao::getTaskByFolderId(const QString& userId, const QString& noteId)
{
    const platform::Rows rows = DatabaseService::query(
        tasksTable,
        {.where = u"user_id = ? AND folder_id = ? AND delete_time IS NULL"_s,
         .whereArgs = {platform::toUtf8(userId), platform::toUtf8(noteId)},
         .limit = 1});
    if (rows.empty())
        return std::nullopt;
    return taskFromRow(rows.front());
}

// Notes without a live task are absent from the map. Should a note have more than one live row,
// the last one read stays.
QHash<QString, ReviewTask> TaskDao::getTasksByFolderIds(const QString& userId, const QStringList& noteIds)
{
    QHash<QString, ReviewTask> byNote;
    forEachSlice(noteIds, [&](qsizetype count, platform::SqlArgs ids) {
        const platform::Rows rows = DatabaseService::query(
            tasksTable, {.where = liveTasksOfNotes(count), .whereArgs = withUser(userId, std::move(ids))});
        for (const Json& row : rows) {
            ReviewTask task = taskFromRow(row);
            byNote.insert(task.folderId, std::move(task));
        }
    });
    return byNote;
}

// The ids come in the order the database returns them, not in that of noteIds, and deleted tasks
// are left out.
QStringList TaskDao::getTaskIdsByFolderIds(const QString& userId, const QStringList& noteIds)
{
    QStringList taskIds;
    forEachSlice(noteIds, [&](qsizetype count, platform::SqlArgs ids) {
        const platform::Rows rows = DatabaseService::query(
            tasksTable,
            {.columns = {u"id"_s}, .where = liveTasksOfNotes(count), .whereArgs = withUser(userId, std::move(ids))});
        for (const Json& row : rows)
            taskIds.append(platform::readAnyText(platform::field(row, "id")).value_or(QString()));
    });
    return taskIds;
}

// The caller decides between insert and update and must have checked whether the id is stored. An
// update matches on the id inside the row.
void TaskDao::saveTaskToDb(const Json& row, Write write)
{
    if (write == Write::insert)
        DatabaseService::insert(tasksTable, row);
    else
        DatabaseService::update(tasksTable, row, u"id = ?"_s, {row.value("id", Json())});
}

// Writes rows that may be new or already stored and returns the ids of the new ones, which the
// caller needs to journal creations and changes apart.
QStringList TaskDao::saveTasksToDb(const QList<Json>& rows)
{
    if (rows.isEmpty())
        return {};
    QStringList ids;
    ids.reserve(rows.size());
    // Entry i of ids belongs to entry i of rows; the loops below rely on that.
    for (const Json& row : rows)
        ids.append(platform::readAnyText(platform::field(row, "id")).value_or(QString()));

    // Searched without regard to user or deletion, because a row in whatever state already
    // occupies its primary key and an insert would fail.
    QSet<QString> existing;
    forEachSlice(ids, [&](qsizetype count, platform::SqlArgs args) {
        const platform::Rows found = DatabaseService::query(
            tasksTable,
            {.columns = {u"id"_s}, .where = u"id IN ("_s + sqlPlaceholders(count) + u")"_s, .whereArgs = args});
        for (const Json& row : found)
            existing.insert(platform::readAnyText(platform::field(row, "id")).value_or(QString()));
    });

    QStringList inserted;
    // One transaction for the batch, so a failing row undoes the ones before it. With b stored,
    // rows a, b and c are handled as insert a, insert c, update b.
    DatabaseService::transaction([&](platform::Transaction& txn) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (existing.contains(ids[i]))
                continue;
            txn.insert(tasksTable, rows[i]);
            inserted.append(ids[i]);
        }
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (existing.contains(ids[i]))
                txn.update(tasksTable, rows[i], u"id = ?"_s, {platform::toUtf8(ids[i])});
        }
    });
    return inserted;
}

// Marks the live tasks of the notes as deleted. Tasks deleted earlier do not match and keep their
// first deletion time.
void TaskDao::batchSoftDeleteTasksByFolderIds(const QString& userId, const QStringList& noteIds, qint64 deleteTimeMs)
{
    if (noteIds.isEmpty())
        return;
    DatabaseService::transaction([&](platform::Transaction& txn) {
        forEachSlice(noteIds, [&](qsizetype count, platform::SqlArgs ids) {
            // The deletion time comes first, since its placeholder in SET stands before those of
            // the WHERE clause.
            platform::SqlArgs args{deleteTimeMs};
            for (Json& value : withUser(userId, std::move(ids)))
                args.push_back(std::move(value));
            txn.rawUpdate(u"UPDATE user_plan_task SET delete_time = ? WHERE "_s + liveTasksOfNotes(count), args);
        });
    });
}

// Removes the rows for good, whether soft-deleted or live. Ids that belong to another user are
// left alone by the condition on user_id.
void TaskDao::batchHardDelete(const QString& userId, const QStringList& taskIds)
{
    if (taskIds.isEmpty())
        return;
    DatabaseService::transaction([&](platform::Transaction& txn) {
        forEachSlice(taskIds, [&](qsizetype count, platform::SqlArgs ids) {
            // "+": the primary key finds the rows, not the index over all the user's.
            txn.remove(tasksTable, u"+user_id = ? AND id IN ("_s + sqlPlaceholders(count) + u")"_s,
                       withUser(userId, std::move(ids)));
        });
    });
}

// Assigns the rows that have no user to the given one, deleted rows included; rows that already
// have a user do not match.
int TaskDao::repairNullUserId(const QString& userId)
{
    return DatabaseService::update(tasksTable, {{"user_id", platform::toUtf8(userId)}}, u"user_id IS NULL"_s);
}

} // namespace bw

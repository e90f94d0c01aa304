#pragma once

#include <functional>

#include <QString>
#include <QStringList>

namespace bw::platform {
class Database;
class Transaction;
} // namespace bw::platform

namespace bw {

// Live tasks of each user by UTC day of their next review, in the file and kept
// by triggers for every writer, so the due groups are a sum over days plus a
// look at the day each boundary falls in, and not a scan of every task, from
// the first count of a connection on:
//   task_due_days (user_id, due_day, task_count)
// Unscheduled tasks, and due values that are not numbers (later than any
// number), share the last day. A day that empties keeps its row at zero. The
// table holds no data of its own: a file without it or with other triggers has
// it rebuilt from the tasks at the next open.
inline constexpr const char* taskDueDaysTable = "task_due_days";

// At every open: also lets a replacing insert run the delete trigger for the
// row it replaces, which the counts need.
void createTaskDueDays(platform::Database& db);

// The day (as the table keys it) of a due time in ms: a column or a bound value.
[[nodiscard]] QString taskDueDayOf(const QString& dueTime);

// For writes of thousands of tasks (a download): `write` creates, changes or
// deletes the user_plan_task rows with these ids and no others. The triggers
// hold back meanwhile; the day totals of those rows leave before and come
// back after in two set-based statements.
void rewriteTaskRows(platform::Transaction& txn, const QStringList& ids,
                     const std::function<void(platform::Transaction&)>& write);

} // namespace bw

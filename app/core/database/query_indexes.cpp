#include "app/core/database/query_indexes.h"

#include <QString>

#include <nlohmann/json.hpp>

#include "platform/sqlite/database.h"

namespace bw {

namespace {

constexpr const char* queryIndexes[] = {
    // The pending-review page sorts by an expression that the schema's review
    // list index cannot serve, so every page sorted all live tasks.
    "CREATE INDEX IF NOT EXISTS idx_user_plan_task_pending ON user_plan_task"
    " (user_id, delete_time, (next_review_time IS NULL), next_review_time, id)",
    // A note's task (by note id) otherwise scans all live tasks of the user.
    "CREATE INDEX IF NOT EXISTS idx_user_plan_task_user_folder ON user_plan_task (user_id, folder_id)",
};

} // namespace

void createQueryIndexes(platform::SqlExecutor& db)
{
    for (const char* statement : queryIndexes)
        db.execute(QString::fromLatin1(statement));
}

} // namespace bw

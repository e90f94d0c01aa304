#include "app/core/database/query_indexes.h"

#include <QString>

#include <nlohmann/json.hpp>

#include "app/core/database/folder_membership.h"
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
    // The notes browser: the children of one parent, newest first.
    "CREATE INDEX IF NOT EXISTS idx_folders_user_parent ON folders (user_id, parent_id, create_time)",
    // A note's cards otherwise scan all cards of the user.
    "CREATE INDEX IF NOT EXISTS idx_note_cards_user_folder ON note_cards (user_id, folder_id)",
};

// Earlier builds searched below a folder by a prefix of the ancestors text; the
// folder membership tables answer that now, and every move paid for these.
constexpr const char* retiredIndexes[] = {
    "DROP INDEX IF EXISTS idx_folders_live_path",
    "DROP INDEX IF EXISTS idx_folders_live_type_path",
};

} // namespace

void createQueryIndexes(platform::Database& db)
{
    db.transaction([](platform::Transaction& txn) {
        for (const char* statement : queryIndexes)
            txn.execute(QString::fromLatin1(statement));
        for (const char* statement : retiredIndexes)
            txn.execute(QString::fromLatin1(statement));
    });
    createFolderMembership(db);
}

} // namespace bw

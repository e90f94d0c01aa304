#include "app/core/database/query_indexes.h"

#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include "app/core/database/folder_membership.h"
#include "app/core/database/task_due_days.h"
#include "platform/sqlite/database.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

struct QueryIndex
{
    const char* name;
    const char* definition; // what follows ON
};

constexpr QueryIndex queryIndexes[] = {
    // The pending-review page sorts by an expression that the schema's review
    // list index cannot serve, so every page sorted all live tasks. Only live
    // tasks are listed: a soft delete then drops an entry instead of moving it.
    {"idx_user_plan_task_pending",
     "user_plan_task (user_id, delete_time, (next_review_time IS NULL), next_review_time, id)"
     " WHERE delete_time IS NULL"},
    // A note's task (by note id) otherwise scans all live tasks of the user.
    // It holds what a large folder's order reads of the task too: without a
    // look-up of the task's row for each of its notes.
    {"idx_user_plan_task_user_folder",
     "user_plan_task (user_id, folder_id, delete_time, update_time, id, last_review_time, next_review_time, plan_id)"},
    // The notes browser: the children of one parent, newest first, with what
    // their order needs, so that it is read without the rows.
    {"idx_folders_user_parent", "folders (user_id, parent_id, create_time, id, delete_time, type, update_time)"},
    // A note's cards otherwise scan all cards of the user.
    {"idx_note_cards_user_folder", "note_cards (user_id, folder_id)"},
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
        // A file keeps each statement as written, so one of another build shows.
        // An index made again goes to the end of its table's list, and the
        // planner takes the first of two equal plans: the later ones of that
        // table are made again too, and each file keeps the order a new one has.
        QSet<QString> remade;
        for (const QueryIndex& index : queryIndexes) {
            const QString name = QString::fromLatin1(index.name);
            const QString table = QString::fromLatin1(index.definition).section(u' ', 0, 0);
            const QString sql = u"CREATE INDEX %1 ON %2"_s.arg(name, QString::fromLatin1(index.definition));
            if (!remade.contains(table) && txn.schemaSql(u"index"_s, name) == sql)
                continue;
            txn.execute(u"DROP INDEX IF EXISTS "_s + name);
            txn.execute(sql);
            remade.insert(table);
        }
        for (const char* statement : retiredIndexes)
            txn.execute(QString::fromLatin1(statement));
    });
    createFolderMembership(db);
    createTaskDueDays(db);
}

} // namespace bw

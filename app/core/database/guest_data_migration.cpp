#include "app/core/database/guest_data_migration.h"

#include <initializer_list>

#include <QStringList>

#include <nlohmann/json.hpp>

#include "app/utils/logging/app_logger.h"
#include "platform/sqlite/database.h"

namespace bw {

namespace {

// In every statement ?1 is the guest id and ?2 the account id.
struct RekeyedTable
{
    const char* table;
    std::initializer_list<const char*> columns; // where the guest id is replaced
    bool idFollows;                             // whether "id" is among them
};

// Columns that hold ids of re-keyed rows follow them too, so that a log or a
// profile never points at an id that no longer exists.
const RekeyedTable rekeyedTables[] = {
    {"folders", {"id", "parent_id", "ancestors"}, true},
    {"note_cards", {"id", "folder_id"}, true},
    {"plans", {"id"}, true},
    {"user_plan_task", {"id", "plan_id", "folder_id"}, true},
    {"practice_records", {}, false},
    {"review_log", {"task_id", "folder_id", "plan_id"}, false},
    {"scheduler_config", {"id", "scope_id"}, true},
    {"hard_delete_records", {"entity_id"}, false},
    {"sync_items", {"entity_id", "data"}, false},
};

const char* const rekeyedSettingPrefixes[] = {
    "review_stats_",
    "default_data_version_",
    "default_data_legacy_cleanup_done_",
};

// An account that signed in on this machine before still has its own default rows
// (u1_theme_001, u1_plan_sm19_default, ...). The guest's copies would collide with
// them on the key and fail every sign-in, so the account's rows win.
void rekeyTable(platform::Transaction& txn, const RekeyedTable& t, const platform::SqlArgs& ids)
{
    const QString table = QString::fromUtf8(t.table);
    if (t.idFollows)
        txn.execute(QStringLiteral("DELETE FROM %1 WHERE user_id = ?1 AND REPLACE(id, ?1, ?2) <> id"
                                   " AND EXISTS (SELECT 1 FROM %1 AS kept WHERE kept.id = REPLACE(%1.id, ?1, ?2))")
                        .arg(table),
                    ids);
    QStringList sets;
    for (const char* column : t.columns)
        sets << QStringLiteral("%1 = REPLACE(%1, ?1, ?2)").arg(QString::fromUtf8(column));
    sets << QStringLiteral("user_id = ?2");
    txn.execute(QStringLiteral("UPDATE %1 SET %2 WHERE user_id = ?1").arg(table, sets.join(QStringLiteral(", "))), ids);
}

} // namespace

void migrateGuestDataForDb(platform::Database& db, const QString& guestId, const QString& realId)
{
    if (guestId.isEmpty() || realId.isEmpty() || guestId == realId)
        return;
    const std::string g = guestId.toStdString();
    const std::string r = realId.toStdString();
    db.transaction([&](platform::Transaction& txn) {
        const platform::SqlArgs ids{g, r};
        // A profile is unique per user and scope: the account's profile for a scope
        // wins over the guest's, as rows with the same id do.
        txn.execute(
            QStringLiteral("DELETE FROM scheduler_config WHERE user_id = ?1 AND EXISTS (SELECT 1 FROM scheduler_config"
                           " AS kept WHERE kept.user_id = ?2 AND kept.config_type = scheduler_config.config_type"
                           " AND kept.scope_type = scheduler_config.scope_type"
                           " AND kept.scope_id = REPLACE(scheduler_config.scope_id, ?1, ?2))"),
            ids);
        for (const RekeyedTable& t : rekeyedTables)
            rekeyTable(txn, t, ids);
        for (const char* prefix : rekeyedSettingPrefixes) {
            const std::string guestKey = prefix + g;
            const std::string realKey = prefix + r;
            txn.execute(QStringLiteral("INSERT INTO settings (id, key, value) SELECT ?1, ?1, value FROM settings"
                                       " WHERE key = ?2 AND NOT EXISTS (SELECT 1 FROM settings WHERE key = ?1)"),
                        {realKey, guestKey});
            txn.execute(QStringLiteral("DELETE FROM settings WHERE key = ?"), {guestKey});
        }
        txn.execute(QStringLiteral("DELETE FROM users WHERE id = ?"), {g});
        AppLogger::i(QStringLiteral("[DatabaseService] 游客数据迁移完成 | guestId=") + guestId
                     + QStringLiteral(" | realId=") + realId);
    });
}

} // namespace bw

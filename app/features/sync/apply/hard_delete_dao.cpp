/*
 * Keeps the local record of applied physical deletions, whose newest time per user tells where the
 * next fetch of the feed starts. Inserting moves that position forward, and the purge trims old
 * records without ever moving it back.
 */
#include "app/features/sync/apply/hard_delete_dao.h"

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

qint64 HardDeleteDao::getLastHardDeleteTime(const QString& userId)
{
    const platform::Rows rows = DatabaseService::query(u"hard_delete_records"_s,
                                                       {.columns = {u"hard_delete_time"_s},
                                                        .where = u"user_id = ?"_s,
                                                        .whereArgs = {platform::jsonText(userId)},
                                                        .orderBy = u"hard_delete_time DESC"_s,
                                                        .limit = 1});
    // Zero lies before any real deletion time, so a user without records starts from the beginning
    // of the feed.
    if (rows.empty())
        return 0;
    return platform::readInteger(platform::field(rows.front(), "hard_delete_time")).value_or(0);
}

void HardDeleteDao::batchInsert(const QList<Json>& rows)
{
    // Returns early so that no transaction is opened for nothing.
    if (rows.isEmpty())
        return;
    DatabaseService::transaction([&](platform::Transaction& txn) {
        for (const Json& row : rows)
            txn.insert(u"hard_delete_records"_s, row, platform::ConflictAlgorithm::replace);
    });
}

// The age test is strict: with nowMs at 1000000000 the limit is 395200000, and a record at exactly
// that time stays. Records not marked as synced stay at any age.
void HardDeleteDao::cleanupProcessed(const QString& userId, qint64 nowMs)
{
    // The newest record stays whatever its age: it is the feed position, and
    // without it the next cycle would fetch and apply the whole feed again.
    DatabaseService::deleteRows(
        u"hard_delete_records"_s,
        u"user_id = ? AND synced = ? AND hard_delete_time < ? AND id NOT IN"
        " (SELECT id FROM hard_delete_records WHERE user_id = ? ORDER BY hard_delete_time DESC, id DESC LIMIT 1)"_s,
        {platform::jsonText(userId), Json(1), Json(static_cast<std::int64_t>(nowMs - hardDeleteRetentionMs)),
         platform::jsonText(userId)});
}

} // namespace bw

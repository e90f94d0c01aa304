/*
 * Brings the service's physical deletions onto this device. A feed reply is first turned into
 * checked records, then one transaction deletes the entities, drops their pending journal rows,
 * stores the records and purges old ones. Storing the records in the same transaction as the
 * deletions ties the feed position to the work done: the position advances only together with the
 * rows it accounts for.
 */
#include "app/features/sync/apply/hard_delete_server.h"

#include <QHash>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/utils/logging/console_line.h"
#include "app/features/notes/data/folder_dao.h"
#include "app/features/notes/data/note_card_dao.h"
#include "app/features/review/data/task_dao.h"
#include "app/features/sync/apply/download_writer.h"
#include "app/features/sync/apply/hard_delete_dao.h"
#include "app/features/sync/data/sync_service.h"
#include "app/utils/uuid/uuid_util.h"
#include "app/core/journal/sync_item.h"
#include "platform/sqlite/sql_lists.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

// Each id list must hold entities of the one type given, since the type alone picks the DAO.
void hardDeleteByType(const QString& userId, const QString& entityType, const QStringList& ids)
{
    if (entityType == sync_entity::folder)
        FolderDao::batchHardDelete(userId, ids);
    else if (entityType == sync_entity::task)
        TaskDao::batchHardDelete(userId, ids);
    else if (entityType == u"NOTE_CARD"_s)
        NoteCardDao::batchHardDelete(userId, ids);
    // Other words delete nothing; their journal rows are still dropped.
}

} // namespace

HardDeleteServer::HardDeleteServer(SyncService& service, Clock systemClock)
    : m_service(service)
    , m_clock(systemClock ? std::move(systemClock) : Clock(systemNowMs))
{
}

QList<HardDeleteRecord> HardDeleteServer::readRecords(const Json& feed)
{
    QList<HardDeleteRecord> records;
    if (!feed.is_array())
        return records;
    for (const Json& entry : feed) {
        // The contains() test has to come first, because operator[] on a const JSON object must
        // not be called with a missing key. A null pointer then stands for both a missing field
        // and an entry that is no object.
        const Json* type = entry.is_object() && entry.contains("entityType") ? &entry["entityType"] : nullptr;
        const Json* id = entry.is_object() && entry.contains("entityId") ? &entry["entityId"] : nullptr;
        const Json* time = entry.is_object() && entry.contains("hardDeleteTime") ? &entry["hardDeleteTime"] : nullptr;
        // The time must be a JSON integer: 5 is accepted, while 5.0 and "5" cause the entry to be
        // skipped.
        if (!type || !type->is_string() || !id || !id->is_string() || !time || !time->is_number_integer()) {
            // One bad record must not hold back the feed position for good.
            printConsoleLine(u"硬删除记录格式错误，已跳过: "_s + platform::dumpJson(entry));
            continue;
        }
        records.append({platform::fromUtf8(type->get_ref<const std::string&>()),
                        platform::fromUtf8(id->get_ref<const std::string&>()), time->get<std::int64_t>()});
    }
    return records;
}

QList<HardDeleteRecord> HardDeleteServer::syncAndProcessHardDeletes(const QString& userId, qint64 lastHardDeleteTime)
{
    // The fetch finishes before the transaction opens, so the database is not held while the
    // service answers.
    const Json feed = m_service.getHardDeletes(userId, lastHardDeleteTime);
    if (!feed.is_array() || feed.empty())
        return {};
    const QList<HardDeleteRecord> records = readRecords(feed);
    // If every entry was skipped, the list is empty and this call changes nothing, the feed
    // position included.
    applyRecords(userId, records, m_clock());
    return records;
}

void HardDeleteServer::applyRecords(const QString& userId, const QList<HardDeleteRecord>& records, qint64 nowMs)
{
    if (records.isEmpty())
        return;
    DatabaseService::transaction([&](platform::Transaction& txn) {
        // Grouped by type, types in the order they first appear.
        QStringList types;
        // A QHash has no dependable order, which is why the types are listed separately. Records
        // folder A, task B, folder C give the types folder, task with the ids [A, C] and [B], and
        // allIds holds A, B, C.
        QHash<QString, QStringList> idsByType;
        QStringList allIds;
        for (const HardDeleteRecord& r : records) {
            if (!idsByType.contains(r.entityType))
                types << r.entityType;
            idsByType[r.entityType] << r.entityId;
            allIds << r.entityId;
        }
        for (const QString& type : types)
            hardDeleteByType(userId, type, idsByType.value(type));

        platform::forEachChunk(allIds, 1, [&](const QStringList& chunk) {
            platform::SqlArgs args = platform::textArgs(chunk);
            // The user id goes last because its placeholder follows those of the IN list.
            args.push_back(platform::jsonText(userId));
            txn.remove(u"sync_items"_s,
                       u"entity_id IN (%1) AND user_id = ?"_s.arg(platform::sqlPlaceholders(chunk.size())), args);
        });

        QList<Json> rows;
        rows.reserve(records.size());
        // Records of unhandled types are stored as well, so the feed position also moves past
        // them.
        for (const HardDeleteRecord& r : records) {
            Json row = Json::object();
            row["id"] = platform::toUtf8(UuidUtil::generateUuid());
            row["user_id"] = platform::toUtf8(userId);
            row["entity_type"] = platform::toUtf8(r.entityType);
            row["entity_id"] = platform::toUtf8(r.entityId);
            row["hard_delete_time"] = static_cast<std::int64_t>(r.hardDeleteTime);
            // Marks the record as one the purge may remove later; cleanupProcessed() passes over
            // the others.
            row["synced"] = 1;
            rows.append(std::move(row));
        }
        HardDeleteDao::batchInsert(rows);
        // Must follow the insert, so that the newest record it spares is chosen with this batch
        // included. If a first batch holds records 8, 9 and 10 days old, the last two go at once
        // and the 8-day one stays as the position.
        HardDeleteDao::cleanupProcessed(userId, nowMs);
    });
}

} // namespace bw

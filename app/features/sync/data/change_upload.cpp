// The upload side of the change journal: pending rows rebuilt from the
// entities' current rows.
#include "app/features/sync/data/change_upload.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/utils/logging/console_line.h"
#include "app/features/algorithm/data/fsrs7_param_dao.h"
#include "app/features/algorithm/data/fsrs7_param_profile.h"
#include "app/features/algorithm/data/fsrs7_review_log_record.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/review/domain/review_plan.h"
#include "app/features/review/domain/review_task.h"
#include "platform/json/json_text_writer.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

// The result is spliced into the SQL text in collect, so it must stay one of these fixed names and
// never come from row data.
QString tableOf(const QString& entityType)
{
    if (entityType == sync_entity::folder)
        return u"folders"_s;
    if (entityType == sync_entity::plan)
        return u"plans"_s;
    if (entityType == sync_entity::task)
        return u"user_plan_task"_s;
    if (entityType == sync_entity::card)
        return u"note_cards"_s;
    if (entityType == sync_entity::reviewLog)
        return u"review_log"_s;
    // Every type without a branch above lands here, as it does at the end of serverShape. A new
    // entry in uploadOrder therefore needs a branch in both functions, or its ids would be looked
    // up in scheduler_config.
    return u"scheduler_config"_s;
}

// The entity's service shape; throws when the row cannot be read.
Json serverShape(const QString& entityType, const Json& row)
{
    if (entityType == sync_entity::folder)
        return Folder::fromJson(row).toServerJson();
    if (entityType == sync_entity::plan)
        return ReviewPlan::fromJson(row).toServerJson();
    if (entityType == sync_entity::task)
        return ReviewTask::fromJson(row).toServerJson();
    if (entityType == sync_entity::card)
        return NoteCard::fromJson(row).toServerJson();
    if (entityType == sync_entity::reviewLog)
        return Fsrs7ReviewLogRecord::fromJson(row).toServerJson();
    // Weights travel as the stored text, read back as a list for the reader.
    const Json stored = row.contains("weights") ? row["weights"] : Json();
    // Two forms of the weights are needed: fromJson gets a copy of the row holding the decoded
    // list, while toServerJson gets the text built from the untouched value.
    Json decoded = row;
    Json list = Json::array();
    for (const double w : Fsrs7ParamDao::decodeWeights(stored))
        list.push_back(w);
    decoded["weights"] = std::move(list);
    // A stored string is passed on unchanged, so its number formatting survives. A missing or null
    // value becomes an empty JSON array, and any other value is dumped as JSON.
    const QString weightsText = stored.is_string() ? platform::fromUtf8(stored.get_ref<const std::string&>())
                                                   : platform::dumpJson(stored.is_null() ? Json::array() : stored);
    return Fsrs7ParamProfile::fromJson(decoded).toServerJson(weightsText);
}

const QStringList uploadOrder = {sync_entity::folder, sync_entity::plan,      sync_entity::task,
                                 sync_entity::card,   sync_entity::reviewLog, sync_entity::schedulerConfig};

// Reads the journal rows of one type first, then looks up the current entity row for each. It
// changes nothing in the journal, and it relies on the caller's transaction to keep both reads
// consistent.
QList<SyncItem> collect(platform::SqlExecutor& db, const QString& userId, const QString& entityType)
{
    // Journal ids begin with the millisecond of insertion, and ChangeCollector keeps the id when
    // it updates a pending row. An entity changed again therefore keeps its first place in this
    // order.
    const platform::Rows journal = db.query(
        u"sync_items"_s,
        {.columns = {u"entity_id"_s, u"version"_s, u"update_time"_s, u"operation"_s},
         .where = u"entity_type = ? AND user_id = ?"_s,
         .whereArgs = {platform::jsonText(entityType), platform::jsonText(userId)},
         .orderBy = u"id"_s});
    QList<SyncItem> items;
    if (journal.empty())
        return items;
    // A table name cannot be a bound parameter, so it goes into the text. The statement is
    // prepared once per type and run again with new arguments for each journal row.
    platform::PreparedStatement current = db.prepare(
        u"SELECT * FROM \"%1\" WHERE id = ? AND user_id = ? LIMIT 1"_s.arg(tableOf(entityType)));
    platform::JsonTextWriter writer;
    items.reserve(static_cast<qsizetype>(journal.size()));
    for (const Json& row : journal) {
        SyncItem item;
        item.entityType = entityType;
        // The id is read before the try block so that the handler can name the row it skips.
        item.entityId = platform::readAnyText(platform::field(row, "entity_id")).value_or(QString());
        try {
            // ChangeCollector::markChangesSynced removes a row only at the version it is given. A
            // row read here at version 3 and raised to 4 by a later change therefore survives a
            // confirmation of version 3.
            item.version = platform::readInteger(platform::field(row, "version")).value_or(0);
            item.updateTime = platform::readInteger(platform::field(row, "update_time")).value_or(0);
            item.operation = platform::readAnyText(platform::field(row, "operation")).value_or(QString());
            const platform::Rows entity = current.query(
                {platform::jsonText(item.entityId), platform::jsonText(userId)});
            // Without an entity row the item keeps its default data and is still appended, so a
            // deletion whose row is gone is uploaded too. The lookup also matches the user, so a
            // row of another account counts as gone.
            if (!entity.empty())
                item.data = platform::fromUtf8(writer.dump(serverShape(entityType, entity.front())));
        } catch (const std::exception& e) {
            // One unreadable row must not stop every later upload; it stays pending.
            printConsoleLine(u"收集同步数据失败，已跳过: "_s + entityType + u" "_s + item.entityId + u" - "_s
                             + QString::fromUtf8(e.what()));
            continue;
        }
        items.append(std::move(item));
    }
    return items;
}

} // namespace

QList<SyncItem> collectAllChanges(const ChangeCollector& journal)
{
    // One read transaction: a consistent picture of the journal and the rows.
    return DatabaseService::transaction([&](platform::Transaction& txn) {
        QList<SyncItem> all;
        // Lists are appended type by type, so uploadOrder alone decides the order across types;
        // the journal order holds only within a type.
        for (const QString& type : uploadOrder)
            all += collect(txn, journal.userId(), type);
        return all;
    });
}

// Each single-type function opens its own transaction. Calling several in turn can see writes made
// in between, which collectAllChanges rules out.
QList<SyncItem> collectFolderChanges(const ChangeCollector& journal)
{
    return DatabaseService::transaction(
        [&](platform::Transaction& txn) { return collect(txn, journal.userId(), sync_entity::folder); });
}

QList<SyncItem> collectPlanChanges(const ChangeCollector& journal)
{
    return DatabaseService::transaction(
        [&](platform::Transaction& txn) { return collect(txn, journal.userId(), sync_entity::plan); });
}

QList<SyncItem> collectTaskChanges(const ChangeCollector& journal)
{
    return DatabaseService::transaction(
        [&](platform::Transaction& txn) { return collect(txn, journal.userId(), sync_entity::task); });
}

QList<SyncItem> collectCardChanges(const ChangeCollector& journal)
{
    return DatabaseService::transaction(
        [&](platform::Transaction& txn) { return collect(txn, journal.userId(), sync_entity::card); });
}

QList<SyncItem> collectReviewLogChanges(const ChangeCollector& journal)
{
    return DatabaseService::transaction(
        [&](platform::Transaction& txn) { return collect(txn, journal.userId(), sync_entity::reviewLog); });
}

// This type has no branch of its own in tableOf and serverShape; it takes the final return of
// both.
QList<SyncItem> collectSchedulerConfigChanges(const ChangeCollector& journal)
{
    return DatabaseService::transaction(
        [&](platform::Transaction& txn) { return collect(txn, journal.userId(), sync_entity::schedulerConfig); });
}

} // namespace bw

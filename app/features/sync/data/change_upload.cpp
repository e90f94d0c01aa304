// The upload side of the change journal: pending rows rebuilt from the
// entities' current rows.
#include "app/features/sync/data/change_upload.h"

#include <iterator>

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

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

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
    Json decoded = row;
    Json list = Json::array();
    for (const double w : Fsrs7ParamDao::decodeWeights(stored))
        list.push_back(w);
    decoded["weights"] = std::move(list);
    const QString weightsText = stored.is_string() ? platform::fromUtf8(stored.get_ref<const std::string&>())
                                                   : platform::dumpJson(stored.is_null() ? Json::array() : stored);
    return Fsrs7ParamProfile::fromJson(decoded).toServerJson(weightsText);
}

const QStringList uploadOrder = {sync_entity::folder, sync_entity::plan,      sync_entity::task,
                                 sync_entity::card,   sync_entity::reviewLog, sync_entity::schedulerConfig};

// The journal's own columns beside the entity's, under names no table has.
constexpr const char* journalColumns[] = {"journal.entity_id", "journal.version", "journal.update_time",
                                          "journal.operation", "journal.found"};

QList<SyncItem> collect(platform::SqlExecutor& db, const QString& userId, const QString& entityType)
{
    // Each journal row with its entity's current row, in one statement: a
    // look-up per row cost more than the conversion of the row it found.
    platform::Rows journal = db.rawQuery(
        uR"(SELECT t.*, s.entity_id AS "journal.entity_id", s.version AS "journal.version",
              s.update_time AS "journal.update_time", s.operation AS "journal.operation",
              t.id IS NOT NULL AS "journal.found"
            FROM sync_items s LEFT JOIN "%1" t ON t.id = s.entity_id AND t.user_id = s.user_id
            WHERE s.entity_type = ? AND s.user_id = ? ORDER BY s.id)"_s.arg(tableOf(entityType)),
        {platform::jsonText(entityType), platform::jsonText(userId)});
    QList<SyncItem> items;
    items.reserve(static_cast<qsizetype>(journal.size()));
    for (Json& row : journal) {
        SyncItem item;
        item.entityType = entityType;
        item.entityId = platform::readAnyText(platform::field(row, "journal.entity_id")).value_or(QString());
        try {
            item.version = platform::readInteger(platform::field(row, "journal.version")).value_or(0);
            item.updateTime = platform::readInteger(platform::field(row, "journal.update_time")).value_or(0);
            item.operation = platform::readAnyText(platform::field(row, "journal.operation")).value_or(QString());
            const bool found = platform::readInteger(platform::field(row, "journal.found")).value_or(0) != 0;
            // What is left is the entity's row as the table holds it. The
            // journal's columns come last, where taking them out moves nothing.
            for (auto column = std::rbegin(journalColumns); column != std::rend(journalColumns); ++column)
                row.erase(*column);
            if (found)
                item.data = platform::dumpJson(serverShape(entityType, row));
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
        for (const QString& type : uploadOrder)
            all += collect(txn, journal.userId(), type);
        return all;
    });
}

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

QList<SyncItem> collectSchedulerConfigChanges(const ChangeCollector& journal)
{
    return DatabaseService::transaction(
        [&](platform::Transaction& txn) { return collect(txn, journal.userId(), sync_entity::schedulerConfig); });
}

} // namespace bw

#include "app/features/sync/apply/sync_manager_downlink.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/database/folder_membership.h"
#include "app/core/database/task_due_days.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/algorithm/data/fsrs7_review_log_dao.h"
#include "app/features/notes/data/folder_dao.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/review/data/plan_dao.h"
#include "app/features/review/data/task_dao.h"
#include "app/features/sync/apply/applier_rows.h"
#include "app/features/sync/apply/folder_path_repair.h"
#include "app/features/sync/apply/review_log_sync_applier.h"
#include "app/features/sync/apply/scheduler_config_sync_applier.h"
#include "app/utils/logging/app_logger.h"
#include "platform/sqlite/sql_lists.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

// When a download keeps the local value of a column.
enum class Keep {
    whenMissing, // the item has no value or null
    whenAbsent,  // the item does not name the column
    always,      // the column is this device's alone
};

struct KeptColumn
{
    const char* column;
    Keep when;
};

// What differs between the study tables a download writes.
struct TableRules
{
    QString table;
    applier_rows::Columns columns;
    std::vector<KeptColumn> kept = {};
    std::string_view flagColumn = {};    // holds 0/1: its plain values become 0 or 1
    std::string_view emptyWhenNull = {}; // read as empty text and without a column default
    bool deletesReviewLogs = false;      // a deletion takes the row's review logs along
    const char* noteColumn = nullptr;    // written rows' notes get the duplicate check
    // The columns and the kept ones are every column the table has, so a
    // replace writes the whole row and an equal stored row needs no write.
    bool rowIsWhole = false;
    // The columns that hold a list or object as JSON text; anywhere else a
    // list or object is a value of the wrong kind.
    std::vector<std::string_view> jsonColumns = {};
    // The reader the table's rows are read back with; throws on a row it
    // cannot read, which is then not written.
    void (*readBack)(const Json& row) = nullptr;
    QString selectLocal = {}; // filled by withQuery
};

void readFolderRow(const Json& row)
{
    const Folder f = FolderDao::buildFolderFromRow(row);
    // The depth follows the path; older writers left it short, never past it.
    if (f.level < 1 || f.level > f.ancestors.value_or(QStringList()).size() + 1)
        throw platform::JsonReadError("level");
}
void readPlanRow(const Json& row)
{
    (void)PlanDao::planFromRow(row);
}
void readTaskRow(const Json& row)
{
    (void)TaskDao::taskFromRow(row);
}
void readCardRow(const Json& row)
{
    (void)NoteCard::fromJson(row);
}

// Reads the owner and the kept columns of a local row.
TableRules withQuery(TableRules rules)
{
    QString columns = u"user_id"_s;
    for (const KeptColumn& kept : rules.kept)
        columns += u", "_s + QString::fromLatin1(kept.column);
    rules.selectLocal = u"SELECT %1 FROM \"%2\" WHERE id = ? LIMIT 1"_s.arg(columns, rules.table);
    return rules;
}

const TableRules folderRules = withQuery({
    .table = u"folders"_s,
    .columns = {"id", "user_id", "folder_name", "parent_id", "ancestors", "describe", "level", "type", "note_type",
                "note_amount", "child_folder_amount", "version", "create_time", "update_time", "delete_time"},
    .kept = {{"note_type", Keep::whenMissing}},
    .jsonColumns = {"ancestors"},
    .readBack = readFolderRow,
});
const TableRules planRules = withQuery({
    .table = u"plans"_s,
    .columns = {"id", "user_id", "plan_name", "stages", "plan_type", "target_r", "version", "create_time",
                "update_time", "delete_time"},
    .kept = {{"is_selected_default", Keep::always}},
    .jsonColumns = {"stages"},
    .readBack = readPlanRow,
});
const TableRules taskRules = withQuery({
    .table = u"user_plan_task"_s,
    .columns = {"id", "user_id", "plan_id", "folder_id", "current_stage", "last_review_time", "next_review_time",
                "stability", "difficulty", "stability_fast", "algorithm_type", "review_count", "lapse_count",
                "last_grade", "consecutive_successes", "version", "create_time", "update_time", "delete_time"},
    .deletesReviewLogs = true,
    .noteColumn = "folder_id",
    .readBack = readTaskRow,
});
const TableRules cardRules = withQuery({
    .table = u"note_cards"_s,
    .columns = {"id", "user_id", "folder_id", "card_type", "title", "answer", "extra", "version", "is_ai_generated",
                "create_time", "update_time", "delete_time"},
    .kept = {{"card_type", Keep::whenMissing},
             {"extra", Keep::whenMissing},
             {"is_ai_generated", Keep::whenAbsent},
             {"is_default", Keep::always}},
    .flagColumn = "is_ai_generated",
    .emptyWhenNull = "answer",
    .rowIsWhole = true,
    .jsonColumns = {"extra"},
    .readBack = readCardRow,
});

const TableRules* rulesFor(const QString& entityType)
{
    if (entityType == sync_entity::folder)
        return &folderRules;
    if (entityType == sync_entity::plan)
        return &planRules;
    if (entityType == sync_entity::task)
        return &taskRules;
    if (entityType == sync_entity::card)
        return &cardRules;
    return nullptr;
}

Json convertByRules(const Json& data, const TableRules& rules)
{
    Json row = applier_rows::mapKeys(data, rules.columns, [&](const std::string& column, const Json& value) {
        if (value.is_structured()) {
            // Stored as text, a parent or a time given as an object would
            // read back as an id no row has, or hide the row as deleted.
            if (std::find(rules.jsonColumns.begin(), rules.jsonColumns.end(), column) == rules.jsonColumns.end())
                throw platform::JsonReadError(column);
            return Json(platform::dumpJsonUtf8(value));
        }
        if (column == rules.flagColumn)
            return Json(SyncManagerDownlink::toDbBool(value));
        return value;
    });
    if (!rules.emptyWhenNull.empty())
        if (const auto it = row.find(std::string(rules.emptyWhenNull)); it != row.end() && it->is_null())
            *it = "";
    return row;
}

bool lacks(const Json& row, const char* column)
{
    const auto it = row.find(column);
    return it == row.end() || it->is_null();
}

// Whether the row names every column of the item's table (kept ones included).
bool namesEveryColumn(const Json& row, const TableRules& rules)
{
    if (!rules.rowIsWhole)
        return false;
    for (const std::string& column : rules.columns)
        if (!row.contains(column))
            return false;
    for (const KeptColumn& kept : rules.kept)
        if (!row.contains(kept.column))
            return false;
    return true;
}

QString describe(const SyncItem& item)
{
    return item.entityType + u" "_s + item.entityId;
}

} // namespace

SyncManagerDownlink::SyncManagerDownlink(QString userId, Clock systemClock)
    : m_userId(std::move(userId))
    , m_clock(systemClock ? std::move(systemClock) : Clock(systemNowMs))
{
}

QString SyncManagerDownlink::camelToSnakeCase(const QString& key)
{
    return QString::fromStdString(applier_rows::columnOf(key.toStdString()));
}

int SyncManagerDownlink::toDbBool(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer())
        return value.get<std::int64_t>() != 0 ? 1 : 0;
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() != 0 ? 1 : 0;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        return text == "true" || text == "1" ? 1 : 0;
    }
    return 0;
}

Json SyncManagerDownlink::convertFolderData(const Json& data)
{
    return convertByRules(data, folderRules);
}
Json SyncManagerDownlink::convertPlanData(const Json& data)
{
    return convertByRules(data, planRules);
}
Json SyncManagerDownlink::convertTaskData(const Json& data)
{
    return convertByRules(data, taskRules);
}

Json SyncManagerDownlink::convertCardData(const Json& data)
{
    return convertByRules(data, cardRules);
}

bool SyncManagerDownlink::applyStudyItem(DownloadWriter& writer, const SyncItem& item, QStringList* taskNotes)
{
    const TableRules* rules = rulesFor(item.entityType);
    Q_ASSERT(rules);
    const qint64 now = writer.now();

    if (item.operation == sync_operation::remove) {
        // Applied from the id alone: a deletion whose data did not arrive still deletes.
        const qint64 time = applier_rows::deletionTime(item, now);
        writer.execute(
            u"UPDATE \"%1\" SET delete_time = ? WHERE id = ? AND user_id = ?"_s.arg(rules->table),
            {Json(static_cast<std::int64_t>(time)), platform::jsonText(item.entityId), platform::jsonText(m_userId)});
        if (rules->deletesReviewLogs)
            Fsrs7ReviewLogDao::softDeleteByTaskIds(m_userId, {item.entityId}, time);
        return true;
    }
    const std::optional<Json> data = applier_rows::writableData(item);
    if (!data)
        return false;

    Json row = convertByRules(*data, *rules);
    // The row is the item's: data naming another id would write over that one.
    if (const platform::Field given = platform::field(*data, "id"); !item.entityId.isEmpty() && given.isPresent()
        && !given.value->is_null() && platform::readAnyText(given).value_or(QString()) != item.entityId)
        throw platform::JsonReadError("id");
    const QString id = applier_rows::settleId(row, item);
    row["user_id"] = platform::toUtf8(m_userId);

    const platform::Rows existing = writer.query(rules->selectLocal, {platform::jsonText(id)});
    if (!existing.empty()) {
        const Json& local = existing.front();
        if (platform::readAnyText(platform::field(local, "user_id")).value_or(QString()) != m_userId)
            throw ForeignRowError(rules->table, id);
        for (const KeptColumn& kept : rules->kept) {
            const bool keep = kept.when == Keep::always || (kept.when == Keep::whenAbsent && !row.contains(kept.column))
                || (kept.when == Keep::whenMissing && lacks(row, kept.column));
            if (keep)
                row[kept.column] = local[kept.column];
        }
        // Mostly this device's own direct write coming back with the next
        // download: the service sends every change to every device alike.
        if (namesEveryColumn(row, *rules) && writer.holds(rules->table, row))
            return false;
    }
    // What no screen could read back is kept out of the table.
    if (rules->readBack)
        rules->readBack(row);
    writer.replace(rules->table, row);
    if (taskNotes && rules->noteColumn)
        *taskNotes << platform::readAnyText(platform::field(row, rules->noteColumn)).value_or(QString());
    return true;
}

bool SyncManagerDownlink::applyItem(DownloadWriter& writer, const SyncItem& item, QStringList* taskNotes)
{
    if (rulesFor(item.entityType))
        return applyStudyItem(writer, item, taskNotes);
    if (item.entityType == sync_entity::schedulerConfig)
        return SchedulerConfigSyncApplier(m_clock).processItem(writer, m_userId, item);
    if (item.entityType == sync_entity::reviewLog)
        return ReviewLogSyncApplier(m_clock).processItem(writer, m_userId, item);
    return false;
}

QHash<QString, SyncManagerDownlink::PendingJournalRow> SyncManagerDownlink::pendingRowsOf(
    platform::Transaction& txn, const QList<SyncItem>& items) const
{
    // One statement for the whole download: a look-up per item cost more
    // than the row it guarded. The applying loop writes no journal rows.
    // After an upload the journal is usually empty, and one read says so.
    if (txn.rawQuery(u"SELECT 1 FROM sync_items LIMIT 1"_s).empty())
        return {};
    QSet<QString> seen;
    Json ids = Json::array();
    for (const SyncItem& item : items)
        if (!seen.contains(item.entityId)) {
            seen.insert(item.entityId);
            ids.push_back(platform::toUtf8(item.entityId));
        }
    const platform::Rows rows = txn.rawQuery(
        u"SELECT s.rowid AS row_id, s.entity_id, s.version, s.data FROM json_each(?) AS j"
        u" CROSS JOIN sync_items s ON s.entity_id = j.value WHERE s.user_id = ?"_s,
        {Json(platform::dumpJsonUtf8(ids)), platform::jsonText(m_userId)});
    // Should an entity have more than one row, the earliest counts, as a
    // look-up by the entity index finds it first.
    QHash<QString, PendingJournalRow> pending;
    QHash<QString, qint64> rowids;
    for (const Json& row : rows) {
        const QString id = platform::readAnyText(platform::field(row, "entity_id")).value_or(QString());
        const qint64 rowid = platform::readInteger(platform::field(row, "row_id")).value_or(0);
        if (const auto known = rowids.constFind(id); known != rowids.constEnd() && *known < rowid)
            continue;
        rowids.insert(id, rowid);
        pending.insert(
            id, {platform::readInteger(platform::field(row, "version")).value_or(-1), row.value("data", Json())});
    }
    return pending;
}

bool SyncManagerDownlink::writesOneStatement(const SyncItem& item)
{
    // Every applier writes a created or updated row by one replacing insert,
    // and a deletion by one update, except a task's, which takes its review
    // logs along.
    if (item.operation != sync_operation::remove)
        return true;
    const TableRules* rules = rulesFor(item.entityType);
    return !rules || !rules->deletesReviewLogs;
}

QStringList SyncManagerDownlink::removeDuplicateTasks(DownloadWriter& writer, const QStringList& noteIds)
{
    QStringList removed;
    QList<ChangeRecord> deletions;
    QHash<qint64, QStringList> removedAt; // deletion time -> task ids
    for (const QString& noteId : noteIds) {
        const platform::Rows live = writer.query(
            u"SELECT id, update_time FROM user_plan_task WHERE user_id = ? AND folder_id = ? AND delete_time IS NULL"
            " ORDER BY update_time DESC, id DESC"_s,
            {platform::jsonText(m_userId), platform::jsonText(noteId)});
        if (live.size() < 2)
            continue;
        // Every device decides from the stored rows alone: the newest stays,
        // ties by id, and the others are deleted at the survivor's time, so
        // that each device writes the very same deletion whatever its clock.
        const qint64 time = platform::readInteger(platform::field(live.front(), "update_time")).value_or(0);
        for (std::size_t i = 1; i < live.size(); ++i) {
            const QString id = platform::readAnyText(platform::field(live[i], "id")).value_or(QString());
            writer.execute(u"UPDATE user_plan_task SET delete_time = ?, update_time = ? WHERE id = ? AND user_id = ?"_s,
                           {Json(static_cast<std::int64_t>(time)), Json(static_cast<std::int64_t>(time)),
                            platform::jsonText(id), platform::jsonText(m_userId)});
            removed << id;
            removedAt[time] << id;
            deletions.append({Json{{"id", platform::toUtf8(id)}}, id, sync_entity::task, sync_operation::remove});
        }
    }
    for (auto it = removedAt.cbegin(); it != removedAt.cend(); ++it)
        Fsrs7ReviewLogDao::softDeleteByTaskIds(m_userId, it.value(), it.key());
    if (!removed.isEmpty())
        ChangeCollector(m_userId, m_clock).recordChanges(deletions);
    return removed;
}

QStringList SyncManagerDownlink::notesOfCards(DownloadWriter& writer, const QStringList& cardIds) const
{
    if (cardIds.isEmpty())
        return {};
    // Read after the writes: a deletion that came with its id alone names its note in the stored row.
    const platform::Rows rows = writer.query(
        u"SELECT DISTINCT c.folder_id FROM json_each(?) AS j CROSS JOIN note_cards c ON c.id = j.value"
        u" WHERE c.user_id = ? AND c.folder_id IS NOT NULL"_s,
        {Json(platform::jsonTextList(cardIds)), platform::jsonText(m_userId)});
    QStringList notes;
    for (const Json& row : rows)
        notes << platform::readAnyText(platform::field(row, "folder_id")).value_or(QString());
    return notes;
}

namespace {

// From this many items on, a download is written with the triggers off.
constexpr qsizetype bulkApplyItems = 500;

struct BulkRows
{
    QStringList folders;
    QStringList tasks;
};

// The folders and task rows a large download writes: each item writes the
// row of its own id and no other. An item without an id names its row in its
// data alone, and then the download goes row by row.
std::optional<BulkRows> bulkRowsOf(const QList<SyncItem>& items)
{
    if (items.size() < bulkApplyItems)
        return std::nullopt;
    BulkRows rows;
    for (const SyncItem& item : items) {
        QStringList* ids = item.entityType == sync_entity::folder ? &rows.folders
            : item.entityType == sync_entity::task                ? &rows.tasks
                                                                  : nullptr;
        if (!ids)
            continue;
        if (item.entityId.isEmpty())
            return std::nullopt;
        ids->append(item.entityId);
    }
    rows.folders.removeDuplicates();
    rows.tasks.removeDuplicates();
    return rows;
}

} // namespace

DownloadReport SyncManagerDownlink::processServerData(const QList<SyncItem>& items,
                                                      const QList<JournalMark>& overwritable)
{
    DownloadReport report;
    if (items.isEmpty())
        return report;
    QHash<QString, qint64> overwritableVersions;
    for (const JournalMark& mark : overwritable)
        overwritableVersions.insert(mark.entityId, mark.version);

    bool profilesChanged = false;
    DatabaseService::transaction([&](platform::Transaction& txn) {
        DownloadWriter writer(txn, m_clock);
        QStringList taskNotes;
        QStringList folderRows; // written by the download: their paths and those below are checked
        QStringList cardRows;
        const QHash<QString, PendingJournalRow> pendingRows = pendingRowsOf(txn, items);
        const auto applyAll = [&](platform::Transaction&) {
            for (const SyncItem& item : items) {
                const auto pending = pendingRows.constFind(item.entityId);
                // A pending path repair is no edit: the row takes the download and is mended again.
                const bool repairOnly = pending != pendingRows.constEnd() && item.entityType == sync_entity::folder
                    && isPathRepair(pending->data);
                const bool replacesLocal = pending != pendingRows.constEnd() && !repairOnly;
                if (replacesLocal) {
                    const auto allowed = overwritableVersions.constFind(item.entityId);
                    if (allowed == overwritableVersions.constEnd() || *allowed != pending->version) {
                        ++report.keptLocal; // the pending change goes up first; the service decides
                        continue;
                    }
                }
                if (item.entityType == sync_entity::schedulerConfig)
                    profilesChanged = true; // dropping the cache once too often costs one read
                try {
                    // A failing item leaves nothing half written: one statement
                    // SQLite undoes alone, more behind a savepoint. A savepoint per
                    // item copied every page the item touched into the sub-journal,
                    // which spilled to a file and cost a write call per page.
                    const bool applied = writesOneStatement(item)
                        ? applyItem(writer, item, &taskNotes)
                        : txn.database().transaction(
                            [&](platform::Transaction&) { return applyItem(writer, item, &taskNotes); });
                    if (!applied) {
                        ++report.ignored;
                        continue;
                    }
                    ++report.applied;
                    if (repairOnly)
                        report.replacedPathRepairs << item.entityId;
                    if (replacesLocal)
                        report.replacedLocal << item.entityId;
                    if (item.entityType == sync_entity::folder) {
                        report.notes << item.entityId;
                        if (item.operation != sync_operation::remove)
                            folderRows << item.entityId;
                    } else if (item.entityType == sync_entity::card) {
                        cardRows << item.entityId;
                    }
                } catch (const std::exception& e) {
                    ++report.failed;
                    const QString error = QString::fromUtf8(e.what());
                    report.failedItems.append({item, error});
                    AppLogger::e(u"[SyncManagerDownlink] 同步数据写入失败，已跳过: "_s + describe(item), error);
                }
            }
        };
        // A trigger per written row cost as much as the row; a large download
        // is written with the triggers off and its derived tables brought up
        // to date around it, in a few set-based statements.
        if (const std::optional<BulkRows> bulk = bulkRowsOf(items)) {
            rewriteFolderRows(txn, bulk->folders, m_userId, {},
                              [&](platform::Transaction& inner) { rewriteTaskRows(inner, bulk->tasks, applyAll); });
        } else {
            applyAll(txn);
        }
        report.notes << notesOfCards(writer, cardRows);
        report.notes.removeDuplicates();
        folderRows.removeDuplicates();
        report.repairedJournal = repairFolderPaths(writer, m_userId, folderRows).journal;
        taskNotes.removeDuplicates();
        report.removedDuplicateTasks = removeDuplicateTasks(writer, taskNotes);
    });
    if (profilesChanged)
        Fsrs7ParamResolver::instance().invalidate(m_userId);
    return report;
}

void SyncManagerDownlink::applyAlone(const SyncItem& item, const QString& entityType)
{
    SyncItem typed = item;
    typed.entityType = entityType;
    DatabaseService::transaction([&](platform::Transaction& txn) {
        DownloadWriter writer(txn, m_clock);
        applyStudyItem(writer, typed);
    });
}

void SyncManagerDownlink::processFolderItem(const SyncItem& item)
{
    applyAlone(item, sync_entity::folder);
}
void SyncManagerDownlink::processPlanItem(const SyncItem& item)
{
    applyAlone(item, sync_entity::plan);
}
void SyncManagerDownlink::processTaskItem(const SyncItem& item)
{
    applyAlone(item, sync_entity::task);
}
void SyncManagerDownlink::processCardItem(const SyncItem& item)
{
    applyAlone(item, sync_entity::card);
}

} // namespace bw

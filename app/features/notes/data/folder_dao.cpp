#include "app/features/notes/data/folder_dao.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QDebug>
#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/database/folder_membership.h"
#include "app/core/database/task_due_days.h"
#include "app/enum/content_type.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/review/domain/algorithm_type.h"
#include "platform/core/time_units.h"
#include "platform/sqlite/sql_lists.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;
using platform::SqlArgs;

namespace {

const QString foldersTable = u"folders"_s;
const QString tasksTable = u"user_plan_task"_s;
const QString cardsTable = u"note_cards"_s;

// Room beside an id list for the user id and the values a statement sets.
constexpr qsizetype reservedParameters = 8;

Json text(const QString& value)
{
    return Json(platform::toUtf8(value));
}

// The live rows of one kind whose ancestors list holds f's id, kept by the
// folder membership triggers.
QString liveCountSql(int type)
{
    return u"IFNULL((SELECT c.amount FROM folder_live_counts c WHERE c.user_id = ? AND c.ancestor_id = f.id"
           u" AND c.type = %1), 0)"_s.arg(type);
}

const QString noteCountSql = liveCountSql(index(ContentType::note));
const QString folderCountSql = liveCountSql(index(ContentType::folder));

// A row that cannot be read is left out of a list, so one bad row (stored
// by an older version) does not take the whole list, and every screen on
// it, down with it.
QList<Folder> readFolders(const platform::Rows& rows)
{
    QList<Folder> out;
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const Json& row : rows) {
        try {
            out.append(FolderDao::buildFolderFromRow(row));
        } catch (const platform::JsonReadError& e) {
            qWarning().noquote() << "[FolderDao] 跳过无法读取的文件夹:" << e.message();
        }
    }
    return out;
}

qint64 integerOr(const Json& row, std::string_view key, qint64 fallback)
{
    return platform::readInteger(platform::field(row, key)).value_or(fallback);
}

QString requiredText(const Json& row, std::string_view key)
{
    const std::optional<QString> value = platform::readText(platform::field(row, key));
    if (!value)
        throw platform::JsonReadError(key);
    return *value;
}

// The spelling this build writes, ["a","b"] in printable ASCII without escapes,
// is split as it stands: the general parser costs more than the rest of a row.
std::optional<QStringList> splitPlainList(std::string_view text)
{
    if (text == "[]")
        return QStringList();
    if (text.size() < 4 || !text.starts_with("[\"") || !text.ends_with("\"]"))
        return std::nullopt;
    const std::string_view inner = text.substr(2, text.size() - 4);
    for (const char c : inner)
        if (c < 0x20 || c > 0x7e || c == '\\')
            return std::nullopt;
    QStringList ids;
    for (std::size_t start = 0;;) {
        const std::size_t end = inner.find('"', start);
        if (end == std::string_view::npos) {
            ids.append(QString::fromLatin1(inner.substr(start)));
            return ids;
        }
        if (inner.substr(end, 3) != "\",\"")
            return std::nullopt;
        ids.append(QString::fromLatin1(inner.substr(start, end - start)));
        start = end + 3;
    }
}

// A JSON list of ids in a text; none for an empty text.
std::optional<QStringList> parseIdList(const std::string& text, std::string_view key)
{
    if (text.empty())
        return std::nullopt;
    if (std::optional<QStringList> plain = splitPlainList(text))
        return plain;
    const std::optional<Json> list = platform::parseJson(text);
    if (!list || !list->is_array())
        throw platform::JsonReadError(key);
    QStringList ids;
    for (const Json& element : *list)
        ids.append(platform::textOf(element));
    return ids;
}

std::optional<QStringList> parseAncestors(const platform::Field& f)
{
    if (!f.isPresent() || !f.value->is_string())
        return std::nullopt;
    return parseIdList(f.value->get_ref<const std::string&>(), f.key);
}

// Soft-deletes the live rows of `table` whose `column` is one of `ids`; returns
// their ids, in the order of their rows.
QStringList softDeleteWhereIn(platform::Transaction& txn, const QString& table, const QString& column,
                              const QString& userId, const IdList& ids, qint64 deleteTime)
{
    // By id the primary key finds the rows; a plain user test would pull the
    // planner onto the per-user index and walk every row the user has.
    const QString userTest = column == u"id"_s ? u"+user_id = ?"_s : u"user_id = ?"_s;
    // The matches come back as one row of two lists, not a row each, and the
    // update finds them again by row id.
    const platform::Rows found = txn.rawQuery(
        u"SELECT json_group_array(CAST(id AS TEXT)) AS ids, json_group_array(rowid) AS row_ids FROM"
        u" (SELECT rowid, id FROM \"%1\" WHERE %2 AND %3 IN (SELECT value FROM json_each(?))"
        u" AND delete_time IS NULL ORDER BY +rowid)"_s.arg(table, userTest, column),
        {text(userId), ids.text});
    const platform::Field rowIds = platform::field(found.at(0), "row_ids");
    if (!rowIds.isPresent() || !rowIds.value->is_string() || rowIds.value->get_ref<const std::string&>() == "[]")
        return {};
    txn.execute(u"UPDATE \"%1\" SET delete_time = ? WHERE rowid IN (SELECT value FROM json_each(?))"_s.arg(table),
                {static_cast<std::int64_t>(deleteTime), *rowIds.value});
    const platform::Field foundIds = platform::field(found.at(0), "ids");
    if (!foundIds.isPresent() || !foundIds.value->is_string())
        throw platform::JsonReadError(foundIds.key);
    return parseIdList(foundIds.value->get_ref<const std::string&>(), foundIds.key).value_or(QStringList());
}

QStringList softDeleteWhereIn(const QString& table, const QString& column, const QString& userId, const IdList& ids,
                              qint64 deleteTime)
{
    if (ids.ids.isEmpty())
        return {};
    // Writing from the start: the read of the matches comes first, and a write
    // of another connection after it would fail the update.
    return DatabaseService::database().transaction(
        [&](platform::Transaction& txn) { return softDeleteWhereIn(txn, table, column, userId, ids, deleteTime); },
        platform::TransactionBehavior::immediate);
}

QStringList liveIdsWhereIn(const QString& table, const QString& userId, const QStringList& noteIds)
{
    QStringList ids;
    platform::forEachChunk(noteIds, reservedParameters, [&](const QStringList& chunk) {
        const platform::Rows rows = DatabaseService::query(
            table,
            {.columns = {u"id"_s},
             .where = u"user_id = ? AND folder_id IN (%1) AND delete_time IS NULL"_s.arg(
                 platform::sqlPlaceholders(chunk.size())),
             .whereArgs = platform::textArgs(chunk, {text(userId)})});
        for (const Json& row : rows)
            ids.append(platform::readAnyText(platform::field(row, "id")).value_or(QString()));
    });
    return ids;
}

} // namespace

Folder FolderDao::buildFolderFromRow(const Json& row)
{
    platform::requireObject(row);
    Folder f;
    f.id = requiredText(row, "id");
    f.userId = platform::readText(platform::field(row, "user_id"));
    f.parentId = platform::readText(platform::field(row, "parent_id"));
    f.folderName = requiredText(row, "folder_name");
    f.describe = platform::readText(platform::field(row, "describe"));
    f.level = integerOr(row, "level", 1);
    f.type = readContentType(platform::field(row, "type"));
    f.noteType = noteTypeFromWire(platform::field(row, "note_type"));
    f.ancestors = parseAncestors(platform::field(row, "ancestors"));
    f.noteAmount = integerOr(row, "note_amount", 0);
    f.childFolderAmount = integerOr(row, "child_folder_amount", 0);
    f.version = integerOr(row, "version", 1);
    f.createTime = platform::readInteger(platform::field(row, "create_time"));
    f.updateTime = platform::readInteger(platform::field(row, "update_time"));
    f.deleteTime = platform::readInteger(platform::field(row, "delete_time"));
    return f;
}

namespace {

// The browser rows of `folders f` that `where` picks (its values after the
// user ids this text binds). One note has at most one live task; should a
// second one appear (a sync race), the note is still listed once, with its
// latest task.
QString childRowsSql(const QString& where)
{
    return u"SELECT f.id, f.parent_id, f.type, f.note_type, f.ancestors, f.create_time, f.update_time,"
           u" f.folder_name AS title, "_s
        + noteCountSql + u" AS note_amount, "_s + folderCountSql + uR"( AS child_folder_amount,
 t.id AS task_id, t.plan_id, t.current_stage, t.last_review_time, t.next_review_time, t.algorithm_type,
 t.stability, t.stability_fast, t.difficulty, t.review_count, t.lapse_count, p.plan_name, p.stages
FROM folders f
LEFT JOIN user_plan_task t ON t.id = (SELECT t2.id FROM user_plan_task t2
  WHERE t2.folder_id = f.id AND t2.delete_time IS NULL AND t2.user_id = ?
  ORDER BY t2.update_time DESC, t2.id LIMIT 1)
LEFT JOIN plans p ON t.plan_id = p.id
WHERE )"_s
        + where;
}

QList<FolderPlanTaskVo> readChildRows(const QString& userId, const QString& where, SqlArgs whereArgs)
{
    SqlArgs args{text(userId), text(userId), text(userId)};
    args.insert(args.end(), whereArgs.begin(), whereArgs.end());
    const platform::Rows rows = DatabaseService::rawQuery(childRowsSql(where), args);
    QList<FolderPlanTaskVo> out;
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const Json& row : rows) {
        FolderPlanTaskVo vo = FolderPlanTaskVo::fromRow(row);
        // The weights its grading resolves for the note, as the pending list has them.
        if (vo.taskId && vo.id && isAlgorithm(vo.algorithmType, AlgorithmType::fsrs7))
            vo.fsrs7Weights = Fsrs7ParamResolver::instance().resolveWeights(userId, *vo.id);
        out.append(std::move(vo));
    }
    return out;
}

// The live rows of one parent ("" = top level) of `folders f`, with its values.
std::pair<QString, SqlArgs> childrenOf(const QString& userId, const QString& parentId)
{
    if (parentId.isEmpty()) {
        // Two lookups of the parent index; as one OR the planner, without
        // statistics, walks every row of the user instead.
        return {u"f.rowid IN (SELECT rowid FROM folders WHERE user_id = ? AND parent_id IS NULL"
                u" UNION ALL SELECT rowid FROM folders WHERE user_id = ? AND parent_id = '')"
                u" AND f.delete_time IS NULL AND f.user_id = ?"_s,
                {text(userId), text(userId), text(userId)}};
    }
    return {u"f.parent_id = ? AND f.delete_time IS NULL AND f.user_id = ?"_s, {text(parentId), text(userId)}};
}

// The rows of a folder by the bytes of their ids, to their positions. Kept
// small: each look-up of a task's note is a miss of the processor's caches.
class RowsById
{
public:
    void add(std::string_view id)
    {
        m_bytes.append(id);
        m_ends.push_back(quint32(m_bytes.size()));
    }

    // After the last add.
    void index()
    {
        size_t size = 16;
        while (size < 2 * m_ends.size())
            size *= 2;
        m_slots.assign(size, -1);
        for (size_t i = 0; i < m_ends.size(); ++i) {
            size_t slot = slotOf(idAt(i));
            while (m_slots[slot] >= 0)
                slot = nextSlot(slot);
            m_slots[slot] = qint32(i);
        }
    }

    // -1: none.
    [[nodiscard]] qsizetype find(std::string_view id) const
    {
        for (size_t slot = slotOf(id); m_slots[slot] >= 0; slot = nextSlot(slot)) {
            if (idAt(size_t(m_slots[slot])) == id)
                return m_slots[slot];
        }
        return -1;
    }

private:
    [[nodiscard]] size_t slotOf(std::string_view id) const
    {
        return std::hash<std::string_view>{}(id) & (m_slots.size() - 1);
    }
    [[nodiscard]] size_t nextSlot(size_t slot) const { return (slot + 1) & (m_slots.size() - 1); }

    [[nodiscard]] std::string_view idAt(size_t i) const
    {
        const size_t begin = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_bytes).substr(begin, m_ends[i] - begin);
    }

    std::string m_bytes;
    std::vector<quint32> m_ends;
    std::vector<qint32> m_slots;
};

std::optional<qint64> integerColumn(const platform::RowView& row, int column, std::string_view key)
{
    if (row.isInteger(column))
        return row.integer(column);
    if (row.isNull(column))
        return std::nullopt;
    const Json value = row.value(column);
    return platform::readInteger({key, &value});
}

// Columns 0 to 3: id, type, create_time, update_time.
FolderChildKey keyOfRow(const platform::RowView& row)
{
    if (!row.isText(0))
        throw platform::JsonReadError("id");
    FolderChildKey key;
    key.id = platform::fromUtf8(row.text(0));
    if (row.isInteger(1)) {
        key.type = row.integer(1) == index(ContentType::note) ? ContentType::note : ContentType::folder;
    } else {
        const Json type = row.value(1);
        key.type = readContentType({"type", &type});
    }
    key.createTime = integerColumn(row, 2, "create_time");
    key.updateTime = integerColumn(row, 3, "update_time");
    return key;
}

// From column `at` on: last_review_time, next_review_time, plan_id.
void readTaskOfKey(const platform::RowView& row, int at, FolderChildKey& key)
{
    key.lastReviewTime = integerColumn(row, at, "last_review_time");
    key.nextReviewTime = integerColumn(row, at + 1, "next_review_time");
    key.hasPlan = !row.isNull(at + 2);
}

// A note's task as the browser shows it: its latest live one.
QString keptTaskOf(const QString& row)
{
    return u"(SELECT t2.id FROM user_plan_task t2 WHERE t2.folder_id = %1.id AND t2.delete_time IS NULL"
           u" AND t2.user_id = ? ORDER BY t2.update_time DESC, t2.id LIMIT 1)"_s.arg(row);
}

const QString keptTaskSql = keptTaskOf(u"f"_s);

// As readContentType reads the type.
const QString isNoteSql = u"IFNULL(f.type = 1 OR f.type = 'note', 0)"_s;

} // namespace

QList<FolderPlanTaskVo> FolderDao::getChildrenWithPlanTask(const QString& userId, const QString& parentId)
{
    const auto [where, args] = childrenOf(userId, parentId);
    return readChildRows(userId, where + u" ORDER BY f.create_time DESC, f.id"_s, args);
}

namespace {

// The folder's index is walked backwards, so no sort: the ids of equal
// creation times come last first, and are turned here.
void turnEqualCreationTimes(QList<FolderChildKey>& keys)
{
    for (auto run = keys.begin(); run != keys.end();) {
        const auto end = std::find_if(run, keys.end(),
                                      [&](const FolderChildKey& k) { return k.createTime != run->createTime; });
        std::reverse(run, end);
        run = end;
    }
}

// Of a second live task of a note (a sync race) the latest is kept, as the
// browser rows keep it: whether a task read after the one kept replaces it.
class KeptTask
{
public:
    bool replacedBy(qsizetype row, std::optional<qint64> update, std::string_view task)
    {
        if (row == m_row && (update < m_update || (update == m_update && task >= m_task)))
            return false;
        m_row = row;
        m_update = update;
        m_task = task;
        return true;
    }

private:
    qsizetype m_row = -1;
    std::optional<qint64> m_update;
    std::string m_task;
};

// The rows with a seek into the task index for each: both sides read from
// their indexes alone, a note's tasks together.
QList<FolderChildKey> childKeysBySeeks(const QString& userId, const QString& where, const SqlArgs& whereArgs)
{
    SqlArgs args{text(userId)};
    args.insert(args.end(), whereArgs.begin(), whereArgs.end());
    QList<FolderChildKey> out;
    std::string previousId;
    KeptTask kept;
    DatabaseService::database().forEachRow(
        u"SELECT f.id, f.type, f.create_time, f.update_time, t.last_review_time, t.next_review_time, t.plan_id,"
        u" t.id, t.update_time FROM folders f LEFT JOIN user_plan_task t ON t.user_id = ? AND t.folder_id = f.id"
        u" AND t.delete_time IS NULL WHERE "_s
            + where + u" ORDER BY f.create_time DESC, f.id DESC"_s,
        args, [&](const platform::RowView& row) {
            if (!row.isText(0))
                throw platform::JsonReadError("id");
            if (out.isEmpty() || row.text(0) != previousId) {
                previousId = row.text(0);
                out.append(keyOfRow(row));
            }
            const std::string_view task = row.isText(7) ? row.text(7) : std::string_view();
            if (kept.replacedBy(out.size() - 1, integerColumn(row, 8, "update_time"), task))
                readTaskOfKey(row, 4, out.back());
        });
    turnEqualCreationTimes(out);
    return out;
}

// The rows, then all of the user's live tasks read in turn and matched to
// them by id.
QList<FolderChildKey> childKeysByScan(const QString& userId, const QString& where, const SqlArgs& whereArgs,
                                      qsizetype rows)
{
    QList<FolderChildKey> out;
    out.reserve(rows);
    RowsById byId;
    DatabaseService::database().forEachRow(u"SELECT f.id, f.type, f.create_time, f.update_time FROM folders f WHERE "_s
                                               + where + u" ORDER BY f.create_time DESC, f.id DESC"_s,
                                           whereArgs, [&](const platform::RowView& row) {
                                               out.append(keyOfRow(row));
                                               byId.add(row.text(0));
                                           });
    byId.index();
    KeptTask kept;
    DatabaseService::database().forEachRow(
        u"SELECT t.folder_id, t.update_time, t.id, t.last_review_time, t.next_review_time, t.plan_id"
        u" FROM user_plan_task t WHERE t.user_id = ? AND t.delete_time IS NULL ORDER BY t.folder_id"_s,
        {text(userId)}, [&](const platform::RowView& row) {
            const qsizetype at = row.isText(0) ? byId.find(row.text(0)) : -1;
            if (at < 0)
                return;
            const std::string_view task = row.isText(2) ? row.text(2) : std::string_view();
            if (kept.replacedBy(at, integerColumn(row, 1, "update_time"), task))
                readTaskOfKey(row, 3, out[at]);
        });
    turnEqualCreationTimes(out);
    return out;
}

} // namespace

QList<FolderChildKey> FolderDao::getChildKeys(const QString& userId, const QString& parentId, TaskRead taskRead)
{
    const auto [where, whereArgs] = childrenOf(userId, parentId);
    qsizetype rows = 0;
    if (taskRead == TaskRead::chosen) {
        // A seek into the task index costs about what reading a few of its
        // entries in turn does: when the folder holds a large share of the
        // user's tasks, all of them are read instead.
        const platform::Rows counted = DatabaseService::rawQuery(
            u"SELECT (SELECT count(*) FROM folders f WHERE "_s + where
                + u") AS n, (SELECT IFNULL(SUM(task_count), 0) FROM "_s + QString::fromLatin1(taskDueDaysTable)
                + u" WHERE user_id = ?) AS tasks"_s,
            [&] {
                SqlArgs args = whereArgs;
                args.push_back(text(userId));
                return args;
            }());
        rows = counted.empty() ? 0 : integerOr(counted.front(), "n", 0);
        const qint64 userTasks = counted.empty() ? 0 : integerOr(counted.front(), "tasks", 0);
        taskRead = rows > 0 && userTasks <= tasksScannedPerRow * rows ? TaskRead::allOfUser : TaskRead::perRow;
    }
    return taskRead == TaskRead::allOfUser ? childKeysByScan(userId, where, whereArgs, rows)
                                           : childKeysBySeeks(userId, where, whereArgs);
}

namespace {

// The first `notes` of a folder's notes by next review (the folder's order
// among equal ones), found by walking the user's next reviews in their order
// until they are known, at most reviewsWalked of them; false when they are
// not (fewer of them are due at all, or they are due after the walk).
bool firstByNextReview(const QString& userId, const QString& where, const SqlArgs& whereArgs, qsizetype notes,
                       QList<FolderChildKey>& out)
{
    struct Found
    {
        qint64 next;
        std::string id; // as the folder's order compares them
        FolderChildKey key;
    };
    std::vector<Found> found;
    qsizetype walked = 0;
    bool known = false;
    SqlArgs args{text(userId)};
    args.insert(args.end(), whereArgs.begin(), whereArgs.end());
    args.push_back(text(userId));
    // A review is one of the folder's notes' when the note is in the folder
    // and the review is of its own task, the latest.
    DatabaseService::database().forEachRowWhile(
        u"SELECT f.id, f.type, f.create_time, f.update_time, w.last_review_time, w.next_review_time, w.plan_id,"
        u" CASE WHEN f.id IS NULL THEN 0 ELSE w.id = "_s
            + keptTaskSql + u" END FROM user_plan_task w LEFT JOIN folders f ON f.id = w.folder_id AND "_s + where
            + u" AND "_s + isNoteSql
            + u" WHERE w.user_id = ? AND w.delete_time IS NULL AND w.next_review_time IS NOT NULL"
              u" ORDER BY w.next_review_time"_s,
        args, [&](const platform::RowView& row) {
            const qint64 next = integerColumn(row, 5, "next_review_time").value_or(0);
            // Every review due up to the last one wanted is walked.
            if (qsizetype(found.size()) >= notes && next > found[size_t(notes) - 1].next) {
                known = true;
                return false;
            }
            if (++walked > FolderDao::reviewsWalked)
                return false;
            if (row.isInteger(7) && row.integer(7) != 0) {
                FolderChildKey key = keyOfRow(row);
                readTaskOfKey(row, 4, key);
                found.push_back({next, std::string(row.text(0)), std::move(key)});
            }
            return true;
        });
    if (!known && (walked > FolderDao::reviewsWalked || qsizetype(found.size()) < notes))
        return false;
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.next != b.next)
            return a.next < b.next;
        if (a.key.createTime != b.key.createTime)
            return a.key.createTime > b.key.createTime; // none last
        return a.id < b.id;
    });
    for (qsizetype i = 0; i < notes; ++i)
        out.append(std::move(found[size_t(i)].key));
    return true;
}

} // namespace

std::optional<FolderHead> FolderDao::getFirstChildKeys(const QString& userId, const QString& parentId,
                                                       bool byReviewTime, qsizetype count, qint64 startOfToday,
                                                       qsizetype fromRows)
{
    const auto [where, whereArgs] = childrenOf(userId, parentId);
    const platform::Rows sizes = DatabaseService::rawQuery(
        u"SELECT count(*) AS total, count(*) - count(CASE WHEN "_s + isNoteSql
            + u" THEN 1 END) AS folders FROM folders f WHERE "_s + where,
        whereArgs);
    FolderHead head;
    head.total = sizes.empty() ? 0 : integerOr(sizes.front(), "total", 0);
    const qsizetype folders = sizes.empty() ? 0 : integerOr(sizes.front(), "folders", 0);
    // The folders come first, all of them: only a start of notes after them is read here.
    if (head.total <= count || head.total < fromRows || folders >= count)
        return std::nullopt;
    const qsizetype notes = count - folders;
    const auto readKeys = [&](const QString& sql, const SqlArgs& args) {
        DatabaseService::database().forEachRow(sql, args, [&](const platform::RowView& row) {
            FolderChildKey key = keyOfRow(row);
            readTaskOfKey(row, 4, key);
            head.first.append(std::move(key));
        });
    };
    // The rows `pick` takes in their order (of the rows named %1), with their
    // tasks: the task of only those picked, after the order is decided.
    const auto readRows = [&](const QString& pick, const QString& order, qsizetype limit) {
        SqlArgs args = whereArgs;
        args.push_back(limit);
        args.push_back(text(userId));
        readKeys(u"SELECT picked.id, picked.type, picked.create_time, picked.update_time, t.last_review_time,"
                 u" t.next_review_time, t.plan_id FROM (SELECT f.id, f.type, f.create_time, f.update_time"
                 u" FROM folders f WHERE "_s
                     + where + u" AND "_s + pick + u" ORDER BY "_s + order.arg(u"f"_s) + u" LIMIT ?) picked"_s
                     + u" LEFT JOIN user_plan_task t ON t.id = "_s + keptTaskOf(u"picked"_s) + u" ORDER BY "_s
                     + order.arg(u"picked"_s),
                 args);
    };
    const QString folderOrder = u"%1.create_time DESC, %1.id"_s;
    if (folders > 0)
        readRows(u"NOT "_s + isNoteSql, folderOrder, folders);
    if (!byReviewTime) {
        // Both times are stored for every row: the update time alone decides.
        readRows(isNoteSql, u"%1.update_time DESC, "_s + folderOrder, notes);
    } else if (!firstByNextReview(userId, where, whereArgs, notes, head.first)) {
        return std::nullopt;
    }
    SqlArgs dueArgs{text(userId), startOfToday, startOfToday + platform::dayMs};
    dueArgs.insert(dueArgs.end(), whereArgs.begin(), whereArgs.end());
    dueArgs.push_back(text(userId));
    const platform::Rows due = DatabaseService::rawQuery(
        u"SELECT count(*) AS n FROM user_plan_task w CROSS JOIN folders f ON f.id = w.folder_id"
        u" WHERE w.user_id = ? AND w.delete_time IS NULL AND w.next_review_time >= ? AND w.next_review_time < ?"
        u" AND "_s
            + where + u" AND "_s + isNoteSql + u" AND w.id = "_s + keptTaskSql,
        dueArgs);
    head.dueToday = due.empty() ? 0 : integerOr(due.front(), "n", 0);
    return head;
}

QList<FolderPlanTaskVo> FolderDao::getChildrenByIds(const QString& userId, const QStringList& ids)
{
    if (ids.isEmpty())
        return {};
    // By id the primary key finds the rows, not the per-user index.
    return readChildRows(userId,
                         u"f.id IN (SELECT value FROM json_each(?)) AND f.delete_time IS NULL AND +f.user_id = ?"_s,
                         {platform::jsonTextList(ids), text(userId)});
}

std::optional<Folder> FolderDao::getFolderById(const QString& userId, const QString& id)
{
    const platform::Rows rows = DatabaseService::rawQuery(
        u"SELECT f.*, "_s + noteCountSql + u" AS note_amount, "_s + folderCountSql
            + u" AS child_folder_amount FROM folders f WHERE f.id = ? AND f.delete_time IS NULL AND f.user_id = ?"_s,
        {text(userId), text(userId), text(id), text(userId)});
    if (rows.empty())
        return std::nullopt;
    return buildFolderFromRow(rows.front());
}

bool FolderDao::isDeleted(const QString& userId, const QString& id)
{
    return !DatabaseService::rawQuery(
                u"SELECT 1 FROM folders WHERE id = ? AND user_id = ? AND delete_time IS NOT NULL LIMIT 1"_s,
                {text(id), text(userId)})
                .empty();
}

namespace {

// Membership needs no row of the folder itself: a deleted folder, or one whose
// row never arrived, still has its rows found by their ancestors.
QString descendantsSql(const QString& columns)
{
    return u"SELECT "_s + columns
        + u" FROM folder_ancestry a JOIN folders d ON d.id = a.folder_id"
          u" WHERE a.ancestor_id = ? AND a.user_id = ? AND a.is_live = 1 AND d.user_id = ? AND d.delete_time IS NULL"
          u" ORDER BY d.ancestors, d.rowid"_s;
}

SqlArgs descendantArgs(const QString& userId, const QString& folderId)
{
    return {text(folderId), text(userId), text(userId)};
}

platform::Rows descendantRows(const QString& userId, const QString& folderId, const QString& columns)
{
    return DatabaseService::rawQuery(descendantsSql(columns), descendantArgs(userId, folderId));
}

} // namespace

QList<Folder> FolderDao::getDescendantFolders(const QString& userId, const QString& folderId)
{
    return readFolders(descendantRows(userId, folderId, u"d.*"_s));
}

QList<FolderPath> FolderDao::getDescendantPaths(const QString& userId, const QString& folderId)
{
    QList<FolderPath> out;
    // Read in place: built as JSON, each row cost about as much as the search that finds it.
    DatabaseService::database().forEachRow(descendantsSql(u"d.id, d.ancestors, d.type, d.rowid, d.update_time,"
                                                          u" (SELECT s.update_time FROM sync_items s"
                                                          u" WHERE s.entity_id = d.id AND s.user_id = d.user_id"
                                                          u" LIMIT 1)"_s),
                                           descendantArgs(userId, folderId), [&](const platform::RowView& row) {
                                               FolderPath path;
                                               if (!row.isText(0))
                                                   throw platform::JsonReadError("id");
                                               path.idText = row.text(0);
                                               path.id = platform::fromUtf8(path.idText);
                                               if (!row.isNull(1)) {
                                                   if (!row.isText(1))
                                                       throw platform::JsonReadError("ancestors");
                                                   path.ancestors = std::string(row.text(1));
                                               }
                                               if (row.isInteger(2)) {
                                                   path.type = row.integer(2);
                                               } else if (!row.isNull(2)) {
                                                   const Json type = row.value(2);
                                                   path.type = platform::readInteger({"type", &type});
                                               }
                                               path.rowid = row.integer(3);
                                               if (row.isInteger(4))
                                                   path.updateTime = row.integer(4);
                                               if (row.isInteger(5))
                                                   path.pendingTime = row.integer(5);
                                               out.append(std::move(path));
                                           });
    return out;
}

std::optional<QStringList> FolderDao::parseAncestorsText(const std::string& text)
{
    return parseIdList(text, "ancestors");
}

QStringList FolderDao::getDescendantIds(const QString& userId, const QString& folderId)
{
    QStringList found;
    QHash<QString, QString> parents; // id -> parent id, empty at the top
    DatabaseService::database().forEachRow(
        descendantsSql(u"d.id, d.parent_id"_s), descendantArgs(userId, folderId), [&](const platform::RowView& row) {
            if (!row.isText(0))
                throw platform::JsonReadError("id");
            const QString id = platform::fromUtf8(row.text(0));
            found.append(id);
            parents.insert(id, row.isText(1) ? platform::fromUtf8(row.text(1)) : QString());
        });
    // Rows outside the found ones are looked up once each, deleted ones
    // included: a deleted folder between them still links the chain.
    enum class Below { yes, no, unknown };
    QHash<QString, Below> settled;
    auto parentOf = [&](const QString& id) -> std::optional<QString> {
        if (const auto it = parents.constFind(id); it != parents.constEnd())
            return *it;
        const platform::Rows rows = DatabaseService::rawQuery(
            u"SELECT parent_id FROM folders WHERE id = ? AND user_id = ? LIMIT 1"_s, {text(id), text(userId)});
        if (rows.empty())
            return std::nullopt;
        const QString parent = platform::readAnyText(platform::field(rows.front(), "parent_id")).value_or(QString());
        parents.insert(id, parent);
        return parent;
    };
    auto below = [&](const QString& start) {
        QStringList chain;
        QSet<QString> seen;
        Below answer = Below::no;
        for (QString id = start;;) {
            if (const auto it = settled.constFind(id); it != settled.constEnd()) {
                answer = *it;
                break;
            }
            if (seen.contains(id))
                break; // a cycle never reaches the folder
            seen.insert(id);
            chain.append(id);
            const std::optional<QString> parent = parentOf(id);
            if (!parent) {
                answer = Below::unknown;
                break;
            }
            if (*parent == folderId) {
                answer = Below::yes;
                break;
            }
            if (parent->isEmpty())
                break;
            id = *parent;
        }
        for (const QString& id : chain)
            settled.insert(id, answer);
        return answer;
    };
    QStringList out;
    out.reserve(found.size());
    QSet<QString> taken;
    for (const QString& id : found)
        if (below(id) != Below::no) {
            out.append(id);
            taken.insert(id);
        }
    // Rows whose chain runs through the folder while their stored path does not name it.
    DatabaseService::database().forEachRow(
        u"WITH RECURSIVE sub(id, live) AS (SELECT id, delete_time IS NULL FROM folders WHERE user_id = ?1"
        u" AND parent_id = ?2 UNION SELECT f.id, f.delete_time IS NULL FROM folders f JOIN sub"
        u" ON f.user_id = ?1 AND f.parent_id = sub.id) SELECT id FROM sub WHERE live"_s,
        {text(userId), text(folderId)}, [&](const platform::RowView& row) {
            if (!row.isText(0))
                throw platform::JsonReadError("id");
            QString id = platform::fromUtf8(row.text(0));
            if (!taken.contains(id)) {
                taken.insert(id);
                out.append(std::move(id));
            }
        });
    return out;
}

QList<Folder> FolderDao::getAllFolders(const QString& userId)
{
    return readFolders(DatabaseService::query(foldersTable,
                                              {.where = u"user_id = ? AND type = ? AND delete_time IS NULL"_s,
                                               .whereArgs = {text(userId), index(ContentType::folder)},
                                               .orderBy = u"update_time DESC"_s}));
}

QList<Folder> FolderDao::getTopLevelFolders(const QString& userId)
{
    return readFolders(
        DatabaseService::query(foldersTable,
                               {.where = u"user_id = ? AND parent_id IS NULL AND type = ? AND delete_time IS NULL"_s,
                                .whereArgs = {text(userId), index(ContentType::folder)}}));
}

QList<Folder> FolderDao::getFoldersByIds(const QString& userId, const QStringList& ids)
{
    if (userId.isEmpty() || ids.isEmpty())
        return {};
    QStringList unique;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            unique.append(id);
        }
    }
    QList<Folder> out;
    platform::forEachChunk(unique, reservedParameters, [&](const QStringList& chunk) {
        out += readFolders(
            DatabaseService::query(foldersTable,
                                   {.where = u"+user_id = ? AND id IN (%1) AND delete_time IS NULL"_s.arg(
                                        platform::sqlPlaceholders(chunk.size())),
                                    .whereArgs = platform::textArgs(chunk, {text(userId)})}));
    });
    return out;
}

void FolderDao::saveFolderToDb(const Json& row, bool isNew)
{
    if (isNew)
        DatabaseService::insert(foldersTable, row);
    else
        DatabaseService::update(foldersTable, row, u"id = ?"_s, {row.at("id")});
}

IdList::IdList(QStringList list)
    : ids(std::move(list))
    , text(platform::jsonTextList(ids))
{
}

void FolderDao::batchSoftDeleteFolders(const QString& userId, const QStringList& ids, qint64 deleteTime)
{
    if (!ids.isEmpty())
        batchSoftDeleteFolders(userId, IdList(ids), deleteTime);
}

QStringList FolderDao::batchSoftDeleteTasksByFolderIds(const QString& userId, const QStringList& noteIds,
                                                       qint64 deleteTime)
{
    return noteIds.isEmpty() ? QStringList() : batchSoftDeleteTasksByFolderIds(userId, IdList(noteIds), deleteTime);
}

QStringList FolderDao::batchSoftDeleteNoteCardsByFolderIds(const QString& userId, const QStringList& noteIds,
                                                           qint64 deleteTime)
{
    return noteIds.isEmpty() ? QStringList() : batchSoftDeleteNoteCardsByFolderIds(userId, IdList(noteIds), deleteTime);
}

void FolderDao::batchSoftDeleteFolders(const QString& userId, const IdList& ids, qint64 deleteTime)
{
    if (ids.ids.isEmpty())
        return;
    DatabaseService::transaction([&](platform::Transaction& outer) {
        softDeleteFolderRows(outer, [&](platform::Transaction& txn) {
            return softDeleteWhereIn(txn, foldersTable, u"id"_s, userId, ids, deleteTime);
        });
    });
}

QStringList FolderDao::batchSoftDeleteTasksByFolderIds(const QString& userId, const IdList& noteIds, qint64 deleteTime)
{
    return softDeleteWhereIn(tasksTable, u"folder_id"_s, userId, noteIds, deleteTime);
}

QStringList FolderDao::batchSoftDeleteNoteCardsByFolderIds(const QString& userId, const IdList& noteIds,
                                                           qint64 deleteTime)
{
    return softDeleteWhereIn(cardsTable, u"folder_id"_s, userId, noteIds, deleteTime);
}

QStringList FolderDao::getNoteCardIdsByFolderIds(const QString& userId, const QStringList& noteIds)
{
    return liveIdsWhereIn(cardsTable, userId, noteIds);
}

QStringList FolderDao::getTaskIdsByFolderIds(const QString& userId, const QStringList& noteIds)
{
    return liveIdsWhereIn(tasksTable, userId, noteIds);
}

void FolderDao::batchUpdateFolderPath(const QString& userId, const std::vector<Json>& updates,
                                      const QList<AncestryShift>& shifts)
{
    QSet<QString> shifted;
    for (const AncestryShift& shift : shifts)
        for (const auto& row : shift.rows)
            shifted.insert(row.first);
    PathWrites writes;
    writes.rebuilt.reserve(static_cast<qsizetype>(updates.size()) - shifted.size());
    std::unordered_map<std::string, std::size_t> groupOf;
    for (const Json& u : updates) {
        const std::string& id = u.at("id").get_ref<const std::string&>();
        if (QString rowId = platform::fromUtf8(id); !shifted.contains(rowId))
            writes.rebuilt.append(std::move(rowId));
        const std::string& ancestors = u.at("ancestors").get_ref<const std::string&>();
        const qint64 level = u.at("level").get<std::int64_t>();
        const qint64 time = u.at("update_time").get<std::int64_t>();
        if (const auto parent = u.find("parentId"); parent != u.end()) {
            writes.moved.push_back(
                {id, parent->is_null() ? std::nullopt : std::optional(parent->get_ref<const std::string&>()), ancestors,
                 level, time});
            continue;
        }
        const std::string key = Json::array({ancestors, level, time}).dump();
        const auto [group, added] = groupOf.try_emplace(key, writes.below.size());
        if (added)
            writes.below.push_back({ancestors, level, time, {}, {}});
        writes.below[group->second].ids.push_back(id);
    }
    batchUpdateFolderPath(userId, writes, shifts);
}

namespace {

// Ids of printable ASCII without quotes or backslashes as they stand, the
// others through the serializer: a large move binds ten thousand.
std::string idListText(const std::vector<std::string>& ids)
{
    std::string out = "[";
    for (const std::string& id : ids) {
        for (const char c : id)
            if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
                return platform::dumpJsonUtf8(Json(ids));
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += id;
        out += '"';
    }
    out += ']';
    return out;
}

std::string rowidListText(const std::vector<qint64>& rowids)
{
    std::string out = "[";
    for (const qint64 rowid : rowids) {
        if (out.size() > 1)
            out += ',';
        out += std::to_string(rowid);
    }
    out += ']';
    return out;
}

} // namespace

void FolderDao::batchUpdateFolderPath(const QString& userId, const PathWrites& writes,
                                      const QList<AncestryShift>& shifts)
{
    if (writes.moved.empty() && writes.below.empty())
        return;
    // The moved items in one statement, their rows bound as one JSON list: a
    // statement per row costs several times the row it writes. Only they have
    // their parent (and its index entry) rewritten. The rows below them take
    // one statement per path, level and time, with their ids alone.
    Json moved = Json::array();
    for (const PathWrites::Moved& m : writes.moved)
        moved.push_back(Json::array({m.id, m.parentId ? Json(*m.parentId) : Json(nullptr), m.ancestors,
                                     static_cast<std::int64_t>(m.level), static_cast<std::int64_t>(m.updateTime)}));
    DatabaseService::transaction([&](platform::Transaction& outer) {
        rewriteFolderRows(outer, writes.rebuilt, userId, shifts, [&](platform::Transaction& txn) {
            // "+": by the user the planner, without statistics, would walk every row the user has.
            if (!moved.empty())
                txn.execute(u"UPDATE folders SET parent_id = j.value ->> 1, ancestors = j.value ->> 2,"
                            u" level = j.value ->> 3, update_time = j.value ->> 4 FROM json_each(?) AS j"
                            u" WHERE folders.id = j.value ->> 0 AND +folders.user_id = ?"_s,
                            {Json(platform::dumpJsonUtf8(moved)), text(userId)});
            for (const PathWrites::Below& g : writes.below) {
                const SqlArgs args{g.ancestors, static_cast<std::int64_t>(g.level),
                                   g.updateTime ? Json(static_cast<std::int64_t>(*g.updateTime)) : Json(nullptr),
                                   Json(g.rowids.empty() ? idListText(g.ids) : rowidListText(g.rowids)), text(userId)};
                // By rowid the table is reached without a look-up of each id in its index.
                if (g.rowids.empty())
                    txn.execute(u"UPDATE folders SET ancestors = ?, level = ?, update_time = IFNULL(?, update_time)"
                                u" WHERE id IN (SELECT value FROM json_each(?)) AND +user_id = ?"_s,
                                args);
                else
                    txn.execute(u"UPDATE folders SET ancestors = ?, level = ?, update_time = IFNULL(?, update_time)"
                                u" WHERE rowid IN (SELECT value FROM json_each(?)) AND +user_id = ?"_s,
                                args);
            }
        });
    });
}

void FolderDao::batchHardDelete(const QString& userId, const QStringList& ids)
{
    if (ids.isEmpty())
        return;
    DatabaseService::transaction([&](platform::Transaction& txn) {
        platform::forEachChunk(ids, reservedParameters, [&](const QStringList& chunk) {
            SqlArgs args = platform::textArgs(chunk);
            args.push_back(text(userId));
            txn.remove(foldersTable, u"id IN (%1) AND +user_id = ?"_s.arg(platform::sqlPlaceholders(chunk.size())),
                       args);
        });
    });
}

} // namespace bw

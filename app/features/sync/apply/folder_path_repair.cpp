#include "app/features/sync/apply/folder_path_repair.h"

#include <algorithm>
#include <deque>
#include <optional>

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include "app/features/notes/data/folder_dao.h"
#include "app/features/notes/domain/folder.h"
#include "app/core/journal/change_collector.h"
#include "platform/sqlite/sql_lists.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

struct StoredPath
{
    QStringList ancestors;
    qint64 level = 1;
};

constexpr const char* pathRepairKey = "pathRepair";

// Text that is no JSON list counts as no path: the row reader refuses it
// anyway, and a repair must not make the download fail.
std::optional<QStringList> ancestorsOf(const Json& row)
{
    const platform::Field f = platform::field(row, "ancestors");
    if (!f.isPresent() || !f.value->is_string())
        return QStringList();
    try {
        return FolderDao::parseAncestorsText(f.value->get_ref<const std::string&>()).value_or(QStringList());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

class Repair
{
public:
    Repair(DownloadWriter& writer, const QString& userId, const QStringList& downloadedIds)
        : m_writer(writer)
        , m_user(platform::jsonText(userId))
        , m_downloaded(downloadedIds.cbegin(), downloadedIds.cend())
    {
    }

    void run(const QStringList& downloadedIds)
    {
        learnDownloadedRows(downloadedIds);
        QStringList roots = downloadedIds;
        roots += breakCycles(downloadedIds);
        for (const QString& id : downloadedIds)
            settleOwnPath(id);
        std::deque<QString> below(roots.cbegin(), roots.cend());
        QSet<QString> visited;
        while (!below.empty()) {
            const QString parent = below.front();
            below.pop_front();
            if (visited.contains(parent))
                continue; // a cycle in the parent chain stops here
            visited.insert(parent);
            if (const std::optional<Known> k = known(parent); k && k->childless)
                continue;
            const std::optional<StoredPath> path = pathOf(parent);
            if (!path)
                continue;
            const StoredPath expected = childPath(parent, *path);
            const platform::Rows children = m_writer.query(
                u"SELECT id, ancestors, level, type, update_time FROM folders"
                u" WHERE user_id = ? AND parent_id = ? AND delete_time IS NULL"_s,
                {m_user, platform::jsonText(parent)});
            for (const Json& child : children) {
                const QString id = platform::readAnyText(platform::field(child, "id")).value_or(QString());
                const bool changed = rewriteIfStale(id, child, expected);
                // Unchanged rows keep their subtree as it was, unless downloaded themselves.
                if (changed && platform::readInteger(platform::field(child, "type")).value_or(0) == 0)
                    below.push_back(id);
            }
        }
    }

    // Journals the rewritten rows, each at the time it keeps.
    FolderPathRepair record(const QString& userId)
    {
        FolderPathRepair done{m_rewritten, {}};
        if (m_changes.isEmpty())
            return done;
        ChangeCollector journal(userId, [this] { return m_writer.now(); });
        const QList<JournalMark> marks = journal.recordChanges(m_changes);
        for (const JournalMark& mark : marks) {
            const Kept& kept = m_kept.value(mark.entityId);
            m_writer.execute(
                u"UPDATE sync_items SET update_time = ?, data = COALESCE(?, data) WHERE entity_id = ? AND user_id = ?"_s,
                {Json(static_cast<std::int64_t>(kept.time)), kept.data, platform::jsonText(mark.entityId), m_user});
            done.journal.append({mark.entityId, kept.version, mark.version});
        }
        return done;
    }

private:
    // Two devices that move two folders into each other each make a move
    // that is sound where it is made; together the parent chains close a
    // loop that no folder of it leaves, and nothing in it is reachable from
    // the top. Every device breaks such a loop alike, from the rows alone:
    // the folder moved last (by update time, then by id) goes back to the
    // top level. Returns the folders put back.
    QStringList breakCycles(const QStringList& downloadedIds)
    {
        QStringList broken;
        QSet<QString> settled; // rows whose chain ends, or whose loop is broken
        for (const QString& start : downloadedIds) {
            QStringList chain;
            QHash<QString, Json> rows;
            QString at = start;
            while (!settled.contains(at)) {
                if (rows.contains(at)) {
                    const QStringList loop = chain.mid(chain.indexOf(at));
                    const QString last = movedLast(loop, rows);
                    putAtTop(last, rows.value(last));
                    broken << last;
                    break;
                }
                if (const std::optional<Known> k = known(at); k && (!k->live || k->topLevel)) {
                    if (k->live)
                        chain.append(at); // the chain ends at a top-level row
                    break;
                }
                const platform::Rows found = m_writer.query(
                    u"SELECT id, parent_id, update_time FROM folders WHERE id = ? AND user_id = ?"
                    u" AND delete_time IS NULL LIMIT 1"_s,
                    {platform::jsonText(at), m_user});
                if (found.empty())
                    break;
                chain.append(at);
                rows.insert(at, found.front());
                const QString parent =
                    platform::readAnyText(platform::field(found.front(), "parent_id")).value_or(QString());
                if (parent.isEmpty())
                    break;
                at = parent;
            }
            for (const QString& id : std::as_const(chain))
                settled.insert(id);
        }
        return broken;
    }

    static QString movedLast(const QStringList& loop, const QHash<QString, Json>& rows)
    {
        QString last;
        qint64 lastTime = 0;
        for (const QString& id : loop) {
            const qint64 time = platform::readInteger(platform::field(rows.value(id), "update_time")).value_or(0);
            if (last.isEmpty() || time > lastTime || (time == lastTime && id > last)) {
                last = id;
                lastTime = time;
            }
        }
        return last;
    }

    // Journalled as the move it undoes was: the parent goes with the path.
    void putAtTop(const QString& id, const Json& row)
    {
        m_writer.execute(
            u"UPDATE folders SET parent_id = NULL, ancestors = '[]', level = 1 WHERE id = ? AND user_id = ?"_s,
            {platform::jsonText(id), m_user});
        m_rewritten.append(id);
        keepTime(id, row);
        Json data = Json::object();
        data["id"] = platform::toUtf8(id);
        data["parentId"] = nullptr;
        data["ancestors"] = "[]";
        data["level"] = 1;
        data[pathRepairKey] = true;
        m_changes.append({std::move(data), id, sync_entity::folder, sync_operation::update});
    }

    struct Kept
    {
        qint64 version = 0; // of the pending row; 0 without one
        qint64 time = 0;
        Json data; // the pending row's recorded map, as stored; null without one
    };

    static StoredPath childPath(const QString& parent, const StoredPath& parentPath)
    {
        StoredPath p;
        p.ancestors = parentPath.ancestors;
        p.ancestors.append(parent);
        p.level = p.ancestors.size() + 1;
        return p;
    }

    // The path a live row of this user holds now; none without such a row or a
    // readable path. A deleted folder's path is never brought up to date, and
    // two devices may hold it apart: rows below it keep theirs.
    std::optional<StoredPath> pathOf(const QString& id)
    {
        const platform::Rows rows = m_writer.query(
            u"SELECT ancestors, level FROM folders WHERE id = ? AND user_id = ? AND delete_time IS NULL LIMIT 1"_s,
            {platform::jsonText(id), m_user});
        if (rows.empty())
            return std::nullopt;
        const std::optional<QStringList> ancestors = ancestorsOf(rows.front());
        if (!ancestors)
            return std::nullopt;
        return StoredPath{*ancestors, ancestors->size() + 1};
    }

    // A downloaded row under a parent this device holds takes the parent's path.
    void settleOwnPath(const QString& id)
    {
        if (const std::optional<Known> k = known(id); k && (!k->live || k->topLevel))
            return;
        const platform::Rows rows = m_writer.query(
            u"SELECT f.id, f.ancestors, f.level, f.parent_id, f.update_time FROM folders f"
            u" WHERE f.id = ? AND f.user_id = ? AND f.delete_time IS NULL"
            u" AND f.parent_id IS NOT NULL AND f.parent_id <> '' LIMIT 1"_s,
            {platform::jsonText(id), m_user});
        if (rows.empty())
            return;
        const QString parent = platform::readAnyText(platform::field(rows.front(), "parent_id")).value_or(QString());
        if (parent == id)
            return;
        if (const std::optional<StoredPath> path = pathOf(parent))
            rewriteIfStale(id, rows.front(), childPath(parent, *path));
    }

    bool rewriteIfStale(const QString& id, const Json& row, const StoredPath& expected)
    {
        // Two devices moving two folders into each other leave a cycle; a path
        // through it would grow by a turn at every synchronisation.
        if (expected.ancestors.contains(id))
            return false;
        const std::optional<QStringList> stored = ancestorsOf(row);
        const qint64 level = platform::readInteger(platform::field(row, "level")).value_or(1);
        if (stored && *stored == expected.ancestors && level == expected.level)
            return false;
        const std::string text = platform::toUtf8(Folder::ancestorsText(expected.ancestors));
        m_writer.execute(u"UPDATE folders SET ancestors = ?, level = ? WHERE id = ? AND user_id = ?"_s,
                         {Json(text), Json(static_cast<std::int64_t>(expected.level)), platform::jsonText(id), m_user});
        m_rewritten.append(id);
        // A row as the download brought it, whose place is right and whose
        // level alone an older writer left short, is mended here only: the
        // service's tree is right, and sending the row back would leave a
        // pure download with changes to send.
        if (stored && *stored == expected.ancestors && m_downloaded.contains(id))
            return true;
        keepTime(id, row);
        Json data = Json::object();
        data["id"] = platform::toUtf8(id);
        data["ancestors"] = text;
        data["level"] = static_cast<std::int64_t>(expected.level);
        data[pathRepairKey] = true;
        m_changes.append({std::move(data), id, sync_entity::folder, sync_operation::update});
        return true;
    }

    // A pending change keeps its time; else the row's own time, never later
    // than now, so the repair never passes for an edit made after one that
    // another device has not sent yet.
    void keepTime(const QString& id, const Json& row)
    {
        const platform::Rows pending = m_writer.query(
            u"SELECT version, update_time, data FROM sync_items WHERE entity_id = ? AND user_id = ? LIMIT 1"_s,
            {platform::jsonText(id), m_user});
        Kept kept;
        if (!pending.empty()) {
            kept.version = platform::readInteger(platform::field(pending.front(), "version")).value_or(0);
            kept.time = platform::readInteger(platform::field(pending.front(), "update_time")).value_or(0);
            kept.data = pending.front().value("data", Json());
        } else {
            const qint64 own = platform::readInteger(platform::field(row, "update_time")).value_or(0);
            kept.time = std::min(own, m_writer.now());
        }
        m_kept.insert(id, kept);
    }

    struct Known
    {
        bool live = false;     // a row of this user, not deleted
        bool topLevel = false; // without a parent
        bool childless = false;
    };

    // What the download left of its own rows, read in one statement: most
    // are live, top-level and childless, and a look-up or two per row cost
    // more than writing them. Only the other rows are listed. The repair only
    // ever clears a parent and never revives a row, so what this says stays
    // true while it runs.
    void learnDownloadedRows(const QStringList& downloadedIds)
    {
        const platform::Rows rows = m_writer.query(
            u"SELECT id, live, top_level, childless FROM (SELECT j.value AS id,"
            u" f.id IS NOT NULL AND f.delete_time IS NULL AS live,"
            u" f.parent_id IS NULL OR f.parent_id = '' AS top_level,"
            u" NOT EXISTS (SELECT 1 FROM folders c WHERE c.user_id = ?2 AND c.parent_id = j.value"
            u" AND c.delete_time IS NULL) AS childless"
            u" FROM json_each(?1) AS j LEFT JOIN folders f ON f.id = j.value AND f.user_id = ?2)"
            u" WHERE NOT (live AND top_level AND childless)"_s,
            {Json(platform::jsonTextList(downloadedIds)), m_user});
        for (const Json& row : rows)
            m_unlike.insert(platform::readAnyText(platform::field(row, "id")).value_or(QString()),
                            {platform::readInteger(platform::field(row, "live")).value_or(0) != 0,
                             platform::readInteger(platform::field(row, "top_level")).value_or(0) != 0,
                             platform::readInteger(platform::field(row, "childless")).value_or(0) != 0});
    }

    // What is known of a row before the repair; nothing for a row the download did not write.
    std::optional<Known> known(const QString& id) const
    {
        if (const auto found = m_unlike.constFind(id); found != m_unlike.constEnd())
            return *found;
        if (m_downloaded.contains(id))
            return Known{true, true, true};
        return std::nullopt;
    }

    DownloadWriter& m_writer;
    Json m_user;
    QSet<QString> m_downloaded;
    QHash<QString, Known> m_unlike; // downloaded rows that are not live, top-level and childless
    QHash<QString, Kept> m_kept;
    QStringList m_rewritten;
    QList<ChangeRecord> m_changes;
};

} // namespace

bool isPathRepair(const Json& journalData)
{
    if (!journalData.is_string())
        return false;
    const std::optional<Json> map = platform::parseJson(std::string_view(journalData.get_ref<const std::string&>()));
    if (!map || !map->is_object())
        return false;
    const auto flag = map->find(pathRepairKey);
    return flag != map->end() && *flag == true;
}

FolderPathRepair repairFolderPaths(DownloadWriter& writer, const QString& userId, const QStringList& downloadedIds)
{
    if (downloadedIds.isEmpty())
        return {};
    Repair repair(writer, userId, downloadedIds);
    repair.run(downloadedIds);
    return repair.record(userId);
}

} // namespace bw

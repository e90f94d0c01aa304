#include "app/features/sync/apply/folder_path_repair.h"

#include <deque>
#include <optional>

#include <QSet>

#include <nlohmann/json.hpp>

#include "app/features/notes/data/folder_dao.h"
#include "app/features/notes/domain/folder.h"
#include "app/core/journal/change_collector.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

struct StoredPath
{
    QStringList ancestors;
    qint64 level = 1;
};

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
    Repair(DownloadWriter& writer, const QString& userId)
        : m_writer(writer)
        , m_user(platform::jsonText(userId))
    {
    }

    void run(const QStringList& downloadedIds)
    {
        for (const QString& id : downloadedIds)
            settleOwnPath(id);
        std::deque<QString> below(downloadedIds.cbegin(), downloadedIds.cend());
        QSet<QString> visited;
        while (!below.empty()) {
            const QString parent = below.front();
            below.pop_front();
            if (visited.contains(parent))
                continue; // a cycle in the parent chain stops here
            visited.insert(parent);
            const std::optional<StoredPath> path = pathOf(parent);
            if (!path)
                continue;
            const StoredPath expected = childPath(parent, *path);
            const platform::Rows children = m_writer.query(
                u"SELECT id, ancestors, level, type FROM folders"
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

    QStringList rewritten() const { return m_rewritten; }
    const QList<ChangeRecord>& changes() const { return m_changes; }

private:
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
        const platform::Rows rows = m_writer.query(u"SELECT f.id, f.ancestors, f.level, f.parent_id FROM folders f"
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
        Json data = Json::object();
        data["id"] = platform::toUtf8(id);
        data["ancestors"] = text;
        data["level"] = static_cast<std::int64_t>(expected.level);
        m_changes.append({std::move(data), id, sync_entity::folder, sync_operation::update});
        return true;
    }

    DownloadWriter& m_writer;
    Json m_user;
    QStringList m_rewritten;
    QList<ChangeRecord> m_changes;
};

} // namespace

QStringList repairFolderPaths(DownloadWriter& writer, const QString& userId, const QStringList& downloadedIds)
{
    if (downloadedIds.isEmpty())
        return {};
    Repair repair(writer, userId);
    repair.run(downloadedIds);
    if (!repair.changes().isEmpty())
        ChangeCollector(userId, [&writer] { return writer.now(); }).recordChanges(repair.changes());
    return repair.rewritten();
}

} // namespace bw

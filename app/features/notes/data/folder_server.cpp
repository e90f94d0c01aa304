#include "app/features/notes/data/folder_server.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include <QDateTime>
#include <QSet>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/journal/direct_write.h"
#include "app/features/notes/data/folder_api_service.h"
#include "app/features/notes/data/folder_dao.h"
#include "app/features/notes/data/notes_messages.h"
#include "app/core/journal/change_collector.h"
#include "app/core/journal/sync_item.h"
#include "app/features/notes/domain/note_elsewhere.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

Json text(const QString& value)
{
    return Json(platform::toUtf8(value));
}

// A row's depth: 1 at the top, else one more than the ids above it. Callers
// pass a level they worked out from a parent's stored one, or none at all; the
// path decides. Below a parent without a stored path the given level stays.
qint64 depthOf(const Folder& f)
{
    if (f.ancestors && !f.ancestors->isEmpty())
        return f.ancestors->size() + 1;
    if (!f.parentId || f.parentId->isEmpty())
        return 1;
    return f.level;
}

// The stored item S overlaid with the given item G: what the local row takes.
Folder mergeFolderData(const Folder& s, const Folder& g, qint64 now)
{
    Folder m = s;
    if (!g.folderName.isEmpty())
        m.folderName = g.folderName;
    if (g.describe)
        m.describe = g.describe;
    if (g.parentId)
        m.parentId = g.parentId;
    if (g.level != 1)
        m.level = g.level;
    if (g.ancestors)
        m.ancestors = g.ancestors;
    if (g.noteAmount != 0)
        m.noteAmount = g.noteAmount;
    if (g.childFolderAmount != 0)
        m.childFolderAmount = g.childFolderAmount;
    m.level = depthOf(m);
    m.version = g.version;
    m.updateTime = g.updateTime ? g.updateTime : std::optional<qint64>(now);
    return m;
}

// Compared between the merged row and the stored one, so the service hears of
// exactly the values the local row took.
QStringList detectChangedFields(const Folder& merged, const Folder& stored)
{
    QStringList changed;
    if (!merged.folderName.isEmpty() && merged.folderName != stored.folderName)
        changed << u"folderName"_s;
    if (merged.describe != stored.describe)
        changed << u"describe"_s;
    if (merged.parentId != stored.parentId)
        changed << u"parentId"_s;
    if (merged.level != stored.level)
        changed << u"level"_s;
    if (merged.ancestors != stored.ancestors)
        changed << u"ancestors"_s;
    if (merged.noteAmount != stored.noteAmount)
        changed << u"noteAmount"_s;
    if (merged.childFolderAmount != stored.childFolderAmount)
        changed << u"childFolderAmount"_s;
    changed << u"version"_s << u"updateTime"_s;
    return changed;
}

// As the row's ancestors text is spelled; ids of printable ASCII without
// quotes or backslashes need no escapes, and a large move writes thousands.
std::string ancestorsUtf8(const QStringList& ancestors)
{
    std::string out = "[";
    for (const QString& id : ancestors) {
        out += out.size() > 1 ? "\",\"" : "\"";
        for (const QChar c : id) {
            const char16_t u = c.unicode();
            if (u < 0x20 || u > 0x7e || u == u'"' || u == u'\\')
                return platform::toUtf8(Folder::ancestorsText(ancestors));
            out += static_cast<char>(u);
        }
    }
    out += ancestors.isEmpty() ? "]" : "\"]";
    return out;
}

Json pathUpdate(const QString& id, const std::optional<std::optional<QString>>& parent, const QStringList& ancestors,
                qint64 level, qint64 time)
{
    Json u = Json::object();
    u["id"] = text(id);
    if (parent)
        u["parentId"] = *parent ? text(**parent) : Json(nullptr);
    u["ancestors"] = ancestorsUtf8(ancestors);
    u["level"] = static_cast<std::int64_t>(level);
    u["update_time"] = static_cast<std::int64_t>(time);
    return u;
}

// The shifts of a move's descendants: rows that change alike share one, and
// rows below one moved item with one stored head (the elements before it)
// mostly change alike.
struct ShiftIndex
{
    QList<AncestryShift> shifts;
    QHash<QString, qsizetype> byChange;
    QHash<QString, std::pair<qsizetype, QSet<QString>>> byHead; // and the elements of head, new path and item
};

qsizetype shiftOf(ShiftIndex& index, const QSet<QString>& before, const QSet<QString>& after)
{
    AncestryShift change;
    for (const QString& element : before)
        if (!after.contains(element))
            change.removed.append(element);
    for (const QString& element : after)
        if (!before.contains(element))
            change.added.append(element);
    change.removed.sort();
    change.added.sort();
    const QString key = change.removed.join(QChar(0x1f)) + QChar(0x1e) + change.added.join(QChar(0x1f));
    auto it = index.byChange.constFind(key);
    if (it == index.byChange.constEnd()) {
        it = index.byChange.insert(key, index.shifts.size());
        index.shifts.append(std::move(change));
    }
    return *it;
}

// How the membership of rows with this stored path changes when it is
// rewritten, for text spelled as this build writes it (its elements are then
// exactly the stored list); any other row has its membership rebuilt.
std::optional<qsizetype> shiftFor(ShiftIndex& index, const std::string& storedText, const QStringList& stored,
                                  const QString& movedId, const QStringList& newAncestors)
{
    for (const QString& element : stored)
        for (const QChar c : element)
            if (c == u'"' || c == u'\\' || c.unicode() < 0x20)
                return std::nullopt;
    if (stored.isEmpty() || storedText != platform::toUtf8(u"[\""_s + stored.join(u"\",\""_s) + u"\"]"_s))
        return std::nullopt;
    const qsizetype at = stored.indexOf(movedId);
    if (at < 0)
        return std::nullopt;
    const QString headKey = movedId + QChar(0x1e) + stored.mid(0, at).join(QChar(0x1f));
    auto head = index.byHead.constFind(headKey);
    if (head == index.byHead.constEnd()) {
        // With a tail apart from these elements, the head is what goes and the new path what comes.
        QSet<QString> before(stored.cbegin(), stored.cbegin() + at);
        before.insert(movedId);
        QSet<QString> after(newAncestors.cbegin(), newAncestors.cend());
        after.insert(movedId);
        head = index.byHead.insert(headKey, {shiftOf(index, before, after), before + after});
    }
    for (qsizetype i = at + 1; i < stored.size(); ++i) {
        if (head->second.contains(stored[i])) {
            QSet<QString> after(newAncestors.cbegin(), newAncestors.cend());
            after.insert(movedId);
            for (qsizetype j = at + 1; j < stored.size(); ++j)
                after.insert(stored[j]);
            return shiftOf(index, QSet<QString>(stored.cbegin(), stored.cend()), after);
        }
    }
    return head->first;
}

// What the rows below one moved item M with one stored path take: a
// descendant keeps the part of its path below M. Siblings share their path,
// so each one is worked out once.
struct NewPath
{
    std::string ancestors;
    qint64 level = 1;
    std::optional<qsizetype> shift;
    std::size_t group = 0; // its place in PathWrites::below, from 1; 0 before its first row
};

NewPath newPathBelow(ShiftIndex& shifts, const std::optional<std::string>& storedText, const QString& movedId,
                     const QStringList& newAncestors, qint64 newLevel)
{
    const std::optional<QStringList> parsed = storedText ? FolderDao::parseAncestorsText(*storedText)
                                                         : std::optional<QStringList>();
    const QStringList stored = parsed.value_or(QStringList());
    const qsizetype at = stored.indexOf(movedId);
    QStringList ancestors = newAncestors;
    ancestors.append(movedId);
    const QStringList tail = at < 0 ? QStringList() : stored.mid(at + 1);
    ancestors += tail;
    NewPath path;
    path.ancestors = ancestorsUtf8(ancestors);
    path.level = newLevel + tail.size() + 1;
    if (parsed)
        path.shift = shiftFor(shifts, *storedText, stored, movedId, newAncestors);
    return path;
}

Json pathData(std::string id, std::string ancestors, qint64 level, qint64 time)
{
    Json u = Json::object();
    auto& fields = u.get_ref<Json::object_t&>();
    fields.reserve(4);
    fields.emplace_back("id", std::move(id));
    fields.emplace_back("ancestors", std::move(ancestors));
    fields.emplace_back("level", static_cast<std::int64_t>(level));
    fields.emplace_back("update_time", static_cast<std::int64_t>(time));
    return u;
}

// Whether the journal row held nothing but the change just sent: its first
// version. A later version merged an earlier change the call did not carry.
bool sentWhole(const JournalMark& mark)
{
    return mark.version == 1;
}

// The ids above a row by its parent column, nearest first; ends at a row
// seen before, so a loop left by older versions ends too.
QStringList parentChainOf(const QString& userId, const QString& id)
{
    QStringList chain;
    QSet<QString> seen{id};
    QString at = id;
    for (;;) {
        const platform::Rows rows = DatabaseService::rawQuery(
            u"SELECT parent_id FROM folders WHERE id = ? AND user_id = ? LIMIT 1"_s, {text(at), text(userId)});
        if (rows.empty())
            break;
        const QString parent = platform::readAnyText(platform::field(rows.front(), "parent_id")).value_or(QString());
        if (parent.isEmpty() || seen.contains(parent))
            break;
        seen.insert(parent);
        chain.append(parent);
        at = parent;
    }
    return chain;
}

FolderBatchResult refusal(const QStringList& ids, std::optional<QString> message)
{
    return {.successIds = {},
            .failedIds = ids,
            .totalSuccess = 0,
            .totalFailed = static_cast<int>(ids.size()),
            .totalUpdated = std::nullopt,
            .message = std::move(message)};
}

} // namespace

FolderServer::FolderServer(std::shared_ptr<FolderApiService> api, SyncGate canSync)
    : m_api(std::move(api))
    , m_canSync(std::move(canSync))
{
}

void FolderServer::saveFolder(const QString& userId, const Folder& folder)
{
    const QString id = folder.id.value_or(QString());
    bool isNew = false;
    Folder sent = folder;
    QStringList changedFields;
    std::optional<JournalMark> mark;
    DatabaseService::transaction([&](platform::Transaction&) {
        const std::optional<Folder> stored = FolderDao::getFolderById(userId, id);
        // A row a download deleted is not brought back by a save of what was loaded before.
        if (!stored && FolderDao::isDeleted(userId, id)) {
            if (folder.type == ContentType::note)
                throw NoteDeletedException();
            throw AppException(notes_messages::folderDeleted);
        }
        const qint64 now = nowMs();
        isNew = !stored;
        Json row;
        if (isNew) {
            // What is sent is what the row holds.
            sent.level = depthOf(sent);
            sent.createTime = sent.createTime.value_or(now);
            sent.updateTime = sent.updateTime.value_or(now);
            row = sent.toJson(now);
            row["user_id"] = text(userId);
        } else {
            sent = mergeFolderData(*stored, folder, now);
            changedFields = detectChangedFields(sent, *stored);
            row = sent.toJson(now);
        }
        FolderDao::saveFolderToDb(row, isNew);
        mark = ChangeCollector(userId).recordChange(sent.toServerJson(), id, sync_entity::folder,
                                                    isNew ? sync_operation::create : sync_operation::update);
    });

    runDirectWriteAfterUploads(userId, {id}, m_canSync, notes_messages::syncFolderFailed,
                               [api = m_api, userId, id, sent, changedFields, isNew, mark] {
                                   if (isNew) {
                                       const CreationFlight flight = ChangeCollector(userId).sendCreations(
                                           mark ? QList<JournalMark>{*mark} : QList<JournalMark>{});
                                       if (!flight.carries(id))
                                           return; // deleted meanwhile, or already sent by a synchronisation
                                       api->createFolder(sent);
                                   } else {
                                       api->updateFolderPartial(sent, changedFields);
                                   }
                                   // A partial update carries this change alone: a row that held
                                   // an earlier unsent one stays for the synchronisation.
                                   if (mark && (isNew || sentWhole(*mark)))
                                       ChangeCollector(userId).markChangesSynced({*mark});
                               });
}

void FolderServer::saveNoteTitle(const QString& userId, const QString& noteId, const QString& title,
                                 qint64 operationTime)
{
    DatabaseService::transaction([&](platform::Transaction&) {
        const std::optional<Folder> stored = FolderDao::getFolderById(userId, noteId);
        if (!stored) {
            if (FolderDao::isDeleted(userId, noteId))
                throw NoteDeletedException();
            return;
        }
        saveFolder(userId, stored->copyWith({.folderName = title, .updateTime = operationTime}));
    });
}

FolderBatchResult FolderServer::batchDeleteFolders(const QString& userId, const QStringList& ids)
{
    QStringList itemIds;
    QStringList taskIds;
    QStringList cardIds;
    QList<JournalMark> marks;
    DatabaseService::transaction([&](platform::Transaction&) {
        QSet<QString> seen;
        auto collect = [&](const QString& id) {
            if (!seen.contains(id)) {
                seen.insert(id);
                itemIds.append(id);
            }
        };
        for (const QString& id : ids) {
            collect(id);
            for (const QString& d : FolderDao::getDescendantIds(userId, id))
                collect(d);
        }
        const qint64 t = nowMs();
        const IdList deleted(itemIds);
        FolderDao::batchSoftDeleteFolders(userId, deleted, t);
        taskIds = FolderDao::batchSoftDeleteTasksByFolderIds(userId, deleted, t);
        cardIds = FolderDao::batchSoftDeleteNoteCardsByFolderIds(userId, deleted, t);

        QList<ChangeRecord> changes;
        changes.reserve(itemIds.size() + taskIds.size() + cardIds.size());
        for (const auto& [list, entity] :
             {std::pair{&itemIds, &sync_entity::folder}, std::pair{&taskIds, &sync_entity::task},
              std::pair{&cardIds, &sync_entity::card}}) {
            for (const QString& id : *list)
                changes.append({.data = {},
                                .entityId = id,
                                .entityType = *entity,
                                .operation = sync_operation::remove,
                                .dataIsId = true});
        }
        marks = ChangeCollector(userId).recordChanges(changes);
    });

    runDirectWriteAfterUploads(userId, itemIds, m_canSync, notes_messages::syncBatchDeleteFailed,
                               [api = m_api, userId, itemIds, marks = std::move(marks)] {
                                   api->batchDeleteFolders(itemIds);
                                   // Tasks and cards go with their notes on the service's side.
                                   ChangeCollector(userId).markChangesSynced(marks);
                               });

    return {.successIds = ids,
            .failedIds = {},
            .totalSuccess = static_cast<int>(ids.size()),
            .totalFailed = 0,
            .totalUpdated = std::nullopt,
            .message = std::nullopt};
}

FolderBatchResult FolderServer::batchMoveFolders(const QString& userId, const QStringList& ids,
                                                 const std::optional<QString>& targetId)
{
    if (targetId && ids.contains(*targetId))
        return refusal(ids, notes_messages::moveOntoItself);

    std::optional<FolderBatchResult> refused;
    std::vector<Json> updates;
    QList<JournalMark> marks;
    DatabaseService::transaction([&](platform::Transaction& txn) {
        QStringList newAncestors;
        qint64 newLevel = 1;
        if (targetId) {
            const std::optional<Folder> target = FolderDao::getFolderById(userId, *targetId);
            // Items under a missing folder or under a note would drop out of the tree.
            if (!target || target->type != ContentType::folder) {
                refused = refusal(ids, notes_messages::moveTargetMissing);
                return;
            }
            newAncestors = target->ancestors.value_or(QStringList());
            // A target inside a moved subtree would make the tree a cycle; the
            // parent chain decides, as a stored path may lag behind a download.
            const QStringList chain = parentChainOf(userId, *targetId);
            for (const QString& id : ids) {
                if (newAncestors.contains(id) || chain.contains(id)) {
                    refused = refusal(ids, notes_messages::moveOntoItself);
                    return;
                }
            }
            newAncestors.append(*targetId);
            // By the path, not the target's stored level, which older writers left short.
            newLevel = newAncestors.size() + 1;
        }

        const qint64 t = nowMs();
        QHash<QString, Folder> live;
        for (const Folder& f : FolderDao::getFoldersByIds(userId, ids))
            live.insert(*f.id, f);
        QSet<QString> handled;
        ShiftIndex shifts;
        PathWrites writes;
        QList<ChangeRecord> changes;
        Json keptTimes = Json::array();                       // [id, time] of the rows below the moved ones
        std::unordered_map<std::string, std::size_t> groupOf; // a new path's place in writes.below, from 1
        const std::string ancestorsText = ancestorsUtf8(newAncestors);
        const std::optional<std::string> parentText = targetId ? std::optional(platform::toUtf8(*targetId))
                                                               : std::nullopt;
        for (const QString& id : ids) {
            // A selected item already moved along with a selected ancestor keeps its place below it.
            if (!live.contains(id) || handled.contains(id))
                continue;
            Json moved = pathUpdate(id, std::optional(targetId), newAncestors, newLevel, t);
            writes.moved.push_back({moved.at("id").get<std::string>(), parentText, ancestorsText, newLevel, t});
            writes.rebuilt.append(id);
            changes.append({std::move(moved), id, sync_entity::folder, sync_operation::update});
            handled.insert(id);
            std::unordered_map<std::string, NewPath> byStored;
            std::optional<NewPath> unstored;
            for (FolderPath& d : FolderDao::getDescendantPaths(userId, id)) {
                if (handled.contains(d.id))
                    continue;
                NewPath* path = nullptr;
                if (d.ancestors) {
                    auto it = byStored.find(*d.ancestors);
                    if (it == byStored.end())
                        it = byStored
                                 .emplace(*d.ancestors, newPathBelow(shifts, d.ancestors, id, newAncestors, newLevel))
                                 .first;
                    path = &it->second;
                } else {
                    if (!unstored)
                        unstored = newPathBelow(shifts, std::nullopt, id, newAncestors, newLevel);
                    path = &*unstored;
                }
                if (path->group == 0) {
                    // Paths stored apart (or spelled apart) may come out alike.
                    const auto [group, added] = groupOf.try_emplace(path->ancestors, writes.below.size() + 1);
                    if (added)
                        writes.below.push_back({path->ancestors, path->level, std::nullopt, {}, {}});
                    path->group = group->second;
                }
                writes.below[path->group - 1].rowids.push_back(d.rowid);
                if (path->shift && d.type)
                    shifts.shifts[*path->shift].rows.append({d.id, *d.type});
                else
                    writes.rebuilt.append(d.id);
                handled.insert(d.id);
                // A row below keeps its time: its path follows the move, which is
                // no edit of it, and must not outrank another device's edit that
                // has not reached the service yet. A pending change keeps its own.
                const qint64 kept = d.pendingTime.value_or(std::min(d.updateTime.value_or(t), t));
                keptTimes.push_back(Json::array({d.idText, static_cast<std::int64_t>(kept)}));
                changes.append({pathData(std::move(d.idText), path->ancestors, path->level, kept), std::move(d.id),
                                sync_entity::folder, sync_operation::update});
            }
        }
        if (changes.isEmpty())
            return;

        FolderDao::batchUpdateFolderPath(userId, writes, shifts.shifts);
        marks = ChangeCollector(userId).recordChanges(changes);
        if (!keptTimes.empty())
            txn.execute(u"UPDATE sync_items SET update_time = j.value ->> 1 FROM json_each(?) AS j"
                        u" WHERE sync_items.entity_id = j.value ->> 0 AND sync_items.user_id = ?"_s,
                        {Json(platform::dumpJsonUtf8(keptTimes)), text(userId)});
        updates.reserve(static_cast<std::size_t>(changes.size()));
        for (ChangeRecord& c : changes)
            updates.push_back(std::move(c.data));
    });

    if (refused)
        return *refused;
    if (updates.empty())
        return refusal(ids, std::nullopt);

    const auto updated = static_cast<int>(updates.size());
    // Moved, not copied: a large move carries tens of thousands of rows.
    QStringList moved;
    moved.reserve(marks.size());
    for (const JournalMark& mark : marks)
        moved.append(mark.entityId);
    runDirectWriteAfterUploads(userId, std::move(moved), m_canSync, notes_messages::syncMoveFailed,
                               [api = m_api, userId, updates = std::move(updates), marks = std::move(marks)] {
                                   api->batchUpdateFolderPath(updates);
                                   // Paths alone went: rows with an earlier unsent change stay.
                                   QList<JournalMark> sent;
                                   for (const JournalMark& mark : marks)
                                       if (sentWhole(mark))
                                           sent.append(mark);
                                   ChangeCollector(userId).markChangesSynced(sent);
                               });

    return {.successIds = ids,
            .failedIds = {},
            .totalSuccess = static_cast<int>(ids.size()),
            .totalFailed = 0,
            .totalUpdated = updated,
            .message = std::nullopt};
}

std::optional<Folder> FolderServer::getFolderById(const QString& userId, const QString& id) const
{
    return FolderDao::getFolderById(userId, id);
}

QList<Folder> FolderServer::getAllFolders(const QString& userId) const
{
    return FolderDao::getAllFolders(userId);
}

QList<Folder> FolderServer::getTopLevelFolders(const QString& userId) const
{
    return FolderDao::getTopLevelFolders(userId);
}

QList<Folder> FolderServer::getFoldersByIds(const QString& userId, const QStringList& ids) const
{
    return FolderDao::getFoldersByIds(userId, ids);
}

QList<FolderPlanTaskVo> FolderServer::getChildrenWithPlanTask(const QString& userId, const QString& parentId) const
{
    return FolderDao::getChildrenWithPlanTask(userId, parentId);
}

QList<FolderChildKey> FolderServer::getChildKeys(const QString& userId, const QString& parentId) const
{
    return FolderDao::getChildKeys(userId, parentId);
}

std::optional<FolderHead> FolderServer::getFirstChildKeys(const QString& userId, const QString& parentId,
                                                          bool byReviewTime, qsizetype count, qint64 startOfToday) const
{
    return FolderDao::getFirstChildKeys(userId, parentId, byReviewTime, count, startOfToday);
}

QList<FolderPlanTaskVo> FolderServer::getChildrenByIds(const QString& userId, const QStringList& ids) const
{
    return FolderDao::getChildrenByIds(userId, ids);
}

} // namespace bw

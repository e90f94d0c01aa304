/*
 * Converts the sync exchange between C++ records and JSON, both ways. Writing goes from a request
 * or response down through writeList to each element's toJson; reading goes from
 * SyncResponse::fromJson through readList or readItemsSkippingBad to the element readers. An
 * absent value falls back to a default, while a present one of the wrong kind raises JsonReadError
 * and ends the read. The exception is the item list, where an unreadable entry is counted and
 * skipped.
 */
#include "app/features/sync/domain/sync_records.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace bw {

using platform::field;
using platform::firstPresent;
using platform::Json;

namespace {

// There is no coercion: 1 or "true" under "success" throws instead of counting as true.
std::optional<bool> readBool(const platform::Field& f)
{
    if (!f.isPresent())
        return std::nullopt;
    if (!f.value->is_boolean())
        throw platform::JsonReadError(f.key);
    return f.value->get<bool>();
}

// Returns a copy of the object, so the result does not depend on the parsed reply staying alive.
std::optional<Json> readObject(const platform::Field& f)
{
    if (!f.isPresent())
        return std::nullopt;
    if (!f.value->is_object())
        throw platform::JsonReadError(f.key);
    return *f.value;
}

// A list of objects, each read by `read`; absent gives an empty list.
template <typename T, typename Read>
QList<T> readList(const Json& map, std::string_view key, Read read)
{
    QList<T> out;
    const platform::Field f = field(map, key);
    if (!f.isPresent())
        return out;
    if (!f.value->is_array())
        throw platform::JsonReadError(key);
    for (const Json& element : *f.value) {
        // Stricter than the item reader below: one entry that is not an object, or that `read`
        // throws on, fails the whole list. The error raised here names the list's key, not the
        // entry's position.
        if (!element.is_object())
            throw platform::JsonReadError(key);
        out.append(read(element));
    }
    return out;
}

// One unreadable item must not hold the whole reply (and the sync position)
// back for ever: it is logged and left out.
QList<SyncItem> readItemsSkippingBad(const Json& map, int& unread)
{
    QList<SyncItem> out;
    const platform::Field f = field(map, "items");
    if (!f.isPresent())
        return out;
    if (!f.value->is_array())
        throw platform::JsonReadError("items");
    for (const Json& element : *f.value) {
        // The try sits inside the loop so that later entries are still read: three entries with a
        // bad second one give two items and raise `unread` by 1. Only JsonReadError is caught, so
        // SyncItem::fromJson must report bad data with that type; another exception ends the read.
        try {
            out.append(SyncItem::fromJson(element));
        } catch (const platform::JsonReadError& e) {
            ++unread;
            qWarning().noquote() << "跳过无法读取的同步项:" << e.message();
        }
    }
    return out;
}

template <typename T>
Json writeList(const QList<T>& list)
{
    // Starting from an array, not a default Json, makes an empty list come out as [] instead of
    // null.
    Json out = Json::array();
    for (const T& element : list)
        out.push_back(element.toJson());
    return out;
}

} // namespace

SyncRequest::SyncRequest(QList<SyncItem> items_, qint64 lastSyncTime_, std::optional<QString> syncToken_,
                         qint64 clientTime_)
    : syncToken(std::move(syncToken_))
    , lastSyncTime(lastSyncTime_)
    , items(std::move(items_))
    , clientTime(clientTime_)
{
}

Json SyncRequest::toJson() const
{
    Json out = Json::object();
    out["syncToken"] = platform::jsonText(syncToken);
    out["lastSyncTime"] = static_cast<std::int64_t>(lastSyncTime);
    out["items"] = writeList(items);
    out["clientTime"] = static_cast<std::int64_t>(clientTime);
    return out;
}

Json SyncResult::toJson() const
{
    Json out = Json::object();
    out["entityId"] = platform::jsonText(entityId);
    out["success"] = success;
    out["errorMessage"] = platform::jsonText(errorMessage);
    return out;
}

SyncResult SyncResult::fromJson(const Json& map)
{
    platform::requireObject(map);
    SyncResult r;
    r.entityId = platform::readText(firstPresent(map, {"entityId", "entity_id"})).value_or(QString());
    r.success = readBool(field(map, "success")).value_or(false);
    r.errorMessage = platform::readText(firstPresent(map, {"errorMessage", "error_message"}));
    return r;
}

Json SyncConflict::toJson() const
{
    Json out = Json::object();
    out["type"] = platform::jsonText(type);
    out["id"] = platform::jsonText(id);
    out["localUpdateTime"] = static_cast<std::int64_t>(localUpdateTime);
    out["remoteUpdateTime"] = static_cast<std::int64_t>(remoteUpdateTime);
    // Missing data is written as an explicit null, so both keys are present in the output.
    out["localData"] = localData ? *localData : Json();
    out["remoteData"] = remoteData ? *remoteData : Json();
    out["useLocal"] = useLocal;
    return out;
}

SyncConflict SyncConflict::fromJson(const Json& map)
{
    platform::requireObject(map);
    SyncConflict c;
    c.type = platform::readText(field(map, "type")).value_or(QString());
    c.id = platform::readAnyText(field(map, "id")).value_or(QString());
    // Both spellings are accepted; toJson above writes the camelCase one, so its output can be
    // read back here.
    c.localUpdateTime = platform::readInteger(firstPresent(map, {"local_update_time", "localUpdateTime"})).value_or(0);
    c.remoteUpdateTime =
        platform::readInteger(firstPresent(map, {"remote_update_time", "remoteUpdateTime"})).value_or(0);
    c.localData = readObject(firstPresent(map, {"local_data", "localData"}));
    c.remoteData = readObject(firstPresent(map, {"remote_data", "remoteData"}));
    c.useLocal = readBool(firstPresent(map, {"useLocal", "use_local"})).value_or(true);
    return c;
}

Json SyncResponse::toJson() const
{
    Json out = Json::object();
    out["code"] = static_cast<std::int64_t>(code);
    out["timestamp"] = platform::jsonText(timestamp);
    out["success"] = success;
    out["message"] = platform::jsonText(message);
    out["syncToken"] = platform::jsonText(syncToken);
    out["syncTime"] = static_cast<std::int64_t>(syncTime);
    out["items"] = writeList(items);
    out["conflicts"] = writeList(conflicts);
    out["progress"] = static_cast<std::int64_t>(progress);
    out["results"] = writeList(results);
    out["needFullSync"] = needFullSync;
    out["hasConflict"] = hasConflict;
    return out;
}

SyncResponse SyncResponse::fromJson(const Json& map)
{
    platform::requireObject(map);
    SyncResponse r;
    // Kept as an optional because the success default below must tell an absent code from a given
    // one. With neither key, r.code becomes 200 but the empty optional does not equal 200, so
    // success is false. {"code": 200} alone gives true, and an explicit "success" wins over the
    // code.
    const std::optional<qint64> code = platform::readInteger(field(map, "code"));
    r.code = code.value_or(200);
    r.timestamp = platform::readText(field(map, "timestamp"));
    r.success = readBool(field(map, "success")).value_or(code == 200);
    r.message = platform::readText(field(map, "message")).value_or(QString());
    r.syncToken = platform::readAnyText(firstPresent(map, {"syncToken", "sync_token"}));
    r.syncTime = platform::readInteger(firstPresent(map, {"syncTime", "sync_time"})).value_or(0);
    r.items = readItemsSkippingBad(map, r.unreadItems);
    // Conflicts and results use the strict reader, so one bad entry there throws and the items
    // already read are lost with the response.
    r.conflicts = readList<SyncConflict>(map, "conflicts", [](const Json& j) { return SyncConflict::fromJson(j); });
    r.progress = platform::readInteger(field(map, "progress")).value_or(100);
    r.results = readList<SyncResult>(map, "results", [](const Json& j) { return SyncResult::fromJson(j); });
    r.needFullSync = readBool(firstPresent(map, {"needFullSync", "need_full_sync"})).value_or(false);
    r.hasConflict = readBool(firstPresent(map, {"hasConflict", "has_conflict"})).value_or(false);
    return r;
}

} // namespace bw

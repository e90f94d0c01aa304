/*
 * Converts a journal change to and from JSON and decodes its payload on request. The payload stays
 * text inside the item, so toJson and fromJson carry it without parsing and only parsedData looks
 * inside.
 */
#include "app/core/journal/sync_item.h"

#include <nlohmann/json.hpp>

namespace bw {

using platform::field;
using platform::firstPresent;
using platform::Json;

Json SyncItem::toJson() const
{
    Json out = Json::object();
    out["id"] = platform::jsonText(id);
    out["entityType"] = platform::jsonText(entityType);
    out["entityId"] = platform::jsonText(entityId);
    out["version"] = static_cast<std::int64_t>(version);
    out["updateTime"] = static_cast<std::int64_t>(updateTime);
    out["operation"] = platform::jsonText(operation);
    out["data"] = platform::jsonText(data);
    return out;
}

SyncItem SyncItem::fromJson(const Json& map)
{
    platform::requireObject(map);
    SyncItem item;
    item.id = platform::readAnyText(field(map, "id"));
    // With "entity_type" CARD and "entityType" TASK the result is CARD. An absent type becomes
    // empty text, so fromJson itself does not reject an incomplete item.
    item.entityType = platform::readText(firstPresent(map, {"entity_type", "entityType"})).value_or(QString());
    item.entityId = platform::readAnyText(firstPresent(map, {"entity_id", "entityId"})).value_or(QString());
    item.version = platform::readInteger(field(map, "version")).value_or(0);
    item.updateTime = platform::readInteger(firstPresent(map, {"update_time", "updateTime"})).value_or(0);
    item.operation = platform::readText(field(map, "operation")).value_or(QString());
    if (const platform::Field data = field(map, "data"); data.isPresent() && data.value->is_string())
        item.data = platform::fromUtf8(data.value->get_ref<const std::string&>());
    return item;
}

std::optional<Json> SyncItem::parsedData() const
{
    if (!data || data->isEmpty())
        return std::nullopt;
    std::optional<Json> decoded = platform::parseJson(*data);
    // Valid JSON is not enough: the text [1] parses but gives none, so a caller can look up keys
    // without checking the kind.
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    return decoded;
}

} // namespace bw

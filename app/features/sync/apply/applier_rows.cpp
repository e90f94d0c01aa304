/*
 * Turns one downloaded item into one database write. applyLogLike handles a deletion first, since
 * writableData yields nothing for that operation; otherwise the caller's convert builds the row,
 * settleId fixes its id, and the owner check must pass before the row is replaced. columnOf,
 * mapKeys and fallback are row-building helpers that applyLogLike does not call itself.
 */
#include "app/features/sync/apply/applier_rows.h"

#include <nlohmann/json.hpp>

namespace bw::applier_rows {

using namespace Qt::StringLiterals;
using platform::Json;

// Each capital gets its own underscore: "noteId" gives "note_id", but "userID" gives "user_i_d".
std::string columnOf(std::string_view key)
{
    if (key.find('_') != std::string_view::npos)
        return std::string(key);
    std::string out;
    out.reserve(key.size() + 4);
    for (const char c : key) {
        if (c >= 'A' && c <= 'Z') {
            out += '_';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

Json mapKeys(const Json& data, const Columns& columns, const Convert& convert)
{
    Json row = Json::object();
    // Data that is no object gives an empty row, not an error.
    if (!data.is_object())
        return row;
    auto& cells = row.get_ref<Json::object_t&>();
    cells.reserve(data.size());
    for (const auto& [key, value] : data.items()) {
        std::string column = columnOf(key);
        if (!columns.contains(column))
            continue;
        Json cell = convert ? convert(column, value) : value;
        // A twin keeps the place of the first and takes the later value.
        if (const auto twin = cells.find(column); twin != cells.end())
            twin->second = std::move(cell);
        else
            cells.emplace_back(std::move(column), std::move(cell));
    }
    return row;
}

void fallback(Json& row, const char* column, const Json& value)
{
    // Only missing and null are filled: 0, false and "" stay.
    const auto it = row.find(column);
    if (it == row.end() || it->is_null())
        row[column] = value;
}

qint64 deletionTime(const SyncItem& item, qint64 now)
{
    return item.updateTime >= 1 ? item.updateTime : now;
}

std::optional<Json> writableData(const SyncItem& item)
{
    if (item.operation != sync_operation::create && item.operation != sync_operation::update)
        return std::nullopt;
    return item.parsedData();
}

QString settleId(Json& row, const SyncItem& item)
{
    // The item's id wins over one in the data; with neither, the result is empty.
    if (!item.entityId.isEmpty())
        row["id"] = platform::toUtf8(item.entityId);
    return platform::readAnyText(platform::field(row, "id")).value_or(QString());
}

bool applyLogLike(DownloadWriter& writer, const QString& table, const QString& userId, const SyncItem& item,
                  Json (*convert)(const QString&, const Json&, qint64))
{
    const qint64 now = writer.now();
    if (item.operation == sync_operation::remove) {
        const qint64 time = deletionTime(item, now);
        // The user_id condition leaves another user's row untouched. When no row matches, nothing
        // changes and the item still counts as handled.
        writer.execute(u"UPDATE \"%1\" SET delete_time = ?, update_time = ? WHERE id = ? AND user_id = ?"_s.arg(table),
                       {Json(static_cast<std::int64_t>(time)), Json(static_cast<std::int64_t>(time)),
                        platform::jsonText(item.entityId), platform::jsonText(userId)});
        return true;
    }
    const std::optional<Json> data = writableData(item);
    if (!data)
        return false;
    Json row = convert(userId, *data, now);
    const QString id = settleId(row, item);
    // Passes when no owner is found or the owner is this user; another user's row throws before
    // replace can overwrite it.
    if (const std::optional<QString> owner = writer.ownerOf(table, id); owner && *owner != userId)
        throw ForeignRowError(table, id);
    writer.replace(table, row);
    return true;
}

} // namespace bw::applier_rows

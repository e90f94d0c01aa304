#pragma once

// Shared steps of the review-log and weight-profile appliers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <QString>
#include <QtGlobal>

#include "app/features/sync/apply/download_writer.h"
#include "app/core/journal/sync_item.h"
#include "platform/json/json.h"

namespace bw::applier_rows {

// A table's column names, in snake_case.
using Columns = std::unordered_set<std::string>;

// "folderName" -> "folder_name"; a key that holds "_" stays as it is. Only
// A-Z change, so UTF-8 bytes outside ASCII stay.
[[nodiscard]] std::string columnOf(std::string_view key);
// Data keys, camelCase or snake_case, -> columns; keys of no column are
// dropped, and of two twins the one later in the object wins.
// `convert(column, value)`, when given, gives each kept value its cell.
using Convert = std::function<platform::Json(const std::string& column, const platform::Json& value)>;
[[nodiscard]] platform::Json mapKeys(const platform::Json& data, const Columns& columns, const Convert& convert = {});
// Sets `column` to `value` when it is missing or null.
void fallback(platform::Json& row, const char* column, const platform::Json& value);

// The item's updateTime, or now when that is below 1.
[[nodiscard]] qint64 deletionTime(const SyncItem& item, qint64 now);
// The data of a CREATE or UPDATE item; none for other operations or without data.
[[nodiscard]] std::optional<platform::Json> writableData(const SyncItem& item);
// Gives the row the item's entity id (when it has one), so the row written
// is the one looked up; returns the row's id.
QString settleId(platform::Json& row, const SyncItem& item);

// CREATE/UPDATE with data: the row written for userId. DELETE: delete_time and
// update_time set on the user's row, data not needed. Returns false when
// there was nothing to write.
bool applyLogLike(DownloadWriter& writer, const QString& table, const QString& userId, const SyncItem& item,
                  platform::Json (*convert)(const QString&, const platform::Json&, qint64));

} // namespace bw::applier_rows

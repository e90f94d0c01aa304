#pragma once

// Shared steps of the review-log and weight-profile appliers.

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include <QString>
#include <QtGlobal>

#include "app/features/sync/apply/download_writer.h"
#include "app/features/sync/domain/sync_item.h"
#include "platform/json/json.h"

namespace bw::applier_rows {

// data key -> column; keys outside the list are dropped, and of two twins
// the one later in the object wins.
using KeyMap = std::initializer_list<std::pair<std::string_view, const char*>>;

[[nodiscard]] platform::Json mapKeys(const platform::Json& data, KeyMap keys);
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

#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

#include "platform/json/json.h"

namespace bw {

// Entity-type words of the journal and the wire.
namespace sync_entity {
inline const QString folder = QStringLiteral("FOLDER");
inline const QString card = QStringLiteral("CARD");
inline const QString plan = QStringLiteral("PLAN");
inline const QString task = QStringLiteral("TASK");
inline const QString reviewLog = QStringLiteral("REVIEW_LOG");
inline const QString schedulerConfig = QStringLiteral("SCHEDULER_CONFIG");
} // namespace sync_entity

// Operation words, compared case-sensitively.
namespace sync_operation {
inline const QString create = QStringLiteral("CREATE");
inline const QString update = QStringLiteral("UPDATE");
inline const QString remove = QStringLiteral("DELETE");
} // namespace sync_operation

// One change as the journal collects it and as the service sends it back.
struct SyncItem
{
    std::optional<QString> id;
    QString entityType;
    QString entityId;
    qint64 version = 0;
    qint64 updateTime = 0; // epoch milliseconds
    QString operation;
    std::optional<QString> data; // JSON text of the entity's map

    // All seven keys in order, nulls included; "data" goes out as a string.
    [[nodiscard]] platform::Json toJson() const;
    // Snake keys win over camel keys. A wrong kind under "entity_type",
    // "version", "update_time" or "operation" throws platform::JsonReadError;
    // "data" that is not text is not usable and reads as none.
    [[nodiscard]] static SyncItem fromJson(const platform::Json& map);
    // `data` decoded, when it is the JSON text of an object; else none.
    [[nodiscard]] std::optional<platform::Json> parsedData() const;

    bool operator==(const SyncItem&) const = default;
};

} // namespace bw

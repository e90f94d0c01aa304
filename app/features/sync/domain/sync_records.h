#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QtGlobal>

#include "app/core/journal/sync_item.h"
#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace bw {

// The body of an incremental exchange.
struct SyncRequest
{
    std::optional<QString> syncToken;
    qint64 lastSyncTime = 0;
    QList<SyncItem> items;
    qint64 clientTime = 0; // epoch milliseconds at construction

    SyncRequest(QList<SyncItem> items, qint64 lastSyncTime, std::optional<QString> syncToken, qint64 clientTime);

    [[nodiscard]] platform::Json toJson() const;
};

// The service's verdict on one uploaded item.
struct SyncResult
{
    QString entityId;
    bool success = false;
    std::optional<QString> errorMessage;

    [[nodiscard]] platform::Json toJson() const;
    [[nodiscard]] static SyncResult fromJson(const platform::Json& map);
};

struct SyncConflict
{
    QString type;
    QString id;
    qint64 localUpdateTime = 0;
    qint64 remoteUpdateTime = 0;
    std::optional<platform::Json> localData;
    std::optional<platform::Json> remoteData;
    bool useLocal = true;

    [[nodiscard]] platform::Json toJson() const;
    [[nodiscard]] static SyncConflict fromJson(const platform::Json& map);
};

// The payload of the incremental and the full exchange. A present value of
// the wrong kind makes fromJson throw platform::JsonReadError.
struct SyncResponse
{
    qint64 code = 200;
    std::optional<QString> timestamp;
    bool success = false;
    QString message;
    std::optional<QString> syncToken;
    qint64 syncTime = 0;
    QList<SyncItem> items;
    QList<SyncConflict> conflicts;
    qint64 progress = 100;
    QList<SyncResult> results;
    bool needFullSync = false;
    bool hasConflict = false;
    // Items of the reply that could not be read and were left out; not sent.
    int unreadItems = 0;

    [[nodiscard]] platform::Json toJson() const;
    [[nodiscard]] static SyncResponse fromJson(const platform::Json& map);
};

} // namespace bw

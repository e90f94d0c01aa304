#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include "platform/json/json.h"

namespace bw {

// Queries of hard_delete_records, the applied physical deletions; every value is bound.
class HardDeleteDao
{
public:
    HardDeleteDao() = delete;

    // Newest hard_delete_time of the user's records, 0 without any: the feed position.
    [[nodiscard]] static qint64 getLastHardDeleteTime(const QString& userId);
    // INSERT OR REPLACE of each row in one transaction; an empty list does nothing.
    static void batchInsert(const QList<platform::Json>& rows);
    // Purges the user's synced records older than seven days before `nowMs`,
    // except the newest one, which holds the feed position.
    static void cleanupProcessed(const QString& userId, qint64 nowMs);
};

inline constexpr qint64 hardDeleteRetentionMs = 604800000; // 7 days

} // namespace bw

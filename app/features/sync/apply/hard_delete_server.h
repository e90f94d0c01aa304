#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "platform/json/json.h"

namespace bw {

class SyncService;

// A physical deletion of the feed: "entityType", "entityId", "hardDeleteTime".
struct HardDeleteRecord
{
    QString entityType;
    QString entityId;
    qint64 hardDeleteTime = 0;

    bool operator==(const HardDeleteRecord&) const = default;
};

// Fetches the service's physical deletions newer than the device's position,
// removes those rows and their pending journal rows, and records them.
class HardDeleteServer
{
public:
    using Clock = std::function<qint64()>; // epoch milliseconds

    explicit HardDeleteServer(SyncService& service, Clock systemClock = {});

    // The caller passes HardDeleteDao::getLastHardDeleteTime(userId). Feed
    // failures reach the caller; a record that cannot be read is reported on
    // the console and skipped. Returns the records applied.
    QList<HardDeleteRecord> syncAndProcessHardDeletes(const QString& userId, qint64 lastHardDeleteTime);

    // Applies records already fetched, all in one transaction; the purge
    // counts seven days back from nowMs.
    static void applyRecords(const QString& userId, const QList<HardDeleteRecord>& records, qint64 nowMs);

    // The readable records of a feed reply, in order.
    [[nodiscard]] static QList<HardDeleteRecord> readRecords(const platform::Json& feed);

private:
    SyncService& m_service;
    Clock m_clock;
};

} // namespace bw

#pragma once

#include <QString>
#include <QtGlobal>

#include "app/features/sync/apply/download_writer.h"
#include "app/core/journal/sync_item.h"
#include "platform/json/json.h"

namespace bw {

// Writes downloaded review-log items into review_log, for the given user.
class ReviewLogSyncApplier
{
public:
    using Clock = DownloadWriter::Clock;

    explicit ReviewLogSyncApplier(Clock systemClock = {});

    // In a transaction of its own. A deletion needs no data.
    void processItem(const QString& userId, const SyncItem& item);
    // Inside a download; returns false when there was nothing to write.
    bool processItem(DownloadWriter& writer, const QString& userId, const SyncItem& item);

    // Data object (service or row keys) -> row; the user id is always userId.
    [[nodiscard]] static platform::Json convertLogData(const QString& userId, const platform::Json& data, qint64 now);

private:
    Clock m_clock;
};

} // namespace bw

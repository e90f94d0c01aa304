#pragma once

#include <QString>
#include <QtGlobal>

#include "app/features/sync/apply/download_writer.h"
#include "app/core/journal/sync_item.h"
#include "platform/json/json.h"

namespace bw {

// Writes downloaded FSRS-7 weight profiles into scheduler_config, for the
// given user, and drops that user's cached weights.
class SchedulerConfigSyncApplier
{
public:
    using Clock = DownloadWriter::Clock;

    explicit SchedulerConfigSyncApplier(Clock systemClock = {});

    // In a transaction of its own; the cache is dropped once it committed.
    void processItem(const QString& userId, const SyncItem& item);
    // Inside a download; the caller drops the cache after committing.
    // Returns false when there was nothing to write.
    bool processItem(DownloadWriter& writer, const QString& userId, const SyncItem& item);

    // Data object (service or row keys) -> row; the user id is always userId.
    [[nodiscard]] static platform::Json convertConfigData(const QString& userId, const platform::Json& data,
                                                          qint64 now);

private:
    Clock m_clock;
};

} // namespace bw

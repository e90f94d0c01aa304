#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/core/storage/storage_service.h"
#include "app/features/sync/application/download_retries.h"
#include "app/core/journal/change_collector.h"
#include "app/core/journal/sync_position.h"
#include "app/features/sync/apply/sync_manager_downlink.h"
#include "app/features/sync/domain/sync_records.h"

namespace bw {

class HardDeleteServer;
class SyncService;

// What downloads wrote since it was last taken.
struct DownloadChanges
{
    bool any = false;           // any study data at all
    QSet<QString> notes;        // folders and notes whose row or cards were written
    int replacedLocalEdits = 0; // pending local changes the service's winners replaced

    bool operator==(const DownloadChanges&) const = default;
};

// One synchronisation of the signed-in account's data with the service:
// physical deletions first, then the incremental exchange or the full
// download. Plain synchronous code for a worker; cycles must not overlap
// (the caller keeps them apart). Never loses a local change: journal rows are
// cleared only at the version that was uploaded, and downloaded rows never
// overwrite an entity with a pending local change.
class SyncManager
{
public:
    using Clock = std::function<qint64()>; // epoch milliseconds

    SyncManager(std::shared_ptr<SyncService> service, StorageService settings, ChangeCollector collector,
                QString userId, Clock systemClock = {});
    ~SyncManager();
    SyncManager(const SyncManager&) = delete;
    SyncManager& operator=(const SyncManager&) = delete;

    // Throw what they cannot handle (NetworkException, database errors).
    SyncResponse sync();
    SyncResponse syncAll();

    [[nodiscard]] qint64 getPendingCount() const;
    // What the cycles since the last call wrote of downloaded study data
    // (folders, notes, cards, plans, tasks, physical deletions); clears it.
    // Also filled after a cycle that failed part way through.
    [[nodiscard]] DownloadChanges takeDownloadChanges() noexcept { return std::exchange(m_downloadChanges, {}); }
    [[nodiscard]] const QString& userId() const noexcept { return m_userId; }

private:
    // Journal version of each uploaded entity when it was collected, by entity id.
    using Sent = QHash<QString, qint64>;

    [[nodiscard]] static Sent sentOf(const QList<SyncItem>& items);
    SyncResponse runSync();
    SyncResponse runSyncAll();
    void processHardDeletes();
    // The pending items, handed to the service in the same step: each stays
    // under way until `flight` ends, so a direct write of it meanwhile marks nothing.
    QList<SyncItem> collect(CreationFlight& flight);
    // Sends the items; creations the service refused become pending creations again.
    SyncResponse upload(const QList<SyncItem>& items, CreationFlight& flight);
    void handleSyncResponse(const SyncResponse& response, Sent& sent);
    // Applies the service's winners. An uploaded row that a winner replaced
    // is then marked at the version it was replaced at (`sent` moves on), so
    // a path repair of the winner since stays pending. `repairs` are the
    // path repairs of this cycle's downloads so far: they are no edits, and
    // a row they alone moved on may still be replaced.
    void resolveConflicts(const QList<SyncConflict>& conflicts, Sent& sent,
                          const QList<RepairedJournalRow>& repairs = {});
    // Marks the successful results that name an uploaded entity; returns how many.
    int markAccepted(const QList<SyncResult>& results, const Sent& sent);
    void markAll(const Sent& sent);
    void markSynced(const QStringList& ids, const Sent& sent);
    // Applies the items; the ones that fail are kept for the next cycles.
    DownloadReport applyDownloaded(const QList<SyncItem>& items, const QList<JournalMark>& overwritable = {});
    // Applies the kept items again, before anything new arrives.
    void retryKeptDownloads();
    void noteChanges(const DownloadReport& report);
    void noteChanges(const QStringList& notes);
    void updateLastSyncTime();

    std::shared_ptr<SyncService> m_service;
    ChangeCollector m_collector;
    std::unique_ptr<HardDeleteServer> m_hardDeleteServer;
    QString m_userId;
    SyncPosition m_position;
    DownloadRetries m_retries;
    Clock m_clock;
    DownloadChanges m_downloadChanges;
};

} // namespace bw

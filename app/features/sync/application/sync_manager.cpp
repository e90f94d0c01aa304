#include "app/features/sync/application/sync_manager.h"

#include <QDateTime>
#include <QSet>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/utils/logging/console_line.h"
#include "app/features/sync/data/change_upload.h"
#include "app/features/sync/apply/hard_delete_dao.h"
#include "app/features/sync/apply/hard_delete_server.h"
#include "app/features/sync/apply/sync_manager_downlink.h"
#include "app/features/sync/data/sync_service.h"
#include "app/utils/logging/app_logger.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// A downloaded item is tried this often, counting its arrival, before it is given up.
constexpr int maxDownloadTries = 3;

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkException& e) {
        return e.toString();
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"未知错误"_s;
    }
}

// The journal versions path repairs moved each row on through, in order.
using RepairSteps = QHash<QString, QList<RepairedJournalRow>>;

RepairSteps stepsOf(const QList<RepairedJournalRow>& repairs)
{
    RepairSteps steps;
    for (const RepairedJournalRow& r : repairs)
        steps[r.entityId].append(r);
    return steps;
}

// The version of a row collected at `version` once the path repairs alone
// moved it on; an edit in between ends the chain.
qint64 afterRepairs(const RepairSteps& steps, const QString& id, qint64 version)
{
    for (const RepairedJournalRow& r : steps.value(id))
        if (r.from == version)
            version = r.to;
    return version;
}

} // namespace

SyncManager::SyncManager(std::shared_ptr<SyncService> service, StorageService settings, ChangeCollector collector,
                         QString userId, Clock systemClock)
    : m_service(std::move(service))
    , m_collector(std::move(collector))
    , m_hardDeleteServer(std::make_unique<HardDeleteServer>(*m_service))
    , m_userId(std::move(userId))
    , m_position(m_userId, settings)
    , m_retries(m_userId, settings)
    , m_clock(systemClock ? std::move(systemClock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
}

SyncManager::~SyncManager() = default;

qint64 SyncManager::getPendingCount() const
{
    return m_collector.getPendingCount();
}

SyncResponse SyncManager::sync()
{
    try {
        return runSync();
    } catch (...) {
        printConsoleLine(u"同步过程中发生错误: "_s + errorText(std::current_exception()));
        throw;
    }
}

SyncResponse SyncManager::syncAll()
{
    try {
        return runSyncAll();
    } catch (...) {
        printConsoleLine(u"全量同步过程中发生错误: "_s + errorText(std::current_exception()));
        throw;
    }
}

void SyncManager::processHardDeletes()
{
    try {
        const QList<HardDeleteRecord> removed = m_hardDeleteServer->syncAndProcessHardDeletes(
            m_userId, HardDeleteDao::getLastHardDeleteTime(m_userId));
        if (!removed.isEmpty())
            m_downloadChanges.any = true;
        QStringList folders;
        for (const HardDeleteRecord& r : removed)
            if (r.entityType == sync_entity::folder)
                folders << r.entityId;
        noteChanges(folders);
    } catch (...) {
        printConsoleLine(u"处理硬删除记录失败: "_s + errorText(std::current_exception()));
    }
}

QList<SyncItem> SyncManager::collect(CreationFlight& flight)
{
    // One transaction: a deletion recorded in between must not cancel a
    // creation that is about to be sent.
    return DatabaseService::transaction([&](platform::Transaction& txn) {
        QList<SyncItem> items = collectAllChanges(m_collector);
        flight = m_collector.sendUpload(txn, items);
        return items;
    });
}

SyncResponse SyncManager::upload(const QList<SyncItem>& items, CreationFlight& flight)
{
    const SyncRequest request(items, m_position.time(), m_position.token(), m_clock());
    SyncResponse response;
    try {
        response = m_service->syncWithRetry(request, m_userId);
    } catch (const NetworkException& e) {
        // A refusal (4xx) took nothing; any other failure may have landed.
        if (!e.retryable())
            flight.refused();
        throw;
    }
    // A full-sync request is answered by sending the items again.
    if (!response.success && !response.needFullSync) {
        flight.refused();
    } else if (response.success) {
        QStringList refused;
        for (const SyncResult& r : response.results)
            if (!r.success)
                refused << r.entityId;
        if (!refused.isEmpty())
            flight.refused(refused);
    }
    return response;
}

SyncManager::Sent SyncManager::sentOf(const QList<SyncItem>& items)
{
    Sent sent;
    for (const SyncItem& item : items)
        sent.insert(item.entityId, item.version);
    return sent;
}

SyncResponse SyncManager::runSync()
{
    // A position left by another account is never continued from.
    bindSyncPositionToUser(m_userId);
    retryKeptDownloads();
    processHardDeletes();
    CreationFlight flight;
    const QList<SyncItem> items = collect(flight);
    Sent sent = sentOf(items);

    const SyncResponse response = upload(items, flight);
    flight = {}; // answered: the rows may be marked now
    if (!response.success && response.needFullSync)
        return response;
    handleSyncResponse(response, sent);
    if (!response.success)
        return response;

    if (!response.results.isEmpty()) {
        markAccepted(response.results, sent);
        for (const SyncResult& r : response.results)
            if (!r.success)
                printConsoleLine(u"同步失败: "_s + r.entityId + u" - "_s + r.errorMessage.value_or(QString()));
    } else {
        markAll(sent);
    }
    updateLastSyncTime();
    return response;
}

void SyncManager::handleSyncResponse(const SyncResponse& response, Sent& sent)
{
    if (!response.success) {
        printConsoleLine(u"同步失败: "_s + response.message);
        return;
    }
    const DownloadReport download = applyDownloaded(response.items);
    if (response.syncToken)
        m_position.storeToken(*response.syncToken);
    // The token now lies past what could not be read: no later incremental
    // download brings it again, a full one does.
    if (response.unreadItems > 0)
        m_position.requestFullCycle();
    if (!response.conflicts.isEmpty())
        resolveConflicts(response.conflicts, sent, download.repairedJournal);
}

DownloadReport SyncManager::applyDownloaded(const QList<SyncItem>& items, const QList<JournalMark>& overwritable)
{
    if (items.isEmpty())
        return {};
    // Rows with a pending local change (this request's uploads, edits made
    // since, the rows kept for a re-upload) are left alone by the downlink:
    // the service decides them through results and conflicts.
    const DownloadReport report = SyncManagerDownlink(m_userId, m_clock).processServerData(items, overwritable);
    noteChanges(report);
    QList<KeptDownload> kept = m_retries.load();
    if (kept.isEmpty() && report.failedItems.isEmpty())
        return report;
    // A newer state of an entity replaces what was kept of it.
    QSet<QString> arrived;
    for (const SyncItem& item : items)
        arrived.insert(item.entityType + u'/' + item.entityId);
    kept.removeIf([&](const KeptDownload& k) { return arrived.contains(k.item.entityType + u'/' + k.item.entityId); });
    for (const FailedDownload& f : report.failedItems)
        kept.append({f.item, 1});
    m_retries.save(kept);
    return report;
}

void SyncManager::noteChanges(const DownloadReport& report)
{
    if (report.applied > 0 || !report.removedDuplicateTasks.isEmpty())
        m_downloadChanges.any = true;
    m_downloadChanges.replacedLocalEdits += static_cast<int>(report.replacedLocal.size());
    noteChanges(report.notes);
}

void SyncManager::noteChanges(const QStringList& notes)
{
    for (const QString& id : notes)
        m_downloadChanges.notes.insert(id);
}

void SyncManager::retryKeptDownloads()
{
    const QList<KeptDownload> kept = m_retries.load();
    if (kept.isEmpty())
        return;
    QList<SyncItem> items;
    items.reserve(kept.size());
    for (const KeptDownload& k : kept)
        items.append(k.item);
    const DownloadReport report = SyncManagerDownlink(m_userId, m_clock).processServerData(items);
    noteChanges(report);
    const QList<FailedDownload>& failed = report.failedItems;
    // The failures come in list order: a walk pairs them with the kept items.
    QList<KeptDownload> still;
    qsizetype next = 0;
    for (const KeptDownload& k : kept) {
        if (next >= failed.size() || !(failed[next].item == k.item))
            continue; // applied, or left to a pending local change
        const QString& error = failed[next++].error;
        if (k.tries + 1 >= maxDownloadTries)
            AppLogger::e(u"[SyncManager] 同步数据多次写入失败，已放弃: "_s + k.item.entityType + u" "_s
                             + k.item.entityId,
                         error);
        else
            still.append({k.item, k.tries + 1});
    }
    m_retries.save(still);
}

void SyncManager::resolveConflicts(const QList<SyncConflict>& conflicts, Sent& sent,
                                   const QList<RepairedJournalRow>& repairs)
{
    static const QStringList appliedTypes{sync_entity::folder, sync_entity::plan, sync_entity::task, sync_entity::card,
                                          sync_entity::schedulerConfig};
    const RepairSteps steps = stepsOf(repairs);
    QList<SyncItem> remote;
    QList<JournalMark> overwritable;
    for (const SyncConflict& c : conflicts) {
        printConsoleLine(u"发现冲突（已自动解决）: "_s + c.type + u" - "_s + c.id);
        printConsoleLine(u"本地时间: "_s + QString::number(c.localUpdateTime) + u", 远程时间: "_s
                         + QString::number(c.remoteUpdateTime));
        printConsoleLine(u"解决结果: "_s + (c.useLocal ? u"使用本地数据"_s : u"使用远程数据"_s));
        if (c.useLocal) {
            printConsoleLine(u"保留本地数据: "_s + c.id);
            continue;
        }
        if (!c.remoteData)
            continue;
        if (appliedTypes.contains(c.type)) {
            remote.append(SyncItem{std::nullopt, c.type, c.id, 0, c.remoteUpdateTime, sync_operation::update,
                                   platform::dumpJson(*c.remoteData)});
            // The uploaded row may be replaced, also once a path repair moved
            // it on; an edit made since it was collected is newer than both
            // sides and stays for the next upload.
            if (sent.contains(c.id))
                overwritable.append(JournalMark{c.id, afterRepairs(steps, c.id, sent.value(c.id))});
        }
        printConsoleLine(u"已更新本地数据为远程版本: "_s + c.id);
    }
    applyDownloaded(remote, overwritable);
    for (const JournalMark& replaced : overwritable)
        sent[replaced.entityId] = replaced.version;
}

int SyncManager::markAccepted(const QList<SyncResult>& results, const Sent& sent)
{
    QStringList ids;
    QSet<QString> seen;
    for (const SyncResult& r : results) {
        // A verdict on something this request did not send marks nothing.
        if (r.success && sent.contains(r.entityId) && !seen.contains(r.entityId)) {
            seen.insert(r.entityId);
            ids.append(r.entityId);
        }
    }
    markSynced(ids, sent);
    return static_cast<int>(ids.size());
}

void SyncManager::markAll(const Sent& sent)
{
    markSynced(sent.keys(), sent);
}

void SyncManager::markSynced(const QStringList& ids, const Sent& sent)
{
    QList<JournalMark> marks;
    marks.reserve(ids.size());
    for (const QString& id : ids)
        marks.append(JournalMark{id, sent.value(id)});
    // At the collected version only: a change recorded during the upload stays pending.
    m_collector.markChangesSynced(marks);
}

void SyncManager::updateLastSyncTime()
{
    m_position.storeTime(m_clock());
}

SyncResponse SyncManager::runSyncAll()
{
    bindSyncPositionToUser(m_userId);
    retryKeptDownloads();
    processHardDeletes();
    CreationFlight flight;
    const QList<SyncItem> pending = collect(flight);
    Sent sent = sentOf(pending);
    bool retry = false;

    if (!pending.isEmpty()) {
        printConsoleLine(u"全量同步前发现 "_s + QString::number(pending.size())
                         + u" 条未同步数据，先执行增量同步上传"_s);
        const SyncResponse pre = upload(pending, flight);
        if (pre.needFullSync) {
            printConsoleLine(u"增量上传因令牌冲突跳过，将在全量同步后用新令牌重试"_s);
            retry = true; // the kept rows stay under way until the re-upload: it sends them as collected
        } else {
            flight = {}; // answered
            if (pre.success) {
                const int marked = markAccepted(pre.results, sent);
                printConsoleLine(u"已上传 "_s + QString::number(marked) + u" 条本地数据到服务器"_s);
            }
        }
    }

    const SyncResponse response = m_service->syncAll(m_userId);
    if (!response.success)
        return response;
    // Rows with a pending change, the kept ones included, are not overwritten
    // (a path repair alone is no change): the re-upload below (or the next
    // cycle) lets the service decide.
    const DownloadReport download = applyDownloaded(response.items);
    if (response.syncToken)
        m_position.storeToken(*response.syncToken);
    updateLastSyncTime();
    // Everything came again; what still cannot be read waits for its next change.
    m_position.clearFullCycleRequest();

    // A row whose pending path repair the download replaced goes up from its
    // new state with the next cycle: what was collected of it is stale now.
    QList<SyncItem> again = pending;
    if (retry && !download.replacedPathRepairs.isEmpty()) {
        const QSet<QString> replaced(download.replacedPathRepairs.cbegin(), download.replacedPathRepairs.cend());
        again.removeIf([&](const SyncItem& item) { return replaced.contains(item.entityId); });
        for (const QString& id : replaced)
            sent.remove(id);
    }
    if (retry && !again.isEmpty()) {
        printConsoleLine(u"全量同步完成，使用新令牌重新上传 "_s + QString::number(again.size())
                         + u" 条本地未同步数据"_s);
        try {
            const SyncRequest request(again, m_position.time(), response.syncToken, m_clock());
            const SyncResponse reply = m_service->syncWithRetry(request, m_userId);
            flight = {};
            if (reply.success) {
                // The service may answer for a kept entity that it deleted
                // meanwhile: its verdict is applied before the rows are marked.
                resolveConflicts(reply.conflicts, sent, download.repairedJournal);
                const int marked = markAccepted(reply.results, sent);
                printConsoleLine(u"重新上传完成，成功 "_s + QString::number(marked) + u" 条"_s);
            }
        } catch (...) {
            printConsoleLine(u"重新上传未同步数据失败，将在下次同步重试: "_s + errorText(std::current_exception()));
        }
    }
    return response;
}

} // namespace bw

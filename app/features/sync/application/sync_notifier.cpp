/*
 * Carries a sync request through a precondition check, one cycle on a worker and a closing state
 * change. smartSync claims the busy flag and wraps it in a lease; the callbacks of both steps
 * share that lease, and finish gives it up once the outcome is set. A cycle reports its failure as
 * an outcome, not an exception, so rows written before it stopped still reach the download
 * callback. Journal changes take a separate path: they start a short timer that recounts the
 * unsent rows without the flag.
 */
#include "app/features/sync/application/sync_notifier.h"

#include "app/utils/logging/console_line.h"
#include "app/core/network/network_exception.h"
#include "app/features/sync/application/sync_manager.h"
#include "app/core/network/sync_check_service.h"
#include "app/features/sync/check/sync_strategy_service.h"
#include "platform/state/run_then.h"

namespace bw {

using namespace Qt::StringLiterals;

// Holds the busy flag for one request. Released explicitly when the request
// ends, and in any case when the last step holding it is dropped (a job whose
// owner died, an exception nobody expected), so the flag never stays set.
class SyncNotifier::BusyLease
{
public:
    // Expects the flag to be set already. Sharing it lets a lease in a late callback outlive the
    // notifier.
    explicit BusyLease(std::shared_ptr<std::atomic<bool>> flag)
        : m_flag(std::move(flag))
    {
    }
    ~BusyLease() { release(); }
    BusyLease(const BusyLease&) = delete;
    BusyLease& operator=(const BusyLease&) = delete;
    // Once only: a later request may hold the flag by the time this lease dies.
    void release()
    {
        if (!m_released.exchange(true))
            m_flag->store(false);
    }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
    std::atomic<bool> m_released{false};
};

namespace {

struct CycleOutcome
{
    bool success = false;
    std::optional<QString> error = {};
    DownloadChanges download = {};
};

CycleOutcome runCycleOnWorker(SyncManager& manager, SyncStrategyService& strategy);

// One cycle with the fall-back to a full one; never throws. Rows a failed
// cycle applied before it stopped are reported too.
CycleOutcome runOnWorker(SyncManager& manager, SyncStrategyService& strategy)
{
    CycleOutcome outcome = runCycleOnWorker(manager, strategy);
    outcome.download = manager.takeDownloadChanges();
    return outcome;
}

CycleOutcome runCycleOnWorker(SyncManager& manager, SyncStrategyService& strategy)
{
    try {
        const SyncStrategy chosen = strategy.determineSyncStrategy(manager.userId());
        SyncResponse response;
        if (chosen.needFullSync) {
            printConsoleLine(u"执行全量同步: "_s + chosen.reason);
            response = manager.syncAll();
        } else {
            printConsoleLine(u"执行增量同步: "_s + chosen.reason);
            response = manager.sync();
            if (response.success && !response.conflicts.isEmpty())
                printConsoleLine(u"同步完成，自动解决了 "_s + QString::number(response.conflicts.size())
                                 + u" 个冲突"_s);
            // Only a failure that asks for a full sync gets a second attempt. The full response
            // then replaces the first, so an incremental failure followed by a full success counts
            // as success. An exception from sync() skips this step and ends the cycle.
            if (!response.success && response.needFullSync) {
                printConsoleLine(u"增量同步失败，自动降级为全量同步: "_s + response.message);
                response = manager.syncAll();
            }
        }
        if (response.success)
            return {.success = true};
        return {.error = response.message};
    } catch (const NetworkException& e) {
        return {.error = e.toString()};
    } catch (const AppException& e) {
        return {.error = e.message()};
    } catch (const std::exception& e) {
        return {.error = QString::fromUtf8(e.what())};
    }
}

} // namespace

SyncNotifier::SyncNotifier(std::shared_ptr<SyncManager> manager, std::shared_ptr<SyncStrategyService> strategy,
                           std::shared_ptr<SyncCheckService> check, QObject* parent)
    : StateNotifier(SyncState{}, parent)
    , m_manager(std::move(manager))
    , m_strategy(std::move(strategy))
    , m_check(std::move(check))
{
    // Without a manager the journal is not watched and the count keeps its initial 0.
    if (!m_manager)
        return;
    // What is unsent changes with every local write and direct call, not only
    // with a cycle; a burst of writes is counted once.
    m_pendingRefresh.setSingleShot(true);
    m_pendingRefresh.setInterval(pendingRefreshDelayMs);
    connect(&m_pendingRefresh, &QTimer::timeout, this, &SyncNotifier::updatePendingCount);
    // Queued, so the lambda runs on this object's thread whichever thread reports the change; a
    // QTimer must be started from its own thread.
    connect(
        &JournalWatch::instance(), &JournalWatch::changed, this,
        [this] {
            // A running timer is not restarted: writes at 0, 40 and 90 ms give one count at about
            // 100 ms, and steady writing cannot put the count off forever.
            if (!m_pendingRefresh.isActive())
                m_pendingRefresh.start();
        },
        Qt::QueuedConnection);
    updatePendingCount();
}

void SyncNotifier::smartSync()
{
    bool expected = false;
    // Test and set in one atomic step, so two requests cannot both find the flag clear.
    if (!m_busyFlag->compare_exchange_strong(expected, true)) {
        printConsoleLine(u"同步正在进行中，跳过本次请求"_s);
        return;
    }
    auto lease = std::make_shared<BusyLease>(m_busyFlag);
    platform::runThen(
        this, [check = m_check] { return check->canSyncWithResult(); },
        [this, lease](const SyncCheckResult& result) {
            if (!result.canSync)
                return finish(lease, {.status = SyncStatus::error, .lastError = result.message});
            if (!m_manager)
                return finish(lease, {.status = SyncStatus::error, .lastError = u"同步管理器未初始化"_s});
            runCycle(lease);
        },
        [this, lease](const AppException& e) {
            finish(lease, {.status = SyncStatus::error, .lastError = e.message()});
        });
}

void SyncNotifier::runCycle(std::shared_ptr<BusyLease> lease)
{
    // Leaving lastError out clears the previous request's error; pendingCount is kept.
    setState(state().copyWith({.status = SyncStatus::syncing, .progress = 0}));
    platform::runThen(
        this, [manager = m_manager, strategy = m_strategy] { return runOnWorker(*manager, *strategy); },
        [this, lease](const CycleOutcome& outcome) {
            // Runs before finish, while the flag is still held, and for failed cycles too, as
            // their rows may already be in the tables.
            if (outcome.download.any && m_onDownloadApplied)
                m_onDownloadApplied(outcome.download);
            const int replaced = outcome.download.replacedLocalEdits;
            if (outcome.success)
                finish(lease, {.status = SyncStatus::success, .progress = 100, .replacedLocalEdits = replaced});
            else
                finish(lease,
                       {.status = SyncStatus::error,
                        .lastError = outcome.error,
                        .progress = 0,
                        .replacedLocalEdits = replaced});
        },
        [this, lease](const AppException& e) {
            finish(lease, {.status = SyncStatus::error, .lastError = e.message(), .progress = 0});
        });
}

void SyncNotifier::finish(std::shared_ptr<BusyLease> lease, SyncState::Changes outcome)
{
    // The flag stays held until the outcome is set. The recount comes last because even a failed
    // cycle may have changed what is unsent.
    setState(state().copyWith(outcome));
    lease->release();
    updatePendingCount();
}

void SyncNotifier::updatePendingCount()
{
    // lastError is passed back in both branches because copyWith clears it when absent; a recount
    // right after a failed cycle would otherwise wipe its message.
    if (!m_manager) {
        setState(state().copyWith({.lastError = state().lastError, .pendingCount = 0}));
        return;
    }
    // The job holds its own share of the manager. A failed count leaves the last number standing.
    platform::runThen(
        this, [manager = m_manager] { return manager->getPendingCount(); },
        [this](qint64 count) { setState(state().copyWith({.lastError = state().lastError, .pendingCount = count})); },
        [](const AppException& e) { printConsoleLine(u"刷新待同步数量失败: "_s + e.message()); });
}

} // namespace bw

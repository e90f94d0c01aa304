#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QTimer>

#include "app/features/sync/application/sync_state.h"
#include "platform/state/state_notifier.h"

namespace bw {

class SyncCheckService;
class SyncManager;
struct DownloadChanges;
class SyncStrategyService;

// Runs one synchronisation on request and publishes its progress. The work
// runs on the worker pool; the state changes on the UI thread. A request made
// while another is in progress, its precondition check included, is dropped.
// The count of unsent journal rows is read at the start, after each cycle
// and after each change of the journal.
class SyncNotifier : public platform::StateNotifier<SyncState>
{
    Q_OBJECT
public:
    // manager is null when nobody is signed in with an account.
    SyncNotifier(std::shared_ptr<SyncManager> manager, std::shared_ptr<SyncStrategyService> strategy,
                 std::shared_ptr<SyncCheckService> check, QObject* parent = nullptr);

    // Returns at once; the outcome is the published state. Virtual so that
    // screens' tests can count requests with a stand-in.
    virtual void smartSync();

    [[nodiscard]] bool isBusy() const { return m_busyFlag->load(); }
    // Runs on the UI thread once after each cycle that wrote downloaded study
    // data, with what it wrote, so that screens reading those tables load again.
    void setOnDownloadApplied(std::function<void(const DownloadChanges&)> onApplied)
    {
        m_onDownloadApplied = std::move(onApplied);
    }

private:
    class BusyLease;
    void runCycle(std::shared_ptr<BusyLease> lease);
    void finish(std::shared_ptr<BusyLease> lease, SyncState::Changes outcome);
    void updatePendingCount();

    std::shared_ptr<SyncManager> m_manager;
    std::shared_ptr<SyncStrategyService> m_strategy;
    std::shared_ptr<SyncCheckService> m_check;
    std::shared_ptr<std::atomic<bool>> m_busyFlag = std::make_shared<std::atomic<bool>>(false);
    static constexpr int pendingRefreshDelayMs = 100;
    QTimer m_pendingRefresh;
    std::function<void(const DownloadChanges&)> m_onDownloadApplied;
};

} // namespace bw

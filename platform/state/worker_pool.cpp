#include "platform/state/worker_pool.h"

#include <algorithm>

#include <QCoreApplication>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include "platform/state/hand_off.h"

namespace bw::platform {

namespace {
// Most jobs wait on the disk or the network rather than compute, so a machine
// with few cores still runs several at once.
constexpr int minimumThreads = 8;

class HandedOffJob final : public QRunnable
{
public:
    explicit HandedOffJob(std::function<void()> job)
        : m_job(std::move(job))
    {
        handOffRelease(this);
    }

    void run() override
    {
        handOffAcquire(this);
        m_job();
    }

private:
    std::function<void()> m_job;
};

} // namespace

QThreadPool& workerPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(QThread::idealThreadCount(), minimumThreads));
        // Jobs still running when the application object goes would outlive
        // what they use: the application waits for them, as it does for Qt's pool.
        qAddPostRoutine([] { workerPool().waitForDone(); });
        return p;
    }();
    return *pool;
}

void startOnPool(QThreadPool& pool, std::function<void()> job)
{
    pool.start(new HandedOffJob(std::move(job)));
}

} // namespace bw::platform

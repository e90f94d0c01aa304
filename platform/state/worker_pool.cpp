#include "platform/state/worker_pool.h"

#include <algorithm>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace bw::platform {

namespace {
// Most jobs wait on the disk or the network rather than compute, so a machine
// with few cores still runs several at once.
constexpr int minimumThreads = 8;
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

} // namespace bw::platform

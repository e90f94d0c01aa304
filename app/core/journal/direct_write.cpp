/*
 * Sends single service writes for local changes, at once, from a hold opened around a transaction,
 * or from a bounded background queue. Each route that reaches the network ends in sendDirectWrite,
 * which asks canSync, can drop a write whose entities an upload carries, and turns a standard
 * exception into a console line. Open holds form a per-thread chain through openHold, while the
 * queues are shared between threads under lanesMutex.
 */
#include "app/core/journal/direct_write.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <QThreadPool>

#include "app/core/journal/change_collector.h"
#include "app/utils/logging/console_line.h"
#include "platform/core/app_exception.h"
#include "platform/http/http_types.h"
#include "platform/state/worker_pool.h"

namespace bw {

namespace {

// A request failure prints its kind, message, address and status only: its
// request carries the bearer header and the body.
QString errorText(const std::exception& e)
{
    if (const auto* failure = dynamic_cast<const platform::http::RequestFailure*>(&e))
        return failure->toString();
    if (const auto* app = dynamic_cast<const AppException*>(&e))
        return app->message();
    return QString::fromUtf8(e.what());
}

// A null unlessUploaded skips the upload check; sendUnlessUploaded passes null because it has just
// asked the collector itself.
void sendDirectWrite(const std::function<bool()>& canSync, const QString& failurePrefix,
                     const std::function<void()>& call, const DirectWriteOf* unlessUploaded)
{
    try {
        // An empty canSync counts as a refusal. The question is asked at sending time, so a held
        // or queued write obeys the state of that moment, not of the moment it was created.
        if (!canSync || !canSync())
            return;
        if (unlessUploaded && ChangeCollector(unlessUploaded->userId).carriedByUpload(unlessUploaded->entityIds))
            return;
        call();
    } catch (const std::exception& e) {
        printConsoleLine(failurePrefix + errorText(e));
    }
}

} // namespace

void runDirectWrite(const DirectWriteOf& of, const std::function<bool()>& canSync, const QString& failurePrefix,
                    const std::function<void()>& call)
{
    sendDirectWrite(canSync, failurePrefix, call, &of);
}

namespace {

// The innermost open hold of this thread, null when there is none. Being thread-local, it needs no
// lock.
thread_local HeldDirectWrites* openHold = nullptr;

} // namespace

HeldDirectWrites::HeldDirectWrites()
    : m_outer(openHold)
{
    openHold = this;
}

HeldDirectWrites::~HeldDirectWrites()
{
    // Closing does not send: writes still held here are dropped with m_held unless run() was
    // called.
    close();
}

void HeldDirectWrites::close()
{
    // run() closes first and the destructor closes again. Without this check the second call would
    // write openHold once more and could unhook a hold opened in between.
    if (!m_open)
        return;
    m_open = false;
    // Restores the enclosing hold, so nested holds must close in reverse order and on the thread
    // that opened them.
    openHold = m_outer;
}

void HeldDirectWrites::run()
{
    close();
    if (m_held.empty())
        return;
    // All held writes travel as one job. As separate jobs they could overlap, since a lane allows
    // at least two drains at once.
    runBackgroundWrite(&platform::workerPool(), [held = std::move(m_held)] {
        for (const std::function<void()>& write : held)
            write();
    });
    // A moved-from vector has no guaranteed content; clearing it makes a second run() find nothing
    // to send.
    m_held.clear();
}

void runDirectWriteOrHold(DirectWriteOf of, std::function<bool()> canSync, QString failurePrefix,
                          std::function<void()> call)
{
    if (HeldDirectWrites* hold = openHold) {
        hold->m_held.push_back([of = std::move(of), canSync = std::move(canSync), prefix = std::move(failurePrefix),
                                call = std::move(call)] { runDirectWrite(of, canSync, prefix, call); });
        return;
    }
    runDirectWrite(of, canSync, failurePrefix, call);
}

namespace {

// The queued background writes of one pool and how many drain them now.
struct WriteLane
{
    std::deque<std::function<void()>> jobs;
    // Counts drain loops from the moment they are requested, including those the pool has not
    // started yet.
    int draining = 0;
};

std::mutex lanesMutex;
std::unordered_map<QThreadPool*, WriteLane>& lanes()
{
    static std::unordered_map<QThreadPool*, WriteLane> all; // guarded by lanesMutex
    return all;
}

void drain(QThreadPool* pool)
{
    for (;;) {
        std::function<void()> job;
        {
            // The lock covers only taking the job. Running the job under it would deadlock as soon
            // as a job queued another through runBackgroundWrite.
            std::scoped_lock lock(lanesMutex);
            WriteLane& lane = lanes()[pool];
            if (lane.jobs.empty()) {
                // The empty check and the decrement share one lock, so a job pushed afterwards
                // sees the lower count and starts a new drain instead of being stranded.
                --lane.draining;
                return;
            }
            job = std::move(lane.jobs.front());
            lane.jobs.pop_front();
        }
        job();
    }
}

} // namespace

void runBackgroundWrite(QThreadPool* pool, std::function<void()> job)
{
    // A pool of 16 threads allows 4 drains; one of 4 threads would give 1, which is raised to 2.
    const int most = std::max(2, pool->maxThreadCount() / 4);
    bool startDrain = false;
    {
        std::scoped_lock lock(lanesMutex);
        WriteLane& lane = lanes()[pool];
        lane.jobs.push_back(std::move(job));
        if (lane.draining < most) {
            ++lane.draining;
            startDrain = true;
        }
    }
    // When the limit is already reached, a counted drain picks the job up before it ends, so
    // nothing needs starting.
    if (startDrain)
        platform::startOnPool(*pool, [pool] { drain(pool); });
}

void runDirectWriteInBackground(DirectWriteOf of, std::function<bool()> canSync, QString failurePrefix,
                                std::function<void()> call)
{
    runBackgroundWrite(&platform::workerPool(),
                       [of = std::move(of), canSync = std::move(canSync), prefix = std::move(failurePrefix),
                        call = std::move(call)] { runDirectWrite(of, canSync, prefix, call); });
}

namespace {

struct UploadBoundWrite
{
    QString userId;
    QStringList entityIds;
    std::function<bool()> canSync;
    QString failurePrefix;
    std::function<void()> call;
};

void sendUnlessUploaded(const std::shared_ptr<const UploadBoundWrite>& write)
{
    // If the collector takes the callback, the write is finished here for now. The callback queues
    // it again and the check runs afresh, so another upload can hold it once more.
    const bool held = ChangeCollector(write->userId).holdWhileUploaded(write->entityIds, [write] {
        runBackgroundWrite(&platform::workerPool(), [write] { sendUnlessUploaded(write); });
    });
    if (!held)
        sendDirectWrite(write->canSync, write->failurePrefix, write->call, nullptr);
}

} // namespace

void runDirectWriteAfterUploads(QString userId, QStringList entityIds, std::function<bool()> canSync,
                                QString failurePrefix, std::function<void()> call)
{
    // Shared and const because the queued job and the callback both refer to the write, possibly
    // over several rounds, and copying a closure then copies only a pointer.
    auto write = std::make_shared<const UploadBoundWrite>(UploadBoundWrite{
        std::move(userId), std::move(entityIds), std::move(canSync), std::move(failurePrefix), std::move(call)});
    runBackgroundWrite(&platform::workerPool(), [write] { sendUnlessUploaded(write); });
}

} // namespace bw

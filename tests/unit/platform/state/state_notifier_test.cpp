/*
 * Checks where values end up when they are let go of. A notifier keeps its current record and the
 * one before, so a record reaches release() on the second change after it was set;
 * releaseInBackground destroys a value on a worker thread.
 */
#include <memory>

#include <QList>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include "platform/state/state_notifier.h"
#include "platform/state/worker_pool.h"

using namespace Qt::StringLiterals;

namespace {

// Records every record let go of, in order, and the thread that saw it.
class KeepingNotifier final : public bw::platform::StateNotifier<QString>
{
public:
    KeepingNotifier()
        : StateNotifier(u"first"_s)
    {
    }
    // Has to happen here: in the base destructor a virtual call no longer reaches this class's
    // release().
    ~KeepingNotifier() override { releaseRecords(); }

    using StateNotifier::setState;
    // Borrowed; the list must outlive the notifier, whose destructor still adds to it.
    QStringList* released = nullptr;

protected:
    void release(QString&& old) override
    {
        if (released)
            *released << std::move(old);
    }
};

struct ThreadOfDestruction
{
    std::shared_ptr<QThread*> at = std::make_shared<QThread*>(nullptr);
    ThreadOfDestruction() = default;
    // Moving leaves the source with a null pointer, so destroying an emptied object records
    // nothing.
    ThreadOfDestruction(ThreadOfDestruction&& other) noexcept = default;
    ~ThreadOfDestruction()
    {
        if (at)
            *at = QThread::currentThread();
    }
};

} // namespace

TEST(StateNotifier, EveryRecordLetGoOfReachesReleaseOnceWhileListenersKeepTheLastTwo)
{
    QStringList released;
    {
        KeepingNotifier notifier;
        notifier.released = &released;
        notifier.setState(u"second"_s);
        EXPECT_TRUE(released.isEmpty()); // "first" is the record before
        notifier.setState(u"third"_s);
        notifier.setState(u"third"_s); // the same record: nothing replaced
        EXPECT_EQ(released, QStringList{u"first"_s});
        EXPECT_EQ(notifier.previousState(), u"second"_s);
        EXPECT_EQ(notifier.state(), u"third"_s);
    }
    // Leaving the block destroyed the notifier, which released the previous record and then the
    // current one.
    EXPECT_EQ(released, (QStringList{u"first"_s, u"second"_s, u"third"_s}));
}

TEST(WorkerPool, AValueReleasedInBackgroundIsDestroyedOnAWorker)
{
    ThreadOfDestruction value;
    // Copied before the move, which empties value.at.
    const std::shared_ptr<QThread*> at = value.at;
    bw::platform::releaseInBackground(std::move(value));
    bw::platform::workerPool().waitForDone();
    ASSERT_NE(*at, nullptr);
    EXPECT_NE(*at, QThread::currentThread());
}

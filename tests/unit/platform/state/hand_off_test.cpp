#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include "platform/state/hand_off.h"

using namespace Qt::StringLiterals;

// Built with ThreadSanitizer, a post whose captures it cannot see ordered
// before the job makes the process end in a report.
TEST(PostTo, AJobPostedFromAWorkerRunsOnTheContextsThreadWithWhatItCaptured)
{
    QObject context;
    QString seen;
    int seenCount = 0;
    QThread* ranOn = nullptr;
    std::thread worker([&context, &seen, &seenCount, &ranOn] {
        auto count = std::make_shared<int>(7);
        bw::platform::postTo(&context, [text = u"written on the worker"_s, count, &seen, &seenCount, &ranOn] {
            seen = text;
            seenCount = *count;
            ranOn = QThread::currentThread();
        });
    });
    // Delivered straight from the queue, as a busy UI thread picks it up, not
    // after the loop's wake-up (which ThreadSanitizer takes for an order of
    // its own); joined only after the job ran, so the join orders nothing.
    QDeadlineTimer deadline(30000);
    while (!ranOn && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents(&context, QEvent::MetaCall);
        std::this_thread::yield();
    }
    worker.join();
    ASSERT_NE(ranOn, nullptr);
    EXPECT_EQ(seen, u"written on the worker"_s);
    EXPECT_EQ(seenCount, 7);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

/*
 * Checks that a manual clock runs waits in order of due time, not of scheduling, and shows each
 * callback its own due time. From 1000, advance(250) runs a at 1100 and c, added by a, at 1200,
 * and stops at 1250; b is due at 1300.
 */
#include "platform/ui/device_clock.h"

#include <memory>

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

using bw::platform::ManualDeviceClock;

TEST(ManualDeviceClock, RunsDueWaitsInOrderAtTheirTimeAndSkipsDeadContexts)
{
    ManualDeviceClock clock(1000);
    QObject owner;
    auto gone = std::make_unique<QObject>();
    QStringList ran;
    clock.after(&owner, 300, [&] { ran << QStringLiteral("b@%1").arg(clock.nowMs()); });
    clock.after(&owner, 100, [&] {
        ran << QStringLiteral("a@%1").arg(clock.nowMs());
        // Scheduled while advancing and due within the same step.
        clock.after(&owner, 100, [&] { ran << QStringLiteral("c@%1").arg(clock.nowMs()); });
    });
    clock.after(gone.get(), 50, [&] { ran << QStringLiteral("dead"); });
    gone.reset();

    clock.advance(250);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a@1100"), QStringLiteral("c@1200")}));
    EXPECT_EQ(clock.nowMs(), 1250);
    clock.advance(50);
    EXPECT_EQ(ran.last(), QStringLiteral("b@1300"));
    EXPECT_EQ(clock.pendingCount(), 0);
}

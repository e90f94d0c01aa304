/*
 * Checks that StartGate runs work at once while open, and when closed holds it until open() runs
 * it in order, without the work of destroyed contexts. The gate is static, so the test has to
 * leave it open.
 */
#include "platform/state/start_gate.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::platform::StartGate;

TEST(StartGate, ClosedItKeepsWorkInOrderUntilOpenedAndDropsWorkOfAGoneContext)
{
    QStringList runs;
    QObject context;
    auto* gone = new QObject;
    ASSERT_TRUE(StartGate::isOpen());
    StartGate::whenOpen(&context, [&] { runs << u"open"_s; });
    EXPECT_EQ(runs, QStringList{u"open"_s});

    StartGate::close();
    StartGate::whenOpen(&context, [&] { runs << u"first"_s; });
    StartGate::whenOpen(gone, [&] { runs << u"gone"_s; });
    StartGate::whenOpen(&context, [&] {
        runs << u"second"_s;
        // Added while open() is working through the queue, and still run by that same call.
        StartGate::whenOpen(&context, [&] { runs << u"queued by second"_s; });
    });
    delete gone;
    EXPECT_EQ(runs, QStringList{u"open"_s});

    StartGate::open();
    EXPECT_TRUE(StartGate::isOpen());
    EXPECT_EQ(runs, (QStringList{u"open"_s, u"first"_s, u"second"_s, u"queued by second"_s}));
    StartGate::open();
    EXPECT_EQ(runs.size(), 4);
}

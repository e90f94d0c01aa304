/*
 * Checks that mixColour gives the first colour at 0, the second at 1 and halfway values at 0.5.
 */
#include "app/components/colour_mix.h"

#include <gtest/gtest.h>

using bw::mixColour;

TEST(ColourMix, BlendsEveryChannelIncludingAlpha)
{
    const QColor from = QColor::fromRgb(0, 100, 200, 0);
    const QColor to = QColor::fromRgb(200, 100, 0, 255);
    EXPECT_EQ(mixColour(from, to, 0).rgba(), from.rgba());
    EXPECT_EQ(mixColour(from, to, 1).rgba(), to.rgba());
    const QColor half = mixColour(from, to, 0.5);
    EXPECT_EQ(half.red(), 100);
    EXPECT_EQ(half.green(), 100);
    EXPECT_EQ(half.blue(), 100);
    // Eight bits cannot hold 127.5, so one step is allowed.
    EXPECT_NEAR(half.alphaF(), 0.5, 1.0 / 255);
}

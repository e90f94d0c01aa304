/*
 * Checks how a Transition moves its value to a target, with animations switched off and on. Each
 * test sets the global animation factor before making its Transition on the fixture's widget. The
 * fixture then puts the earlier factor back.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "platform/ui/animation_scale.h"
#include "platform/ui/transition.h"

namespace bw::platform {
namespace {

class TransitionTest : public ::testing::Test
{
protected:
    void TearDown() override { AnimationScale::setFactor(m_before); }
    // Read while the fixture is constructed, before the test body changes the factor.
    const double m_before = AnimationScale::factor();
    QWidget widget;
};

TEST_F(TransitionTest, WithAnimationsOffTheTargetIsReachedAtOnce)
{
    AnimationScale::setFactor(0);
    Transition t(200, &widget);
    QList<double> steps;
    t.onStep([&steps](double v) { steps << v; });
    t.setTarget(1);
    EXPECT_EQ(t.value(), 1);
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(steps, QList<double>{1});
}

TEST_F(TransitionTest, ATurnMidwayEasesBackFromWhereItIs)
{
    AnimationScale::setFactor(1);
    Transition t(400, &widget);
    t.setTarget(1);
    ASSERT_TRUE(t.isRunning());
    // Turning only above 0.2 leaves a margin over the 0.1 checked below, so a snap to 0 would fail
    // there.
    ASSERT_TRUE(QTest::qWaitFor([&t] { return t.value() > 0.2; }, 30'000));
    const double turned = t.value();
    t.setTarget(0);
    // No snap to either end: the first step back starts near the turning point.
    EXPECT_GT(t.value(), 0.1);
    EXPECT_LE(t.value(), turned);
    ASSERT_TRUE(QTest::qWaitFor([&t] { return !t.isRunning(); }, 30'000));
    EXPECT_EQ(t.value(), 0);
}

TEST_F(TransitionTest, JumpToStopsARunningEase)
{
    AnimationScale::setFactor(1);
    Transition t(400, &widget);
    t.setTarget(1);
    t.jumpTo(0.5);
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.value(), 0.5);
    EXPECT_EQ(t.target(), 0.5);
}

} // namespace
} // namespace bw::platform

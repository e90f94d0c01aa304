/*
 * Pins the scheduler's memory-state updates, forgetting curve and interval search to reference
 * numbers computed with the default weights, then checks the guarded entry point and the
 * conversion of an interval to a due date. Most cases feed a state and a rating to stepMemoryState
 * and compare S, D and S_fast; the interval cases go on to nextInterval or
 * nextStatesWithElapsedDays with a retention target. Times are in days, so ten minutes is written
 * 10.0 / 1440.0. The scheduler calls take the weights as an argument, which lets one test damage a
 * copy without disturbing the others.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include <QDateTime>

#include <gtest/gtest.h>

#include "app/features/algorithm/domain/fsrs7_scheduler.h"

namespace {

using bw::Fsrs7CallingRules;
using bw::Fsrs7MemoryState;
using bw::Fsrs7NextStates;
using bw::Fsrs7Scheduler;
using bw::fsrs7DefaultWeights;

const auto& w = fsrs7DefaultWeights;

// The tolerance scales with the expected value: 0.910058981 at 1e-8 allows about 9.1e-9. An
// expected value of zero leaves no tolerance at all, so zero intervals are compared with EXPECT_EQ
// instead.
void expectNear(double actual, double expected, double relative)
{
    EXPECT_NEAR(actual, expected, std::abs(expected) * relative) << "expected " << expected;
}

void expectState(const Fsrs7MemoryState& s, double S, double D, double Sf, double relative = 1e-7)
{
    expectNear(s.S, S, relative);
    expectNear(s.D, D, relative);
    expectNear(s.S_fast, Sf, relative);
}

TEST(Fsrs7Scheduler, RecallAtTimeZeroOrBeforeIsTheCeiling)
{
    // The all-zero state matters here: recall at time zero must not depend on dividing by a
    // stability.
    const Fsrs7MemoryState states[] = {{3.9221, 3.53, 3.1}, {0.0001, 10, 36500}, {1000, 1, 0.01}, {0, 0, 0}};
    for (const auto& s : states) {
        SCOPED_TRACE(s.toString().toStdString());
        // The ceiling is written as a sum because the comparison is exact, and the rounded sum
        // need not equal the literal 0.99999 bit for bit.
        EXPECT_EQ(Fsrs7Scheduler::forgettingCurve(w, s, 0.0), 0.99998 + 0.00001);
        EXPECT_EQ(Fsrs7Scheduler::forgettingCurve(w, s, -3.0), 0.99998 + 0.00001);
    }
}

TEST(Fsrs7Scheduler, CurvePoints)
{
    expectNear(Fsrs7Scheduler::forgettingCurve(w, {10, 5, 10}, 10), 0.910058981, 1e-8);
    expectNear(Fsrs7Scheduler::forgettingCurve(w, {1, 10, 1}, 1), 0.71368823, 1e-7);
}

TEST(Fsrs7Scheduler, FirstReviewGivesTheInitialStateOfEachRating)
{
    struct Case { int rating; double S, D, Sf; };
    // The fast stability starts at 0.8 of the slow one: 3.9221 * 0.8 = 3.13768 for Good. Easy
    // starts at difficulty 1.0.
    const Case cases[] = {
        {1, 0.1104, 6.1686, 0.08832},
        {2, 2.2395, 5.26127831, 1.7916},
        {3, 3.9221, 3.53072398, 3.13768},
        {4, 11.7841, 1.0, 9.42728},
        {7, 11.7841, 1.0, 9.42728},    // above 4 acts as Easy
        {-3, 0.1104, 6.1686, 0.08832}, // below 1 acts as Again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rating);
        // The false flag marks a card without a prior state, so the empty state passed in is not
        // used as a starting point.
        expectState(Fsrs7Scheduler::stepMemoryState(w, {}, c.rating, false, 0.0), c.S, c.D, c.Sf);
        // Elapsed days do not matter for a first review.
        expectState(Fsrs7Scheduler::stepMemoryState(w, {}, c.rating, false, 12.5), c.S, c.D, c.Sf);
    }
}

TEST(Fsrs7Scheduler, RatingZeroReturnsTheStateUntouched)
{
    // These values are far out of range on purpose: rating 0 must hand them back without clamping,
    // with or without the prior-state flag.
    const Fsrs7MemoryState odd{-5, 42, 1e9};
    EXPECT_EQ(Fsrs7Scheduler::stepMemoryState(w, odd, 0, true, 3), odd);
    EXPECT_EQ(Fsrs7Scheduler::stepMemoryState(w, odd, 0, false, 3), odd);
}

TEST(Fsrs7Scheduler, ZerosWithPriorStateAreUpdatedNotInitialised)
{
    // The flag decides, not the contents: zeros marked as a prior state go through the normal
    // update and end near 0.0001, where a first Good would give 3.9221.
    expectState(Fsrs7Scheduler::stepMemoryState(w, {0, 0, 0}, 3, true, 0.0), 0.000100022333, 1.0, 0.0001, 1e-8);
}

TEST(Fsrs7Scheduler, GoodReviewAtDifficultyFiveDriftsTowardEasyInitialDifficulty)
{
    const auto next = Fsrs7Scheduler::stepMemoryState(w, {5, 5, 5}, 3, true, 2.0);
    EXPECT_NEAR(next.D, 4.9523, 1e-4);
}

TEST(Fsrs7Scheduler, SecondReviewsFromTheGoodInitialState)
{
    const Fsrs7MemoryState good{3.9221, 3.53072398, 3.13768};
    struct Case { double t; int r; double S, D, Sf, interval; };
    // Each rating is tried early (1 day), on the day a first Good schedules at 0.9 (4.77772181)
    // and late (30 days). Waiting longer before a success raises S, for Good from 8.21 to 17.9,
    // while D after Hard, Good or Easy does not depend on the wait.
    const Case cases[] = {
        {1.0, 1, 1.18392483, 8.93111105, 0.235182968, 0.000965765},
        {1.0, 2, 6.66830969, 6.11697781, 84.8656896, 5.80885527},
        {1.0, 3, 8.21439398, 3.49771674, 135.769958, 18.0046463},
        {1.0, 4, 8.21439398, 1.0, 147.295703, 37.1395673},
        {4.77772181, 1, 1.2203504, 8.73623888, 0.264621778, 0.00128639},
        {4.77772181, 2, 8.41111233, 6.11697781, 109.086494, 8.23137585},
        {4.77772181, 3, 10.9383744, 3.49771674, 175.076684, 26.1673465},
        {4.77772181, 4, 10.9383744, 1.0, 190.018183, 52.8297498},
        {30, 1, 1.31021087, 8.27933084, 0.294242036, 0.00221163},
        {30, 2, 12.8666176, 6.11697781, 136.566663, 14.7435045},
        {30, 3, 17.9022775, 3.49771674, 219.672869, 47.9529566},
        {30, 4, 17.9022775, 1.0, 238.489777, 94.243275},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.t << " r=" << c.r);
        const auto next = Fsrs7Scheduler::stepMemoryState(w, good, c.r, true, c.t);
        expectState(next, c.S, c.D, c.Sf, 2e-7);
        // The interval is derived from the state just computed, so small differences there carry
        // over; hence the wider 2e-5.
        expectNear(Fsrs7Scheduler::nextInterval(w, next, 0.9), c.interval, 2e-5);
    }
    expectNear(Fsrs7Scheduler::forgettingCurve(w, good, 1.0), 0.937199838, 1e-7);
    expectNear(Fsrs7Scheduler::forgettingCurve(w, good, 30.0), 0.81277921, 1e-7);
}

TEST(Fsrs7Scheduler, AgainNeverRaisesStabilityAndCapsTheFastOne)
{
    const Fsrs7MemoryState again{0.1104, 6.1686, 0.08832};
    // Ten minutes after a first Again. The fast stability lands at 0.0116, well under its cap of
    // 0.8 * 0.0577 = 0.0462.
    const auto r1 = Fsrs7Scheduler::stepMemoryState(w, again, 1, true, 10.0 / 1440.0);
    expectState(r1, 0.0577005685, 8.62067367, 0.0115713131, 2e-7);
    // The cap belongs to Again alone: after Good, S_fast may far exceed S, here 19.9 against 0.54.
    const auto r3 = Fsrs7Scheduler::stepMemoryState(w, again, 3, true, 10.0 / 1440.0);
    expectState(r3, 0.536257775, 6.109214, 19.9374743, 2e-7);

    // {50, 8, 400} starts with S_fast above S, so the cap must cut it: S may not pass 50, which
    // leaves S_fast at most 40.
    const Fsrs7MemoryState states[] = {{3.9221, 3.53, 3.1}, {50, 8, 400}, {0.5, 2, 0.1}, {1000, 5, 1000}};
    for (const auto& s : states) {
        for (double t : {0.0, 0.3, 4.0, 100.0}) {
            SCOPED_TRACE(testing::Message() << s.toString().toStdString() << " t=" << t);
            const auto next = Fsrs7Scheduler::stepMemoryState(w, s, 1, true, t);
            EXPECT_LE(next.S, s.S);
            EXPECT_LE(next.S_fast, 0.8 * next.S);
        }
    }
}

TEST(Fsrs7Scheduler, GoodAndEasyShareSlowStabilityWithDefaults)
{
    const Fsrs7MemoryState s{7, 5, 2};
    const auto good = Fsrs7Scheduler::stepMemoryState(w, s, 3, true, 5);
    const auto easy = Fsrs7Scheduler::stepMemoryState(w, s, 4, true, 5);
    // Exact equality, because with the default weights Easy adds nothing to S over Good; the two
    // ratings differ only in S_fast and D.
    EXPECT_EQ(good.S, easy.S);
    EXPECT_NE(good.S_fast, easy.S_fast);
    EXPECT_NE(good.D, easy.D);
}

TEST(Fsrs7Scheduler, FirstReviewIntervalsByRetention)
{
    struct Case { double retention, again, hard, good, easy; double againTolerance; };
    // Again has its own tolerance per row because its expected values carry fewer digits, such as
    // 1.20e-4 with 1e-2. At 0.9 it is about 3.3 seconds, at 0.70 about 14 minutes.
    const Case cases[] = {
        {0.9, 3.82756e-5, 0.597461173, 4.77772181, 53.8695132, 1e-4},
        {0.8, 4.13387e-4, 8.36499108, 37.6252288, 331.671292, 1e-4},
        {0.85, 1.20e-4, 2.983326, 15.017451, 140.356426, 1e-2},
        {0.70, 0.009736, 50.791527, 217.725001, 1871.21718, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retention);
        const Fsrs7NextStates next = Fsrs7Scheduler::nextStatesWithElapsedDays(w, std::nullopt, 0.0, c.retention);
        expectNear(next.again.interval, c.again, c.againTolerance);
        expectNear(next.hard.interval, c.hard, 1e-6);
        expectNear(next.good.interval, c.good, 1e-7);
        expectNear(next.easy.interval, c.easy, 1e-7);
        EXPECT_EQ(next.good.state.S, 3.9221);
    }
    // At 0.98 a first Good comes back after roughly 235 seconds (0.00272 days), Easy after about
    // 16 hours.
    const auto at098 = Fsrs7Scheduler::nextStatesWithElapsedDays(w, std::nullopt, 0.0, 0.98);
    expectNear(at098.good.interval, 0.00272, 1e-2);
    expectNear(at098.easy.interval, 0.661819, 1e-5);
    // Negative elapsed days count as none.
    EXPECT_EQ(Fsrs7Scheduler::nextStatesWithElapsedDays(w, Fsrs7MemoryState{5, 5, 5}, -4, 0.9),
              Fsrs7Scheduler::nextStatesWithElapsedDays(w, Fsrs7MemoryState{5, 5, 5}, 0, 0.9));
}

TEST(Fsrs7Scheduler, RetentionAtTheEdges)
{
    // A target of 0.9999 is still just under the curve's ceiling of 0.99999, yet it already gives
    // a zero interval, as do targets that cannot be reached.
    for (double r : {0.9999, 1.0, 3.0}) {
        SCOPED_TRACE(r);
        const auto next = Fsrs7Scheduler::nextStatesWithElapsedDays(w, std::nullopt, 0, r);
        EXPECT_EQ(next.again.interval, 0.0);
        EXPECT_EQ(next.hard.interval, 0.0);
        EXPECT_EQ(next.good.interval, 0.0);
        EXPECT_EQ(next.easy.interval, 0.0);
    }
    // Below 0.0001 counts as 0.0001: the longest interval, within a hair of the cap.
    const Fsrs7MemoryState s{3.9221, 3.53072398, 3.13768};
    EXPECT_EQ(Fsrs7Scheduler::nextInterval(w, s, 0.0), Fsrs7Scheduler::nextInterval(w, s, 0.0001));
    EXPECT_GT(Fsrs7Scheduler::nextInterval(w, s, 0.0), 36499.99);
}

TEST(Fsrs7Scheduler, IntervalsThatNeedTheBisection)
{
    // About 0.7 milliseconds, the tiny end of the range, where an absolute tolerance would say
    // nothing.
    expectNear(Fsrs7Scheduler::nextInterval(w, {0.0001, 5, 0.0001}, 0.9), 8.2518e-9, 1e-4);
    const double longest = Fsrs7Scheduler::nextInterval(w, {36500, 1, 36500}, 0.9);
    // The cap of 36500 days may itself be returned, so this bound is inclusive; the next one
    // allows a shortfall of 0.0001 day, under nine seconds.
    EXPECT_LE(longest, 36500.0);
    EXPECT_GT(longest, 36499.9999);
}

TEST(Fsrs7Scheduler, NewtonResultForGoodFirstReviewHitsTheTarget)
{
    const Fsrs7MemoryState good{3.9221, 3.53072398, 3.13768};
    const double t = Fsrs7Scheduler::nextInterval(w, good, 0.9);
    // A round trip: the interval goes back into the curve and must give the requested recall,
    // whatever method found it.
    EXPECT_NEAR(Fsrs7Scheduler::forgettingCurve(w, good, t), 0.9, 1e-9);
}

TEST(Fsrs7Scheduler, StateText)
{
    // Whole numbers keep one decimal, so 1 prints as 1.0.
    EXPECT_EQ(Fsrs7MemoryState({3.9221, 1, 0.5}).toString(), QStringLiteral("Fsrs7MemoryState(S=3.9221, D=1.0, S_fast=0.5)"));
}

TEST(Fsrs7Scheduler, CheckedNextStatesFallBackToDefaultsOnNaN)
{
    const Fsrs7MemoryState s{3, 5, 3};
    // A copy, so changing an entry leaves the shared defaults intact.
    auto bad = fsrs7DefaultWeights;
    bad[26] = 0.0;   // passes the profile rule (finite, not negative), yet inf · 0 at t = 0
    const auto raw = Fsrs7Scheduler::nextStatesWithElapsedDays(bad, s, 0, 0.9);
    // Only one of the three values has to be non-finite; which one is left open.
    EXPECT_FALSE(std::isfinite(raw.good.state.S) && std::isfinite(raw.good.interval) && std::isfinite(raw.good.state.D));

    const auto checked = Fsrs7Scheduler::checkedNextStates(bad, s, 0, 0.9);
    EXPECT_TRUE(checked.usedDefaultWeights);
    EXPECT_FALSE(checked.droppedPriorState);
    // Only the weights are replaced: the prior state is kept and run through the defaults.
    EXPECT_EQ(checked.states, Fsrs7Scheduler::nextStatesWithElapsedDays(fsrs7DefaultWeights, s, 0, 0.9));

    auto huge = fsrs7DefaultWeights;
    huge[30] = 1e300;   // the mixing weights overflow to inf / inf
    EXPECT_TRUE(Fsrs7Scheduler::checkedNextStates(huge, Fsrs7MemoryState{400, 5, 3}, 2, 0.9).usedDefaultWeights);

    const auto good = Fsrs7Scheduler::checkedNextStates(fsrs7DefaultWeights, s, 2, 0.9);
    EXPECT_FALSE(good.usedDefaultWeights);

    const auto broken = Fsrs7Scheduler::checkedNextStates(fsrs7DefaultWeights,
                                                          Fsrs7MemoryState{std::nan(""), 5, 3}, 2, 0.9);
    EXPECT_TRUE(broken.droppedPriorState);
    // A NaN in the state drops the whole state, and the card is then scheduled as a first review.
    EXPECT_EQ(broken.states, Fsrs7Scheduler::nextStatesWithElapsedDays(fsrs7DefaultWeights, std::nullopt, 2, 0.9));
}

TEST(Fsrs7CallingRules, IntervalToDueDate)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    struct Case { double days; qint64 seconds; };
    // Seconds are rounded to the nearest, with a floor of 60: 0.597461173 days is 51620.6 s and
    // gives 51621, 4.77772181 days is 412795.2 s and gives 412795. Zero and 0.0001 days (8.64 s)
    // both become 60.
    const Case cases[] = {
        {0.5, 43200}, {0.0001, 60}, {59.5 / 86400, 60}, {0, 60},
        {0.597461173, 51621}, {4.77772181, 412795}, {53.8695132, 4654326}, {1.0 / 144, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(now.secsTo(Fsrs7CallingRules::intervalToDueDate(c.days, now)), c.seconds);
    }
    // NaN and infinity must throw and not slip into the 60-second floor.
    EXPECT_THROW((void)Fsrs7CallingRules::intervalToDueDate(std::numeric_limits<double>::quiet_NaN(), now),
                 std::domain_error);
    EXPECT_THROW((void)Fsrs7CallingRules::intervalToDueDate(std::numeric_limits<double>::infinity(), now),
                 std::domain_error);
}

} // namespace

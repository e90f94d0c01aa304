/*
 * Pins the scheduler's behaviour, mostly with the default weights: recall over time, the memory
 * state after a review, the interval that brings recall down to a wanted retention, and the
 * turning of that interval into a due date. stepMemoryState produces the next state, nextInterval
 * searches the forgetting curve from it, and nextStatesWithElapsedDays gives state and interval
 * for the four ratings. checkedNextStates adds fallbacks for results that are not finite. The
 * expected numbers belong to the default weights, so changing those weights means new tables here.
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
using bw::fsrs7DefaultWeights;
using bw::Fsrs7MemoryState;
using bw::Fsrs7NextStates;
using bw::Fsrs7Scheduler;

const auto& w = fsrs7DefaultWeights;

// The tolerance scales with the expected value, so one helper serves intervals from 1e-9 days to
// 36500. With 4.77772181 and 1e-7 the allowed error is about 4.8e-7; an expected 0 would demand an
// exact match.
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
    // The all-zero state matters at time 0, where dividing elapsed time by stability would give
    // NaN.
    const Fsrs7MemoryState states[] = {{3.9221, 3.53, 3.1}, {0.0001, 10, 36500}, {1000, 1, 0.01}, {0, 0, 0}};
    for (const auto& s : states) {
        SCOPED_TRACE(s.toString().toStdString());
        // Compared exactly, so the expected value is written as a sum: the rounded result of the
        // addition need not be the double nearest 0.99999.
        EXPECT_EQ(Fsrs7Scheduler::forgettingCurve(w, s, 0.0), 0.99998 + 0.00001);
        EXPECT_EQ(Fsrs7Scheduler::forgettingCurve(w, s, -3.0), 0.99998 + 0.00001);
    }
}

TEST(Fsrs7Scheduler, CurvePoints)
{
    // In both points the elapsed time equals S, yet recall is 0.91 and 0.71, so S is not the time
    // at which recall reaches 0.9.
    expectNear(Fsrs7Scheduler::forgettingCurve(w, {10, 5, 10}, 10), 0.910058981, 1e-8);
    expectNear(Fsrs7Scheduler::forgettingCurve(w, {1, 10, 1}, 1), 0.71368823, 1e-7);
}

TEST(Fsrs7Scheduler, FirstReviewGivesTheInitialStateOfEachRating)
{
    struct Case
    {
        int rating;
        double S, D, Sf;
    };
    // S is the rating's initial stability and S_fast is 0.8 of it, such as 0.8 · 3.9221 = 3.13768
    // for Good. D falls as the rating rises and stops at the floor of 1 for Easy.
    const Case cases[] = {
        {1, 0.1104, 6.1686, 0.08832},  {2, 2.2395, 5.26127831, 1.7916}, {3, 3.9221, 3.53072398, 3.13768},
        {4, 11.7841, 1.0, 9.42728},    {7, 11.7841, 1.0, 9.42728}, // above 4 acts as Easy
        {-3, 0.1104, 6.1686, 0.08832},                             // below 1 acts as Again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rating);
        expectState(Fsrs7Scheduler::stepMemoryState(w, {}, c.rating, false, 0.0), c.S, c.D, c.Sf);
        // Elapsed days do not matter for a first review.
        expectState(Fsrs7Scheduler::stepMemoryState(w, {}, c.rating, false, 12.5), c.S, c.D, c.Sf);
    }
}

TEST(Fsrs7Scheduler, RatingZeroReturnsTheStateUntouched)
{
    const Fsrs7MemoryState odd{-5, 42, 1e9};
    // Rating 0 skips clamping as well as updating, so a negative S, a D of 42 and a huge S_fast
    // come back unchanged, with or without a prior state.
    EXPECT_EQ(Fsrs7Scheduler::stepMemoryState(w, odd, 0, true, 3), odd);
    EXPECT_EQ(Fsrs7Scheduler::stepMemoryState(w, odd, 0, false, 3), odd);
}

TEST(Fsrs7Scheduler, ZerosWithPriorStateAreUpdatedNotInitialised)
{
    // The flag, not the values, tells whether a prior state exists. With false this Good would
    // start at S = 3.9221; with true the result stays at or just above the floors of 0.0001 for S
    // and S_fast and 1 for D.
    expectState(Fsrs7Scheduler::stepMemoryState(w, {0, 0, 0}, 3, true, 0.0), 0.000100022333, 1.0, 0.0001, 1e-8);
}

TEST(Fsrs7Scheduler, GoodReviewAtDifficultyFiveDriftsTowardEasyInitialDifficulty)
{
    const auto next = Fsrs7Scheduler::stepMemoryState(w, {5, 5, 5}, 3, true, 2.0);
    // For Good the numbers in this file fit 0.99 · D plus about 0.0023, with a floor of 1,
    // whatever the elapsed time: 4.95 + 0.0023 = 4.9523.
    EXPECT_NEAR(next.D, 4.9523, 1e-4);
}

TEST(Fsrs7Scheduler, SecondReviewsFromTheGoodInitialState)
{
    const Fsrs7MemoryState good{3.9221, 3.53072398, 3.13768};
    struct Case
    {
        double t;
        int r;
        double S, D, Sf, interval;
    };
    // The three elapsed times are an early, an on-time and a late review: 4.77772181 days is the
    // interval a first Good gets at retention 0.9. The later a successful review, the more S
    // gains, from 3.92 to 8.21, 10.94 and 17.90 for Good.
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
        // The interval starts from the computed state, not the rounded row, and has a wider
        // tolerance because some expected intervals carry only six digits.
        expectNear(Fsrs7Scheduler::nextInterval(w, next, 0.9), c.interval, 2e-5);
    }
    expectNear(Fsrs7Scheduler::forgettingCurve(w, good, 1.0), 0.937199838, 1e-7);
    expectNear(Fsrs7Scheduler::forgettingCurve(w, good, 30.0), 0.81277921, 1e-7);
}

TEST(Fsrs7Scheduler, AgainNeverRaisesStabilityAndCapsTheFastOne)
{
    const Fsrs7MemoryState again{0.1104, 6.1686, 0.08832};
    const auto r1 = Fsrs7Scheduler::stepMemoryState(w, again, 1, true, 10.0 / 1440.0);
    expectState(r1, 0.0577005685, 8.62067367, 0.0115713131, 2e-7);
    const auto r3 = Fsrs7Scheduler::stepMemoryState(w, again, 3, true, 10.0 / 1440.0);
    // The cap of 0.8 · S is not applied after Good: from the same state it leaves S_fast at 19.9
    // with S at 0.54.
    expectState(r3, 0.536257775, 6.109214, 19.9374743, 2e-7);

    // {50, 8, 400} enters with S_fast far above S, so the cap has to pull it down, also at t = 0
    // where no time has passed.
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
    // Equal to the last bit with the default weights, so Easy earns nothing extra in S. Its longer
    // interval comes from the rest of the state; in the second-review table it is 37.1 days
    // against 18.0 from the same S of 8.21.
    EXPECT_EQ(good.S, easy.S);
    EXPECT_NE(good.S_fast, easy.S_fast);
    EXPECT_NE(good.D, easy.D);
}

TEST(Fsrs7Scheduler, FirstReviewIntervalsByRetention)
{
    struct Case
    {
        double retention, again, hard, good, easy;
        double againTolerance;
    };
    // Lower retention means longer waits: a first Good gets 4.78 days at 0.9 and 217.7 at 0.7. The
    // values for Again are tiny, 3.8e-5 days being about 3.3 seconds, and are written with fewer
    // digits, so they bring their own tolerance.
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
    const auto at098 = Fsrs7Scheduler::nextStatesWithElapsedDays(w, std::nullopt, 0.0, 0.98);
    expectNear(at098.good.interval, 0.00272, 1e-2);
    expectNear(at098.easy.interval, 0.661819, 1e-5);
    // Negative elapsed days count as none.
    EXPECT_EQ(Fsrs7Scheduler::nextStatesWithElapsedDays(w, Fsrs7MemoryState{5, 5, 5}, -4, 0.9),
              Fsrs7Scheduler::nextStatesWithElapsedDays(w, Fsrs7MemoryState{5, 5, 5}, 0, 0.9));
}

TEST(Fsrs7Scheduler, RetentionAtTheEdges)
{
    // 0.9999 lies just below the curve's ceiling of 0.99999 and still yields an interval of
    // exactly 0, like the unreachable 1.0 and 3.0. intervalToDueDate turns a 0 into 60 seconds.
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
    // 8.25e-9 days is about 0.0007 seconds, so the search must resolve values very close to zero.
    expectNear(Fsrs7Scheduler::nextInterval(w, {0.0001, 5, 0.0001}, 0.9), 8.2518e-9, 1e-4);
    const double longest = Fsrs7Scheduler::nextInterval(w, {36500, 1, 36500}, 0.9);
    // The search ends a hair below the cap of 36500 days, hence a range instead of an exact value.
    EXPECT_LE(longest, 36500.0);
    EXPECT_GT(longest, 36499.9999);
}

TEST(Fsrs7Scheduler, NewtonResultForGoodFirstReviewHitsTheTarget)
{
    const Fsrs7MemoryState good{3.9221, 3.53072398, 3.13768};
    const double t = Fsrs7Scheduler::nextInterval(w, good, 0.9);
    // Puts the interval back into the curve, which tests the search without relying on a pinned
    // interval.
    EXPECT_NEAR(Fsrs7Scheduler::forgettingCurve(w, good, t), 0.9, 1e-9);
}

TEST(Fsrs7Scheduler, StateText)
{
    // The state sits in parentheses because the commas inside its braces would otherwise split the
    // macro's arguments. A whole number is printed with one decimal, as in D=1.0.
    EXPECT_EQ(Fsrs7MemoryState({3.9221, 1, 0.5}).toString(),
              QStringLiteral("Fsrs7MemoryState(S=3.9221, D=1.0, S_fast=0.5)"));
}

TEST(Fsrs7Scheduler, CheckedNextStatesFallBackToDefaultsOnNaN)
{
    const Fsrs7MemoryState s{3, 5, 3};
    auto bad = fsrs7DefaultWeights;
    bad[26] = 0.0; // passes the profile rule (finite, not negative), yet inf · 0 at t = 0
    const auto raw = Fsrs7Scheduler::nextStatesWithElapsedDays(bad, s, 0, 0.9);
    EXPECT_FALSE(std::isfinite(raw.good.state.S) && std::isfinite(raw.good.interval)
                 && std::isfinite(raw.good.state.D));

    const auto checked = Fsrs7Scheduler::checkedNextStates(bad, s, 0, 0.9);
    // Two flags tell the fallbacks apart. Here the weights are broken, so the defaults replace
    // them while the prior state stays, and the result equals a plain call with the defaults and
    // the same s.
    EXPECT_TRUE(checked.usedDefaultWeights);
    EXPECT_FALSE(checked.droppedPriorState);
    EXPECT_EQ(checked.states, Fsrs7Scheduler::nextStatesWithElapsedDays(fsrs7DefaultWeights, s, 0, 0.9));

    auto huge = fsrs7DefaultWeights;
    huge[30] = 1e300; // the mixing weights overflow to inf / inf
    EXPECT_TRUE(Fsrs7Scheduler::checkedNextStates(huge, Fsrs7MemoryState{400, 5, 3}, 2, 0.9).usedDefaultWeights);

    const auto good = Fsrs7Scheduler::checkedNextStates(fsrs7DefaultWeights, s, 2, 0.9);
    EXPECT_FALSE(good.usedDefaultWeights);

    // Here the prior state is the broken part, so it is dropped and the review counts as a first
    // one; the elapsed 2 days then change nothing, as first reviews ignore them.
    const auto broken = Fsrs7Scheduler::checkedNextStates(fsrs7DefaultWeights, Fsrs7MemoryState{std::nan(""), 5, 3}, 2,
                                                          0.9);
    EXPECT_TRUE(broken.droppedPriorState);
    EXPECT_EQ(broken.states, Fsrs7Scheduler::nextStatesWithElapsedDays(fsrs7DefaultWeights, std::nullopt, 2, 0.9));
}

// Next states of first reviews, ordinary states and states whose interval
// needs the bisection, pinned to 1e-12 relative: a faster search must land
// where the plain one did.
TEST(Fsrs7Scheduler, NextStatesStayWhereTheyWere)
{
    struct Item
    {
        double S, D, Sf, interval;
    };
    struct Case
    {
        bool hasPrior;
        // S, D and Sf are ignored when hasPrior is false; those rows hold zeros.
        double S, D, Sf, elapsed, retention;
        // In the order Again, Hard, Good, Easy.
        Item next[4];
    };
    // Literals carry up to 17 significant digits so that they read back as the exact double;
    // shorter rounding would use up the 1e-12 tolerance. The rows reach both ends: S = 36500 stays
    // at that cap for Hard, Good and Easy, and retention 0.0001 pushes the intervals of its row to
    // 36499.999999999985. A wanted change of formula or weights means new numbers here.
    const Case cases[] = {
        {false,
         0,
         0,
         0,
         0,
         0.90000000000000002,
         {{0.1104, 6.1685999999999996, 0.08832000000000001, 3.8275647468045387e-05},
          {2.2395, 5.2612783127317861, 1.7916000000000001, 0.59746117307360413},
          {3.9220999999999999, 3.5307239812763354, 3.13768, 4.7777218068967535},
          {11.7841, 1, 9.4272800000000014, 53.869513162275169}}},
        {false,
         0,
         0,
         0,
         0,
         0.75,
         {{0.1104, 6.1685999999999996, 0.08832000000000001, 0.0017599251977232834},
          {2.2395, 5.2612783127317861, 1.7916000000000001, 20.74500188705748},
          {3.9220999999999999, 3.5307239812763354, 3.13768, 89.890793552150313},
          {11.7841, 1, 9.4272800000000014, 776.46679325354705}}},
        {true,
         0.10000000000000001,
         1,
         0.080000000000000016,
         0.00069999999999999999,
         0.90000000000000002,
         {{0.046828245195737001, 7.8917204722322394, 0.008037656501986179, 1.6359493542061898e-06},
          {0.34396807204415331, 4.6361930017389534, 13.142256420798228, 0.029364918694344273},
          {0.48131927484237774, 1, 21.278079228818939, 0.35677396901219555},
          {0.48131927484237774, 1, 23.120192313803305, 0.36998871306638814}}},
        {true,
         2.2999999999999998,
         6.7000000000000002,
         1.8399999999999999,
         2,
         0.90000000000000002,
         {{0.83585107644029366, 9.1538534547235262, 0.1866936381994227, 0.00036095674099109417},
          {4.7864916083249653, 7.9713941017389542, 50.487697394495868, 1.7002680719370535},
          {6.186357624765499, 6.6353000017389538, 80.787902295514229, 4.3655452928792986},
          {6.186357624765499, 5.2992059017389543, 87.648475004994424, 6.8367233998693839}}},
        {true,
         3.8999999999999999,
         5,
         1.95,
         10,
         0.84999999999999998,
         {{1.2728034919478153, 8.7700879276327708, 0.2134441647504477, 0.027792080362534249},
          {9.7646515987269513, 6.9766850017389537, 87.308578732642701, 20.94773823292002},
          {13.066382617578855, 4.952300001738954, 140.4741459471644, 55.927237972395531},
          {13.066382617578855, 2.9279150017389539, 152.511894229973, 98.308622124344865}}},
        {true,
         10,
         8,
         13,
         3,
         0.94999999999999996,
         {{2.4202000305759359, 9.5656361195946751, 0.45019736521203196, 0.00036923393760625371},
          {13.880120435306075, 8.7320540017389536, 62.141035506662917, 1.1558126157389801},
          {16.064583362466514, 7.9223000017389538, 92.748515914740224, 2.2510290435068034},
          {16.064583362466514, 7.1125460017389539, 99.678661947731143, 3.0653229447902182}}},
        {true,
         100,
         3.5,
         80,
         70,
         0.90000000000000002,
         {{10.839193609190552, 9.0463091469612351, 0.91088396959467033, 2.7922057656391912},
          {144.11496374078311, 6.0990005017389537, 363.96771511321811, 258.82345238839656},
          {168.95117808812611, 3.4673000017389541, 540.83692812920822, 593.51976705810057},
          {168.95117808812611, 1, 580.88365718363639, 1085.9674709162821}}},
        {true,
         1000,
         10,
         100,
         7,
         0.98999999999999999,
         {{43.842232209589206, 9.9023000017389542, 0.76878295371305605, 0.00041724120030183485},
          {1009.2766789245271, 9.9023000017389542, 124.41159464788656, 21.174496790997484},
          {1014.4993418639061, 9.9023000017389542, 139.61634963954327, 21.515319910852678},
          {1014.4993418639061, 9.9023000017389542, 143.05901042321958, 21.553902213304927}}},
        {true,
         36500,
         1,
         36500,
         1,
         0.90000000000000002,
         {{382.57876933033714, 9.0087334953161609, 0.76827527858790423, 345.99425647636929},
          {36500, 4.6361930017389534, 36500, 36499.999999999985},
          {36500, 1, 36500, 36499.999999999985},
          {36500, 1, 36500, 36499.999999999985}}},
        {true,
         0.0001,
         5,
         0.0001,
         5,
         0.0001,
         {{0.0001, 5.5904396118485309, 0.0001, 36499.999999999985},
          {0.0017618549289600137, 6.9766850017389537, 5.764747133562766, 36499.999999999985},
          {0.0026974600327602585, 4.952300001738954, 9.3552560103258138, 36499.999999999985},
          {0.0026974600327602585, 2.9279150017389539, 10.168219067623125, 36499.999999999985}}},
        {true,
         31,
         2,
         24.800000000000001,
         400,
         0.69999999999999996,
         {{5.6034640304499383, 8.0653902249972464, 0.75540987317734809, 75.954896357841633},
          {102.86983839280136, 5.2213160017389537, 360.93486265052326, 7230.6947238589746},
          {143.331726153175, 1.982300001738954, 570.2963691180189, 22864.981491063296},
          {143.331726153175, 1, 617.70000359437483, 29023.281309319518}}},
        {true,
         5000,
         9,
         1500,
         0,
         0.96999999999999997,
         {{115.6170195527345, 9.8030213041989533, 0.43278564961808502, 5.0407035128560747},
          {5000.1428854459673, 9.317177001738953, 1500, 787.07173782544191},
          {5000.2233282994166, 8.912300001738954, 1500, 868.25658003085891},
          {5000.2233282994166, 8.5074230017389549, 1500, 957.64500482362871}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.S << " " << c.D << " " << c.elapsed << " " << c.retention);
        const std::optional<Fsrs7MemoryState> prior = c.hasPrior ? std::optional(Fsrs7MemoryState{c.S, c.D, c.Sf})
                                                                 : std::nullopt;
        const Fsrs7NextStates n = Fsrs7Scheduler::nextStatesWithElapsedDays(w, prior, c.elapsed, c.retention);
        // Same order as next[], so index r stands for rating r + 1.
        const bw::Fsrs7ItemState* got[] = {&n.again, &n.hard, &n.good, &n.easy};
        for (int r = 0; r < 4; ++r) {
            expectState(got[r]->state, c.next[r].S, c.next[r].D, c.next[r].Sf, 1e-12);
            expectNear(got[r]->interval, c.next[r].interval, 1e-12);
        }
    }
}

TEST(Fsrs7CallingRules, IntervalToDueDate)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    struct Case
    {
        double days;
        qint64 seconds;
    };
    // Seconds are rounded to the nearest whole, with a minimum of 60: 0.597461173 days is 51620.65
    // s and gives 51621, 4.77772181 days is 412795.16 s and gives 412795, and 0.0001 days is 8.64
    // s and gives 60. A zero interval thus still lies a minute ahead.
    const Case cases[] = {
        {0.5, 43200},         {0.0001, 60},         {59.5 / 86400, 60},    {0, 60},
        {0.597461173, 51621}, {4.77772181, 412795}, {53.8695132, 4654326}, {1.0 / 144, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(now.secsTo(Fsrs7CallingRules::intervalToDueDate(c.days, now)), c.seconds);
    }
    // NaN and infinity have no equivalent in whole seconds, so they throw instead of yielding some
    // arbitrary date.
    EXPECT_THROW((void)Fsrs7CallingRules::intervalToDueDate(std::numeric_limits<double>::quiet_NaN(), now),
                 std::domain_error);
    EXPECT_THROW((void)Fsrs7CallingRules::intervalToDueDate(std::numeric_limits<double>::infinity(), now),
                 std::domain_error);
}

} // namespace

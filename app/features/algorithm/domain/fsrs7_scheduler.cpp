/*
 * Works out what a review does to an item's memory and after how many days its recall falls to the
 * desired retention. A grading clamps the prior state, evaluates the forgetting curve once,
 * derives one new state per rating from those recalls, and then searches the four intervals side
 * by side. The curve mixes a fast and a slow power-law component, and the parts that do not depend
 * on time are prepared per weight set and per state. The search takes Newton steps in the
 * logarithm of time and falls back to bisection when they do not land close enough to the target.
 * No state is kept between calls.
 */
#include "app/features/algorithm/domain/fsrs7_scheduler.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "platform/numeric/numeric.h"
#include "platform/numeric/vector_state.h"
#include "platform/core/time_units.h"

namespace bw {

namespace {

using platform::nanClamp;
using platform::nanMax;
using platform::nanMin;
using platform::power;

constexpr double minStability = 0.0001;
constexpr double maxStability = 36500.0;
constexpr double minDifficulty = 1.0;
constexpr double maxDifficulty = 10.0;
constexpr double secondsPerDay = static_cast<double>(platform::secondsPerDay);
constexpr double oneSecondInDays = 1.0 / secondsPerDay;
constexpr double maxIntervalDays = 36500.0;
constexpr double maxRetention = 0.9999;
constexpr double minRetention = 0.0001;
constexpr int newtonIterations = 7;
constexpr int bisectionHalvings = 50;
// Largest accepted gap between recall and target: for 0.9 the Newton result may have a recall from
// 0.899 to 0.901.
constexpr double newtonTolerance = 0.001;
constexpr std::int64_t minDueSeconds = 60;

int clampRating(int r)
{
    return r < 1 ? 1 : (r > 4 ? 4 : r);
}

// Lifts zero stabilities to 0.0001, so that the divisions and negative powers of the curve stay
// defined. An all-zero state becomes S = 0.0001, D = 1, S_fast = 0.0001.
Fsrs7MemoryState clampState(const Fsrs7MemoryState& s)
{
    return {nanClamp(s.S, minStability, maxStability), nanClamp(s.D, minDifficulty, maxDifficulty),
            nanClamp(s.S_fast, minStability, maxStability)};
}

// The parts of the forgetting curve that depend on the weights alone; every
// state of one call shares them.
struct WeightTerms
{
    explicit WeightTerms(const Fsrs7Weights& w)
        : logW25(std::log(w[25]))
        , decayS(nanClamp(w[24], 0.01, 0.95))
        , pMinus1(power(w[26], 1.0 / (-decayS)) - 1.0)
    {
    }
    double logW25;
    // Must stay declared before pMinus1, whose initializer reads it: members are initialized in
    // order of declaration.
    double decayS;
    // Chosen so that the slow component's recall is w26 at t = S when D is 5: (1 +
    // pMinus1)^(−decayS) gives back w26.
    double pMinus1;
};

// Everything of the forgetting curve that does not depend on t, for one
// state. The interval search evaluates one state at many t, and the four
// candidates of a grading share one curve; the operations are the same as
// evaluating the whole curve each time, so the results are unchanged.
class CurveContext
{
public:
    CurveContext(const Fsrs7Weights& w, const Fsrs7MemoryState& state)
        : CurveContext(w, WeightTerms(w), state)
    {
    }

    CurveContext(const Fsrs7Weights& w, const WeightTerms& terms, const Fsrs7MemoryState& state)
        : m_s(nanMax(state.S, minStability))
        , m_sFast(nanMax(state.S_fast, minStability))
        , m_d(nanClamp(state.D, minDifficulty, maxDifficulty))
    {
        // The fast decay varies with S_fast; at w33 = 0.3 the power is 1 and the dependence
        // vanishes.
        m_decayF = nanClamp(w[23] * power(m_sFast, w[33] - 0.3), 0.01, 0.95);
        // A small decay makes the quotient large: w25 = 0.2 with decay 0.01 gives about 161,
        // capped to 60. Without the cap, the fast recall at t = S_fast is w25.
        const double u = nanMin(terms.logW25 / (-m_decayF), 60.0);
        m_fastFactor = std::exp(u) - 1.0;
        m_decayS = terms.decayS;
        m_pMinus1 = terms.pMinus1;
        // Difficulty acts relative to 5, where this factor is 1. With w32 above 0.3, harder items
        // get a larger factor and the slow component fades sooner.
        m_e2 = std::exp((w[32] - 0.3) * (m_d - 5.0));
        m_slowFactor = m_pMinus1 * m_e2;
        // The two mixing weights need not add up to 1, since recall divides by their sum. A
        // positive w29 shrinks the fast share as S_fast grows.
        m_wF = w[27] * power(m_sFast, -w[29]);
        m_wS = w[28] * power(m_s, w[30]) * std::exp((m_d - 5.0) * (w[31] - 0.5));
        // The floor keeps the division defined when both weights vanish.
        m_den = nanMax(m_wF + m_wS, 1e-9);
        m_fastRate = m_fastFactor / m_sFast;
        m_slowRate = m_slowFactor / m_s;
        m_scale = 0.99998 / m_den;
    }

    // t ≥ 0
    [[nodiscard]] double fastRecall(double t) const { return power(m_fastFactor * (t / m_sFast) + 1.0, -m_decayF); }

    [[nodiscard]] double recallWithFast(double t, double rf) const
    {
        const double rs = power(m_slowFactor * (t / m_s) + 1.0, -m_decayS);
        // Squeezes the mix from 0…1 into 0.00001…0.99999, so recall at t = 0 is 0.99999 and not 1.
        return (rf * m_wF + rs * m_wS) / m_den * 0.99998 + 0.00001;
    }

    [[nodiscard]] double recall(double t) const { return recallWithFast(t, fastRecall(t)); }

    // (dR/dt, R) for the interval search. Its factors are folded ahead, so the
    // values may differ from recall(t) in the last bits; the search only uses
    // them to step and to stop, and the recall it stops at is the target's.
    [[nodiscard]] std::pair<double, double> recallAndSlope(double t) const
    {
        const double baseF = t * m_fastRate + 1.0;
        const double rf = std::exp(-m_decayF * std::log(baseF));
        // base^(−decay − 1) as base^(−decay) / base: one power less each.
        const double dRf = (-m_decayF) * (rf / baseF) * m_fastRate;
        const double baseS = t * m_slowRate + 1.0;
        const double rs = std::exp(-m_decayS * std::log(baseS));
        const double dRs = (-m_decayS) * (rs / baseS) * m_slowRate;
        const double recall = (rf * m_wF + rs * m_wS) * m_scale + 0.00001;
        const double slope = (m_wF * dRf + m_wS * dRs) * m_scale;
        return {slope, recall};
    }

private:
    double m_s;
    double m_sFast;
    double m_d;
    double m_decayF = 0.0;
    double m_fastFactor = 0.0; // exp(u) − 1, u capped so it stays bounded
    double m_decayS = 0.0;
    double m_pMinus1 = 0.0;
    double m_e2 = 0.0;
    double m_slowFactor = 0.0; // (P − 1) · E2
    double m_wF = 0.0;
    double m_wS = 0.0;
    double m_den = 0.0;
    double m_fastRate = 0.0; // per day of t
    double m_slowRate = 0.0;
    double m_scale = 0.0;
};

double initDifficulty(const Fsrs7Weights& w, int r)
{
    r = clampRating(r);
    return (w[4] - std::exp(w[5] * (r - 1))) + 1.0;
}

// The first rating picks w0 to w3 as slow stability, and the fast one starts at 0.8 of it: Good
// with the default weights gives 3.9221 and about 3.1377. The stabilities are clamped later, in
// stepWithRecalls.
Fsrs7MemoryState initState(const Fsrs7Weights& w, int r)
{
    r = clampRating(r);
    const double s = w[static_cast<std::size_t>(r - 1)];
    return {s, nanClamp(initDifficulty(w, r), minDifficulty, maxDifficulty), 0.8 * s};
}

// One formula for both components: b is the first index of a block of eight weights, 7 for the
// slow stability (w7 to w14) and 15 for the fast one (w15 to w22).
double stabilityForSet(const Fsrs7Weights& w, int r, std::size_t b, double s, double d, double recall)
{
    r = clampRating(r);
    // The Hard and Easy factors scale the growth term and not s itself, so a factor of 0 would
    // leave s as it is.
    const double hardFactor = r == 2 ? w[b + 6] : 1.0;
    const double easyFactor = r == 4 ? w[b + 7] : 1.0;
    const double lapse = w[b + 3] * (power(s + 1.0, w[b + 4]) - 1.0) * std::exp(w[b + 5] * (1.0 - recall));
    // Taking the smaller value keeps a lapse from raising the stability.
    const double sLapse = nanMin(s, lapse);
    // Growth needs some forgetting: at recall 1 the last exponential minus 1 is 0 and s stays the
    // same. The factor 11 − d falls from 10 for the easiest items to 1 for the hardest.
    const double sRecall = s
        * (std::exp(w[b] - 1.5) * (11.0 - d) * power(s, -w[b + 1]) * (std::exp((1.0 - recall) * w[b + 2]) - 1.0)
               * hardFactor * easyFactor
           + 1.0);
    const double result = r == 1 ? sLapse : nanMax(sLapse, sRecall);
    return nanClamp(result, minStability, maxStability);
}

// Good leaves delta at 0, lower ratings raise difficulty and Easy lowers it. Again at D = 5 and
// recall 0.9 with the default weights: delta is 7.3614, d1 about 9.09 and the result about 9.0.
double nextDifficulty(const Fsrs7Weights& w, int r, double d, double recall)
{
    r = clampRating(r);
    double delta = (-w[6]) * (r - 3);
    // Forgetting that the curve expected weighs less: recall 0.2 scales the change by 0.3, recall
    // 0.9 by 1.
    if (r == 1)
        delta = delta * (recall + 0.1);
    // The factor 10 − d shrinks the step as difficulty nears 10. The next line then pulls the
    // result by one percent toward the raw Easy value.
    const double d1 = d + ((10.0 - d) * delta) / 9.0;
    const double d2 = initDifficulty(w, 4) * 0.01 + d1 * 0.99;
    return nanClamp(d2, minDifficulty, maxDifficulty);
}

// The recalls a review of one clamped state sees after t ≥ 0 days: the
// mixed curve and the fast component alone.
struct Recalls
{
    double mixed;
    double fast;
};

// The fast recall is computed once and used twice: inside the mix and as the fast component's own
// result.
Recalls recallsAfter(const Fsrs7Weights& w, const WeightTerms& terms, const Fsrs7MemoryState& clamped, double t)
{
    const CurveContext curve(w, terms, clamped);
    const double rf = curve.fastRecall(t);
    return {curve.recallWithFast(t, rf), rf};
}

// Expects a clamped state and the recalls taken from that same state. Both stabilities are
// computed with the old difficulty.
Fsrs7MemoryState nextState(const Fsrs7Weights& w, const Fsrs7MemoryState& state, int r, const Recalls& recalls)
{
    r = clampRating(r);
    const double s = stabilityForSet(w, r, 7, state.S, state.D, recalls.mixed);
    // The fast stability is updated from its own recall, the slow one and the difficulty from the
    // mixed recall.
    double sFast = stabilityForSet(w, r, 15, state.S_fast, state.D, recalls.fast);
    // After a lapse the fast stability may not exceed the 0.8 share that a new item starts with.
    if (r == 1)
        sFast = nanMin(sFast, 0.8 * s);
    const double d = nextDifficulty(w, r, state.D, recalls.mixed);
    return {s, d, nanClamp(sFast, minStability, maxStability)};
}

Fsrs7MemoryState stepWithRecalls(const Fsrs7Weights& w, const Fsrs7MemoryState& state, int rating, bool hasPriorState,
                                 const Fsrs7MemoryState& clamped, const Recalls& recalls)
{
    if (rating == 0)
        return state;
    // Tests the state as given, because clamping would already have turned its zeros into minimum
    // values. Zeros with a prior state are not new and take the normal update.
    const bool isNew = !hasPriorState && state.S == 0.0 && state.D == 0.0 && state.S_fast == 0.0;
    // The update of a new item is thrown away, so it is not computed.
    return clampState(isNew ? initState(w, rating) : nextState(w, clamped, rating, recalls));
}

double nextIntervalBisection(const Fsrs7Weights& w, const WeightTerms& terms, const Fsrs7MemoryState& state,
                             double target)
{
    target = nanClamp(target, minRetention, maxRetention);
    if (target >= maxRetention)
        return 0.0;
    const CurveContext curve(w, terms, state);
    const auto recall = [&](double t) { return curve.recall(nanMax(t, 0.0)); };
    // Doubles the upper end until recall there is no longer above the target: 10, 20, 40 and so
    // on. If recall is still above it at 36500 days, the halving ends at about that limit.
    double high = nanMax(state.S, nanMax(state.S_fast, 1.0));
    while (recall(high) > target && high < maxIntervalDays)
        high = nanMin(2.0 * high, maxIntervalDays);
    double low = 0.0;
    // Recall falls with time, so the half that holds the crossing is known each time. Fifty
    // halvings shrink even 36500 days to about 3e-11.
    for (int i = 0; i < bisectionHalvings; ++i) {
        const double mid = (low + high) * 0.5;
        if (recall(mid) > target)
            low = mid;
        else
            high = mid;
    }
    return nanClamp((low + high) * 0.5, 0.0, maxIntervalDays);
}

bool isFinite(const Fsrs7ItemState& s)
{
    return std::isfinite(s.state.S) && std::isfinite(s.state.D) && std::isfinite(s.state.S_fast)
        && std::isfinite(s.interval);
}

bool isFinite(const Fsrs7NextStates& n)
{
    return isFinite(n.again) && isFinite(n.hard) && isFinite(n.good) && isFinite(n.easy);
}

// The interval search for N states at once. Each state runs exactly the
// steps of a search of its own; they run side by side only so that the
// processor can overlap their independent power and exponential calls.
template <std::size_t N>
void searchIntervals(const Fsrs7Weights& w, const WeightTerms& terms, const std::array<Fsrs7MemoryState, N>& states,
                     double desiredRetention, std::array<double, N>& out)
{
    const double target = nanClamp(desiredRetention, minRetention, maxRetention);
    // The target is common to all states, so one test settles every lane. So close to the curve's
    // top no waiting time is searched for.
    if (target >= maxRetention) {
        out.fill(0.0);
        return;
    }
    // Searching over ln(t) makes steps relative, which suits a range from one second to 36500
    // days, about −11.4 to 10.5.
    const double lo = std::log(oneSecondInDays);
    const double hi = std::log(maxIntervalDays);

    struct Lane
    {
        Fsrs7MemoryState clamped;
        CurveContext curve;
        double x;
        bool running = true;
        bool bisect = false;
        // (t, R) once a step leaves x where it was: every further iteration
        // would repeat the same arithmetic, so stopping there changes nothing.
        std::optional<std::pair<double, double>> fixedPoint = {};
    };
    // A Lane has no default constructor, since its curve needs a state; the optionals let the
    // array exist before the loop fills it.
    std::array<std::optional<Lane>, N> lanes;
    for (std::size_t i = 0; i < N; ++i) {
        const Fsrs7MemoryState clamped = clampState(states[i]);
        // Starts at the larger stability, where recall is often near enough for a few steps to
        // suffice.
        lanes[i].emplace(Lane{clamped, CurveContext(w, terms, clamped),
                              std::log(nanMax(clamped.S, nanMax(clamped.S_fast, oneSecondInDays)))});
    }

    for (int iteration = 0; iteration < newtonIterations; ++iteration) {
        for (auto& lane : lanes) {
            if (!lane->running)
                continue;
            double& x = lane->x;
            // The previous step may have left the range, so x is pulled back before the curve is
            // evaluated.
            x = nanMin(hi, nanMax(lo, x));
            const double t = nanClamp(std::exp(x), oneSecondInDays, maxIntervalDays);
            const auto [dR, r] = lane->curve.recallAndSlope(t);
            // By the chain rule dR/d(ln t) is t · dR/dt. The cap keeps it negative, so the
            // division below is defined even where the curve is flat.
            const double slope = nanMin(dR * t, -1e-12);
            // At most 4 in ln(t), so one iteration changes the time by a factor of about 55 at
            // most and cannot be thrown far off by a flat slope.
            const double step = nanClamp((r - target) / slope, -4.0, 4.0);
            const double next = x - step;
            if (!std::isfinite(next)) {
                lane->running = false;
                lane->bisect = true;
            } else if (next == x) {
                lane->running = false;
                lane->fixedPoint.emplace(t, r);
            } else {
                x = next;
            }
        }
    }

    for (std::size_t i = 0; i < N; ++i) {
        Lane& lane = *lanes[i];
        if (!lane.bisect) {
            // The last step is not followed by another pull into range, so the limits are applied
            // again here.
            const double t = nanClamp(std::exp(lane.x), 0.0, maxIntervalDays);
            // The stored recall is reused for exactly the same t only, since the lower limit here
            // differs from the one in the loop.
            const double recall = lane.fixedPoint && lane.fixedPoint->first == t ? lane.fixedPoint->second
                                                                                 : lane.curve.recall(t);
            if (std::isfinite(recall) && std::abs(recall - target) <= newtonTolerance) {
                out[i] = t;
                continue;
            }
        }
        // Reached after a non-finite step or when the recall is still more than 0.001 off, as when
        // even 36500 days leave it above the target.
        out[i] = nextIntervalBisection(w, terms, lane.clamped, target);
    }
}

} // namespace

double Fsrs7Scheduler::forgettingCurve(const Fsrs7Weights& w, const Fsrs7MemoryState& state, double t)
{
    return CurveContext(w, state).recall(nanMax(t, 0.0));
}

Fsrs7MemoryState Fsrs7Scheduler::stepMemoryState(const Fsrs7Weights& w, const Fsrs7MemoryState& state, int rating,
                                                 bool hasPriorState, double elapsedDays)
{
    // stepWithRecalls has the same test; this one avoids evaluating a curve whose result would go
    // unused.
    if (rating == 0)
        return state;
    const Fsrs7MemoryState clamped = clampState(state);
    return stepWithRecalls(w, state, rating, hasPriorState, clamped,
                           recallsAfter(w, WeightTerms(w), clamped, nanMax(elapsedDays, 0.0)));
}

Fsrs7NextStates Fsrs7Scheduler::nextStatesWithElapsedDays(const Fsrs7Weights& w,
                                                          const std::optional<Fsrs7MemoryState>& prior,
                                                          double elapsedDays, double desiredRetention)
{
    platform::clearUpperVectorState(); // a grading calls this right after its database reads
    elapsedDays = nanMax(elapsedDays, 0.0);
    const Fsrs7MemoryState state = prior.value_or(Fsrs7MemoryState{});
    // Kept apart from the state, because a prior that is present but all zeros must not be treated
    // as a new item.
    const bool hasPriorState = prior.has_value();
    // All four ratings see the same recall of the same state.
    const Fsrs7MemoryState clamped = clampState(state);
    const WeightTerms terms(w);
    const Recalls recalls = recallsAfter(w, terms, clamped, elapsedDays);
    const std::array<Fsrs7MemoryState, 4> next = {
        stepWithRecalls(w, state, 1, hasPriorState, clamped, recalls),
        stepWithRecalls(w, state, 2, hasPriorState, clamped, recalls),
        stepWithRecalls(w, state, 3, hasPriorState, clamped, recalls),
        stepWithRecalls(w, state, 4, hasPriorState, clamped, recalls),
    };
    std::array<double, 4> intervals{};
    // The intervals come from the states after the review, one for each rating.
    searchIntervals<4>(w, terms, next, desiredRetention, intervals);
    return {{next[0], intervals[0]}, {next[1], intervals[1]}, {next[2], intervals[2]}, {next[3], intervals[3]}};
}

Fsrs7CheckedNextStates Fsrs7Scheduler::checkedNextStates(const Fsrs7Weights& w,
                                                         const std::optional<Fsrs7MemoryState>& prior,
                                                         double elapsedDays, double desiredRetention)
{
    Fsrs7CheckedNextStates result;
    std::optional<Fsrs7MemoryState> state = prior;
    if (state && !(std::isfinite(state->S) && std::isfinite(state->D) && std::isfinite(state->S_fast))) {
        state.reset();
        result.droppedPriorState = true;
    }
    if (!std::isfinite(elapsedDays))
        elapsedDays = 0.0;
    result.states = nextStatesWithElapsedDays(w, state, elapsedDays, desiredRetention);
    // State and elapsed time are finite by now, so the second attempt changes nothing but the
    // weights. It keeps the prior state, and the flag tells the caller whose weights produced the
    // result.
    if (!isFinite(result.states)) {
        result.states = nextStatesWithElapsedDays(fsrs7DefaultWeights, state, elapsedDays, desiredRetention);
        result.usedDefaultWeights = true;
    }
    return result;
}

double Fsrs7Scheduler::nextInterval(const Fsrs7Weights& w, const Fsrs7MemoryState& state, double desiredRetention)
{
    std::array<double, 1> out{};
    searchIntervals<1>(w, WeightTerms(w), {state}, desiredRetention, out);
    return out[0];
}

QDateTime Fsrs7CallingRules::intervalToDueDate(double days, const QDateTime& now)
{
    std::int64_t seconds = 0;
    if (!platform::roundToInt64(days * secondsPerDay, seconds))
        throw std::domain_error("interval is not a finite number of days");
    // 0.0005 days are 43.2 s and become 60 s; 0.5 days stay 43200 s. Negative intervals are raised
    // to the minimum as well.
    if (seconds < minDueSeconds)
        seconds = minDueSeconds;
    return now.addSecs(seconds);
}

} // namespace bw

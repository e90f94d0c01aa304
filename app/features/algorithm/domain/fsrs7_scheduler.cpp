#include "app/features/algorithm/domain/fsrs7_scheduler.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "platform/numeric/numeric.h"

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
constexpr double oneSecondInDays = 1.0 / 86400.0;
constexpr double maxIntervalDays = 36500.0;
constexpr double maxRetention = 0.9999;
constexpr double minRetention = 0.0001;
constexpr int newtonIterations = 7;
constexpr int bisectionHalvings = 50;
constexpr double newtonTolerance = 0.001;
constexpr std::int64_t minDueSeconds = 60;

int clampRating(int r)
{
    return r < 1 ? 1 : (r > 4 ? 4 : r);
}

Fsrs7MemoryState clampState(const Fsrs7MemoryState& s)
{
    return {nanClamp(s.S, minStability, maxStability), nanClamp(s.D, minDifficulty, maxDifficulty),
            nanClamp(s.S_fast, minStability, maxStability)};
}

double fastDecay(const Fsrs7Weights& w, double sFast)
{
    return nanClamp(w[23] * power(sFast, w[33] - 0.3), 0.01, 0.95);
}

// exp(u) − 1 of the fast component, u capped so the factor stays bounded.
double fastFactor(const Fsrs7Weights& w, double decayF)
{
    const double u = nanMin(std::log(w[25]) / (-decayF), 60.0);
    return std::exp(u) - 1.0;
}

double fastRecall(const Fsrs7Weights& w, double t, double sFast)
{
    const double decayF = fastDecay(w, sFast);
    return power(fastFactor(w, decayF) * (t / sFast) + 1.0, -decayF);
}

double fastComponentRecall(const Fsrs7Weights& w, double t, double sFast)
{
    return fastRecall(w, nanMax(t, 0.0), nanClamp(sFast, minStability, maxStability));
}

double initDifficulty(const Fsrs7Weights& w, int r)
{
    r = clampRating(r);
    return (w[4] - std::exp(w[5] * (r - 1))) + 1.0;
}

Fsrs7MemoryState initState(const Fsrs7Weights& w, int r)
{
    r = clampRating(r);
    const double s = w[static_cast<std::size_t>(r - 1)];
    return {s, nanClamp(initDifficulty(w, r), minDifficulty, maxDifficulty), 0.8 * s};
}

double stabilityForSet(const Fsrs7Weights& w, int r, std::size_t b, double s, double d, double recall)
{
    r = clampRating(r);
    const double hardFactor = r == 2 ? w[b + 6] : 1.0;
    const double easyFactor = r == 4 ? w[b + 7] : 1.0;
    const double lapse = w[b + 3] * (power(s + 1.0, w[b + 4]) - 1.0) * std::exp(w[b + 5] * (1.0 - recall));
    const double sLapse = nanMin(s, lapse);
    const double sRecall = s
                           * (std::exp(w[b] - 1.5) * (11.0 - d) * power(s, -w[b + 1])
                                      * (std::exp((1.0 - recall) * w[b + 2]) - 1.0) * hardFactor * easyFactor
                              + 1.0);
    const double result = r == 1 ? sLapse : nanMax(sLapse, sRecall);
    return nanClamp(result, minStability, maxStability);
}

double nextDifficulty(const Fsrs7Weights& w, int r, double d, double recall)
{
    r = clampRating(r);
    double delta = (-w[6]) * (r - 3);
    if (r == 1)
        delta = delta * (recall + 0.1);
    const double d1 = d + ((10.0 - d) * delta) / 9.0;
    const double d2 = initDifficulty(w, 4) * 0.01 + d1 * 0.99;
    return nanClamp(d2, minDifficulty, maxDifficulty);
}

Fsrs7MemoryState nextState(const Fsrs7Weights& w, const Fsrs7MemoryState& state, int r, double t)
{
    t = nanMax(t, 0.0);
    r = clampRating(r);
    const double recall = Fsrs7Scheduler::forgettingCurve(w, state, t);
    const double s = stabilityForSet(w, r, 7, state.S, state.D, recall);
    double sFast = stabilityForSet(w, r, 15, state.S_fast, state.D, fastComponentRecall(w, t, state.S_fast));
    if (r == 1)
        sFast = nanMin(sFast, 0.8 * s);
    const double d = nextDifficulty(w, r, state.D, recall);
    return {s, d, nanClamp(sFast, minStability, maxStability)};
}

struct CurveAndSlope
{
    double slope;   // dR/dt
    double recall;
};

CurveAndSlope forgettingCurveAndDerivative(const Fsrs7Weights& w, const Fsrs7MemoryState& state, double t)
{
    t = nanMax(t, 0.0);
    const double s = nanMax(state.S, minStability);
    const double sFast = nanMax(state.S_fast, minStability);
    const double d = nanClamp(state.D, minDifficulty, maxDifficulty);

    const double decayF = fastDecay(w, sFast);
    const double e1 = fastFactor(w, decayF);
    const double baseF = (t / sFast) * e1 + 1.0;
    const double rf = power(baseF, -decayF);
    const double dRf = (-decayF) * power(baseF, -decayF - 1.0) * e1 / sFast;

    const double decayS = nanClamp(w[24], 0.01, 0.95);
    const double p = power(w[26], 1.0 / (-decayS));
    const double e2 = std::exp((w[32] - 0.3) * (d - 5.0));
    const double baseS = (p - 1.0) * e2 * (t / s) + 1.0;
    const double rs = power(baseS, -decayS);
    const double dRs = (-decayS) * power(baseS, -decayS - 1.0) * (p - 1.0) * e2 / s;

    const double wF = w[27] * power(sFast, -w[29]);
    const double wS = w[28] * power(s, w[30]) * std::exp((d - 5.0) * (w[31] - 0.5));
    const double den = nanMax(wF + wS, 1e-9);
    const double recall = (rf * wF + rs * wS) / den * 0.99998 + 0.00001;
    const double slope = (wF * dRf + wS * dRs) / den * 0.99998;
    return {slope, recall};
}

double nextIntervalBisection(const Fsrs7Weights& w, const Fsrs7MemoryState& state, double target)
{
    target = nanClamp(target, minRetention, maxRetention);
    if (target >= maxRetention)
        return 0.0;
    double high = nanMax(state.S, nanMax(state.S_fast, 1.0));
    while (Fsrs7Scheduler::forgettingCurve(w, state, high) > target && high < maxIntervalDays)
        high = nanMin(2.0 * high, maxIntervalDays);
    double low = 0.0;
    for (int i = 0; i < bisectionHalvings; ++i) {
        const double mid = (low + high) * 0.5;
        if (Fsrs7Scheduler::forgettingCurve(w, state, mid) > target)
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

} // namespace

double Fsrs7Scheduler::forgettingCurve(const Fsrs7Weights& w, const Fsrs7MemoryState& state, double t)
{
    t = nanMax(t, 0.0);
    const double s = nanMax(state.S, minStability);
    const double sFast = nanMax(state.S_fast, minStability);
    const double d = nanClamp(state.D, minDifficulty, maxDifficulty);

    const double rf = fastRecall(w, t, sFast);

    const double decayS = nanClamp(w[24], 0.01, 0.95);
    const double p = power(w[26], 1.0 / (-decayS));
    const double rs = power((p - 1.0) * std::exp((w[32] - 0.3) * (d - 5.0)) * (t / s) + 1.0, -decayS);

    const double wF = w[27] * power(sFast, -w[29]);
    const double wS = w[28] * power(s, w[30]) * std::exp((d - 5.0) * (w[31] - 0.5));
    const double den = nanMax(wF + wS, 1e-9);
    return (rf * wF + rs * wS) / den * 0.99998 + 0.00001;
}

Fsrs7MemoryState Fsrs7Scheduler::stepMemoryState(const Fsrs7Weights& w, const Fsrs7MemoryState& state, int rating,
                                                 bool hasPriorState, double elapsedDays)
{
    if (rating == 0)
        return state;
    const bool isNew = !hasPriorState && state.S == 0.0 && state.D == 0.0 && state.S_fast == 0.0;
    // The update of a new item is thrown away, so it is not computed.
    const Fsrs7MemoryState next = isNew ? initState(w, rating) : nextState(w, clampState(state), rating, elapsedDays);
    return clampState(next);
}

Fsrs7NextStates Fsrs7Scheduler::nextStatesWithElapsedDays(const Fsrs7Weights& w,
                                                          const std::optional<Fsrs7MemoryState>& prior,
                                                          double elapsedDays, double desiredRetention)
{
    elapsedDays = nanMax(elapsedDays, 0.0);
    const Fsrs7MemoryState state = prior.value_or(Fsrs7MemoryState{});
    const bool hasPriorState = prior.has_value();
    const auto candidate = [&](int r) {
        const Fsrs7MemoryState next = stepMemoryState(w, state, r, hasPriorState, elapsedDays);
        return Fsrs7ItemState{next, nextInterval(w, next, desiredRetention)};
    };
    return {candidate(1), candidate(2), candidate(3), candidate(4)};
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
    if (!isFinite(result.states)) {
        result.states = nextStatesWithElapsedDays(fsrs7DefaultWeights, state, elapsedDays, desiredRetention);
        result.usedDefaultWeights = true;
    }
    return result;
}

double Fsrs7Scheduler::nextInterval(const Fsrs7Weights& w, const Fsrs7MemoryState& state, double desiredRetention)
{
    const double target = nanClamp(desiredRetention, minRetention, maxRetention);
    if (target >= maxRetention)
        return 0.0;
    const Fsrs7MemoryState clamped = clampState(state);
    const double lo = std::log(oneSecondInDays);
    const double hi = std::log(maxIntervalDays);
    double x = std::log(nanMax(clamped.S, nanMax(clamped.S_fast, oneSecondInDays)));
    for (int i = 0; i < newtonIterations; ++i) {
        x = nanMin(hi, nanMax(lo, x));
        const double t = nanClamp(std::exp(x), oneSecondInDays, maxIntervalDays);
        const CurveAndSlope cs = forgettingCurveAndDerivative(w, clamped, t);
        const double slope = nanMin(cs.slope * t, -1e-12);
        const double step = nanClamp((cs.recall - target) / slope, -4.0, 4.0);
        x = x - step;
        if (!std::isfinite(x))
            return nextIntervalBisection(w, clamped, target);
    }
    const double t = nanClamp(std::exp(x), 0.0, maxIntervalDays);
    const double recall = forgettingCurve(w, clamped, t);
    if (!std::isfinite(recall))
        return nextIntervalBisection(w, clamped, target);
    if (std::abs(recall - target) <= newtonTolerance)
        return t;
    return nextIntervalBisection(w, clamped, target);
}

QDateTime Fsrs7CallingRules::intervalToDueDate(double days, const QDateTime& now)
{
    std::int64_t seconds = 0;
    if (!platform::roundToInt64(days * 86400.0, seconds))
        throw std::domain_error("interval is not a finite number of days");
    if (seconds < minDueSeconds)
        seconds = minDueSeconds;
    return now.addSecs(seconds);
}

} // namespace bw

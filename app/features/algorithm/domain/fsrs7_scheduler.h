#pragma once

#include <optional>
#include <utility>

#include <QDateTime>

#include "app/features/algorithm/domain/fsrs7_memory_state.h"

namespace bw {

struct Fsrs7ItemState
{
    Fsrs7MemoryState state;
    double interval = 0.0; // days
    bool operator==(const Fsrs7ItemState&) const = default;
};

struct Fsrs7NextStates
{
    Fsrs7ItemState again;
    Fsrs7ItemState hard;
    Fsrs7ItemState good;
    Fsrs7ItemState easy;
    bool operator==(const Fsrs7NextStates&) const = default;
};

// Next states that are finite whatever the weights and the stored state hold.
struct Fsrs7CheckedNextStates
{
    Fsrs7NextStates states;
    bool usedDefaultWeights = false; // the given weights gave a non-finite outcome
    bool droppedPriorState = false;  // the stored state itself was not finite
};

// The FSRS-7 memory model and its interval search: pure functions, safe on
// any thread. Ratings are 1 Again, 2 Hard, 3 Good, 4 Easy; others are clamped.
class Fsrs7Scheduler
{
public:
    Fsrs7Scheduler() = delete;

    [[nodiscard]] static double forgettingCurve(const Fsrs7Weights& w, const Fsrs7MemoryState& state, double t);
    [[nodiscard]] static Fsrs7MemoryState stepMemoryState(const Fsrs7Weights& w, const Fsrs7MemoryState& state,
                                                          int rating, bool hasPriorState, double elapsedDays);
    [[nodiscard]] static Fsrs7NextStates nextStatesWithElapsedDays(const Fsrs7Weights& w,
                                                                   const std::optional<Fsrs7MemoryState>& prior,
                                                                   double elapsedDays, double desiredRetention);
    // As nextStatesWithElapsedDays, but weights that pass validation and still
    // produce a NaN or infinite outcome are replaced by the defaults, and a
    // stored state that is not finite counts as none, so that a task can always
    // be scheduled (a NaN bound into SQLite would be stored as NULL).
    [[nodiscard]] static Fsrs7CheckedNextStates checkedNextStates(const Fsrs7Weights& w,
                                                                  const std::optional<Fsrs7MemoryState>& prior,
                                                                  double elapsedDays, double desiredRetention);
    [[nodiscard]] static double nextInterval(const Fsrs7Weights& w, const Fsrs7MemoryState& state,
                                             double desiredRetention);
};

class Fsrs7CallingRules
{
public:
    Fsrs7CallingRules() = delete;

    // now + the interval in whole seconds, at least 60 s. The caller passes the
    // application clock's time. Throws std::domain_error for a non-finite interval.
    [[nodiscard]] static QDateTime intervalToDueDate(double days, const QDateTime& now);
};

} // namespace bw

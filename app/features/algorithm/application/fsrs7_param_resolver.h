#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <QHash>
#include <QString>

#include "app/features/algorithm/domain/fsrs7_memory_state.h"

namespace bw {

// Exactly 34 weights, each finite and not negative.
[[nodiscard]] bool fsrs7IsValidWeights(const std::vector<double>& weights);

// Scoped weights for the scope if there are, else the global ones, else the defaults.
[[nodiscard]] Fsrs7Weights fsrs7ResolveWeights(const QString& scopeId, const QHash<QString, Fsrs7Weights>& scoped,
                                               const std::optional<Fsrs7Weights>& global);

// The process-wide cache of each user's valid FSRS-7 weights. Safe to use
// from any thread; the rows are read without holding the lock, and a read that
// overlaps an invalidation is not cached.
class Fsrs7ParamResolver
{
public:
    [[nodiscard]] static Fsrs7ParamResolver& instance();

    // Loads and caches the user's profiles on first use; database failures propagate.
    [[nodiscard]] Fsrs7Weights resolveWeights(const QString& userId, const QString& scopeId);
    void invalidate(const QString& userId);
    void invalidateAll();

    // Profile reads since start; lets tests see that a cached user reads no rows.
    [[nodiscard]] std::uint64_t loadCount() const;

private:
    struct UserCache
    {
        std::optional<Fsrs7Weights> global;
        QHash<QString, Fsrs7Weights> scoped;
    };

    [[nodiscard]] static UserCache load(const QString& userId);

    mutable std::mutex m_mutex;
    // guarded by m_mutex
    QHash<QString, UserCache> m_users;
    std::uint64_t m_generation = 0;
    std::uint64_t m_loads = 0;
};

} // namespace bw

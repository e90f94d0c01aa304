/*
 * Resolves the weights for a user and scope from an in-memory cache, reading the user's profiles
 * on a miss. A load sorts the rows into one optional global set and a map of scoped sets, and the
 * lookup falls back from scope to global to defaults. The mutex is released during the read, so a
 * generation number tells whether an invalidation came in between. Code that changes profiles must
 * invalidate after its write, or the old weights stay cached.
 */
#include "app/features/algorithm/application/fsrs7_param_resolver.h"

#include <algorithm>
#include <cmath>

#include "app/features/algorithm/data/fsrs7_param_dao.h"

namespace bw {

namespace {

Fsrs7Weights toArray(const std::vector<double>& weights)
{
    // The caller must have checked the length with fsrs7IsValidWeights, because copy_n reads
    // a.size() elements however many the vector holds.
    Fsrs7Weights a{};
    std::copy_n(weights.begin(), a.size(), a.begin());
    return a;
}

} // namespace

bool fsrs7IsValidWeights(const std::vector<double>& weights)
{
    return weights.size() == fsrs7DefaultWeights.size()
        && std::all_of(weights.begin(), weights.end(), [](double w) { return std::isfinite(w) && w >= 0.0; });
}

Fsrs7Weights fsrs7ResolveWeights(const QString& scopeId, const QHash<QString, Fsrs7Weights>& scoped,
                                 const std::optional<Fsrs7Weights>& global)
{
    if (const auto it = scoped.constFind(scopeId); it != scoped.cend())
        return it.value();
    if (global)
        return *global;
    return fsrs7DefaultWeights;
}

Fsrs7ParamResolver& Fsrs7ParamResolver::instance()
{
    static Fsrs7ParamResolver resolver;
    return resolver;
}

Fsrs7ParamResolver::UserCache Fsrs7ParamResolver::load(const QString& userId)
{
    UserCache cache;
    // Later rows win: with two valid global rows, the weights of the last one stay.
    for (const Fsrs7ParamProfile& p : Fsrs7ParamDao::getAllByUser(userId)) {
        if (p.configType != QLatin1String(fsrs7ConfigType) || !fsrs7IsValidWeights(p.weights))
            continue;
        if (p.scopeType == QLatin1String(fsrs7GlobalScope))
            cache.global = toArray(p.weights);
        else
            cache.scoped.insert(p.scopeId, toArray(p.weights));
    }
    return cache;
}

Fsrs7Weights Fsrs7ParamResolver::resolveWeights(const QString& userId, const QString& scopeId)
{
    std::uint64_t generation = 0;
    {
        std::scoped_lock lock(m_mutex);
        // A user without valid profiles has an entry too, an empty one, so this is a hit and gives
        // the defaults without another read.
        if (const auto it = m_users.constFind(userId); it != m_users.cend())
            return fsrs7ResolveWeights(scopeId, it->scoped, it->global);
        // Taken under the same lock as the failed lookup, so an invalidation from here on changes
        // the number and is noticed below.
        generation = m_generation;
        ++m_loads;
    }
    UserCache cache = load(userId);
    const Fsrs7Weights weights = fsrs7ResolveWeights(scopeId, cache.scoped, cache.global);
    std::scoped_lock lock(m_mutex);
    // Profiles changed while we read: what we read may be old, so leave the
    // entry for the next call to read again.
    if (generation == m_generation)
        m_users.insert(userId, std::move(cache));
    return weights;
}

void Fsrs7ParamResolver::invalidate(const QString& userId)
{
    std::scoped_lock lock(m_mutex);
    m_users.remove(userId);
    ++m_generation;
}

void Fsrs7ParamResolver::invalidateAll()
{
    std::scoped_lock lock(m_mutex);
    m_users.clear();
    ++m_generation;
}

std::uint64_t Fsrs7ParamResolver::loadCount() const
{
    std::scoped_lock lock(m_mutex);
    return m_loads;
}

} // namespace bw

/*
 * Wraps a callback that empties the process-wide weight cache for all users, so that later
 * resolves read the profile rows again.
 */
#include "app/features/algorithm/application/fsrs7_cache_clear.h"

#include <memory>

#include "app/features/algorithm/application/fsrs7_param_resolver.h"

namespace bw {

const platform::Provider<Fsrs7CacheClear> fsrs7CacheClearProvider(
    [](platform::Ref&) {
        return std::make_shared<Fsrs7CacheClear>([] { Fsrs7ParamResolver::instance().invalidateAll(); });
    },
    QStringLiteral("fsrs7CacheClearProvider"));

} // namespace bw

/*
 * Supplies an empty function by default, which AuthNotifier's logout job tests for and skips.
 */
#include "app/features/auth/application/fsrs7_cache_clear.h"

#include <memory>

namespace bw {

const platform::Provider<Fsrs7CacheClear> fsrs7CacheClearProvider(
    [](platform::Ref&) { return std::make_shared<Fsrs7CacheClear>(); }, QStringLiteral("fsrs7CacheClearProvider"));

} // namespace bw

/*
 * Supplies an empty callable as the default trigger, so callers need no null check.
 */
#include "app/core/journal/sync_trigger.h"

#include <memory>

namespace bw {

const platform::Provider<SyncTrigger> syncTriggerProvider(
    [](platform::Ref&) { return std::make_shared<SyncTrigger>([] {}); }, QStringLiteral("syncTrigger"));

} // namespace bw

#pragma once

#include <functional>

#include "platform/state/provider.h"

namespace bw {

// Starts a synchronisation without waiting for it. The features that write the
// journal sit below the sync engine, so they ask through this; whoever builds
// the application's scope points it at the engine. Unset, it does nothing.
using SyncTrigger = std::function<void()>;
extern const platform::Provider<SyncTrigger> syncTriggerProvider;

} // namespace bw

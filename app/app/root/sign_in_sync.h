#pragma once

#include <functional>

#include "platform/state/provider.h"

namespace bw {

// Starts the synchronisation that follows a sign-in.
using SignInSync = std::function<void()>;
extern const platform::Provider<SignInSync> signInSyncProvider;

} // namespace bw

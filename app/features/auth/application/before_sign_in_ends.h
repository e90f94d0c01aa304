#pragma once

#include <functional>

#include "platform/state/provider.h"

namespace bw {

// Runs when the service has refused the account in use, before the sign-in
// state lets it go: while it is still the current user, what the screens hold
// unsaved is stored under it, and the journal sends it after the next
// sign-in. proceed runs once that is over. The screens live above this layer,
// so the application's scope sets it; unset, the sign-in ends at once.
using BeforeSignInEnds = std::function<void(std::function<void()> proceed)>;
extern const platform::Provider<BeforeSignInEnds> beforeSignInEndsProvider;

} // namespace bw

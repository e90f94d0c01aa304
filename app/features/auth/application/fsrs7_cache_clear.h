#pragma once

#include <functional>

#include "platform/state/provider.h"

namespace bw {

// Empties the FSRS-7 weight cache; the sign-in layer calls it at sign-out. The
// cache lives above this layer, so the application's scope sets it; unset it
// is empty and sign-out clears nothing else.
using Fsrs7CacheClear = std::function<void()>;
extern const platform::Provider<Fsrs7CacheClear> fsrs7CacheClearProvider;

} // namespace bw

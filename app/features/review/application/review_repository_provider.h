#pragma once

#include "platform/state/provider.h"

namespace bw {

class ReviewRepositoryImpl;

// The plans and tasks repository over the shared client and base address;
// rebuilt when either changes. Screens and holders use it as ReviewRepository.
extern const platform::Provider<ReviewRepositoryImpl> reviewRepositoryProvider;

} // namespace bw

#pragma once

#include "app/features/profile/application/user_notifier.h"
#include "app/features/profile/data/user_service.h"
#include "platform/state/provider.h"

// CMake target: bw_profile_state.

namespace bw {

extern const platform::Provider<UserRepository> userRepositoryProvider;
// Rebuilt when the current user changes, so counts always go to that user.
extern const platform::Provider<UserNotifier> userProvider;
// Computed when first read; invalidate it after a count to read it again.
extern const platform::Provider<UserStatisticsNotifier> userStatisticsProvider;

} // namespace bw

#pragma once

#include "app/features/sync/application/sync_manager.h"
#include "app/features/sync/application/sync_notifier.h"
#include "app/core/journal/change_collector.h"
#include "app/features/sync/data/sync_service.h"
#include "platform/state/provider.h"

// CMake target: bw_sync_application.

namespace bw {

// Watched by two providers and used by none.
class SyncQueue
{ };

extern const platform::Provider<SyncService> syncServiceProvider;
// For the current user's id, or for "" without a user.
extern const platform::Provider<ChangeCollector> changeCollectorProvider;
extern const platform::Provider<SyncQueue> syncQueueProvider;
// Null unless an account is signed in: no user, or a guest (whatever tokens
// were left behind), gets no manager, so nothing is sent under a guest id.
// Read it with readShared.
extern const platform::Provider<SyncManager> syncManagerProvider;
// Rebuilt, with a fresh state and a clear busy flag, when the user changes.
extern const platform::Provider<SyncNotifier> syncProvider;

} // namespace bw

#include "app/app/root/scope_hooks.h"

#include <memory>
#include <tuple>

#include "app/core/journal/sync_trigger.h"
#include "app/core/network/network_providers.h"
#include "app/core/session/user_dao.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/auth/application/before_sign_in_ends.h"
#include "app/features/auth/application/fsrs7_cache_clear.h"
#include "app/features/notes/application/open_edits.h"
#include "app/features/sync/application/sync_providers.h"
#include "platform/state/provider_scope.h"

namespace bw {

void connectScopeHooks(platform::ProviderScope& scope)
{
    scope.overrideWithValue(signInCleanupProvider,
                            std::make_shared<SignInCleanup>(SignInCleanup{.clearUserRows = UserDao::clearAllUsers}));
    scope.overrideWithValue(fsrs7CacheClearProvider,
                            std::make_shared<Fsrs7CacheClear>([] { Fsrs7ParamResolver::instance().invalidateAll(); }));
    // A refused sign-in cannot ask: the open edits store what they can first.
    scope.overrideWithValue(
        beforeSignInEndsProvider, std::make_shared<BeforeSignInEnds>([&scope](std::function<void()> proceed) {
            // A refusal while one is handled is the same refusal.
            std::ignore = scope.read(openEditsProvider).leave(LeaveWay::refusedSession, [proceed](LeaveAnswer) {
                proceed();
            });
        }));
    // Read at the call: the engine is rebuilt whenever the user changes.
    scope.overrideWithValue(syncTriggerProvider,
                            std::make_shared<SyncTrigger>([&scope] { scope.read(syncProvider).smartSync(); }));
}

} // namespace bw

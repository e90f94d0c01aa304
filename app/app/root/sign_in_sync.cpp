#include "app/app/root/sign_in_sync.h"

#include <memory>

#include "app/features/sync/application/sync_providers.h"
#include "platform/state/provider_scope.h"

namespace bw {

const platform::Provider<SignInSync> signInSyncProvider(
    [](platform::Ref& ref) {
        // Read at each sign-in, never kept: the notifier of an account signed
        // out since holds a service whose sign-in was cancelled with it.
        platform::ProviderScope* scope = &ref.scope();
        return std::make_shared<SignInSync>([scope] { scope->read(syncProvider).smartSync(); });
    },
    QStringLiteral("signInSync"));

} // namespace bw

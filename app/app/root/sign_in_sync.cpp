#include "app/app/root/sign_in_sync.h"

#include <memory>

#include "app/features/sync/application/sync_providers.h"
#include "platform/state/provider_scope.h"

namespace bw {

const platform::Provider<SignInSync> signInSyncProvider(
    [](platform::Ref& ref) {
        std::shared_ptr<SyncNotifier> sync = ref.readShared(syncProvider);
        return std::make_shared<SignInSync>([sync] { sync->smartSync(); });
    },
    QStringLiteral("signInSync"));

} // namespace bw

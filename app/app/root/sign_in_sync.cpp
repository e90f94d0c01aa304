#include "app/app/root/sign_in_sync.h"

#include <memory>

namespace bw {

// Until the synchronisation's state holder is in the scope there is nothing to start.
const platform::Provider<SignInSync> signInSyncProvider(
    [](platform::Ref&) { return std::make_shared<SignInSync>([] {}); }, QStringLiteral("signInSync"));

} // namespace bw

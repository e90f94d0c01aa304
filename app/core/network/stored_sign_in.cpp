/*
 * Removes the stored values first and announces the refusal last, so that whoever reacts to the
 * event finds the tokens already gone.
 */
#include "app/core/network/stored_sign_in.h"

#include "app/core/network/network_event_bus.h"
#include "app/core/storage/storage_service.h"

namespace bw {

void clearStoredSignIn(const CredentialStorageService& credentials, const std::function<void()>& clearUserRows)
{
    credentials.remove(accessTokenKey);
    credentials.remove(refreshTokenKey);
    StorageService().remove(QStringLiteral("user_id"));
    // Calling an empty std::function would throw, so an empty one is skipped.
    if (clearUserRows)
        clearUserRows();
    NetworkEventBus::emitSignInRefused();
}

} // namespace bw

#pragma once

#include <functional>

#include "app/core/storage/credentials/credential_storage_service.h"

namespace bw {

// Forgets the stored sign-in after the service refused it: both tokens, the
// settings key "user_id", and the account rows through clearUserRows (they
// belong to a feature above this layer), then tells the sign-in state
// (NetworkEventStream::signInRefused). The next start runs as a guest.
void clearStoredSignIn(const CredentialStorageService& credentials, const std::function<void()>& clearUserRows);

} // namespace bw

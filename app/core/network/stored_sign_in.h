#pragma once

#include "app/core/storage/credentials/credential_storage_service.h"

namespace bw {

// Forgets the stored sign-in after the service refused it: both tokens, the
// settings key "user_id" and every users row. The next start runs as a guest.
void clearStoredSignIn(const CredentialStorageService& credentials);

} // namespace bw

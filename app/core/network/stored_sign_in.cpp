#include "app/core/network/stored_sign_in.h"

#include "app/core/storage/storage_service.h"
#include "app/features/profile/data/user_dao.h"

namespace bw {

void clearStoredSignIn(const CredentialStorageService& credentials)
{
    credentials.remove(accessTokenKey);
    credentials.remove(refreshTokenKey);
    StorageService().remove(QStringLiteral("user_id"));
    UserDao::clearAllUsers();
}

} // namespace bw

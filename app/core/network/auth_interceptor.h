#pragma once

#include <chrono>
#include <memory>

#include "app/core/storage/credentials/credential_storage_service.h"
#include "platform/http/interceptor.h"

namespace bw {

inline const QString skipAuthExtra = QStringLiteral("skipAuth");

// Adds "Authorization: Bearer <access token>" to requests for the service's
// own origin, one request at a time. Sign-in calls, requests marked skipAuth
// and other hosts go without it. A call that needs a sign-in never leaves
// without the bearer: when no token is stored, or its read fails or takes
// longer than the limit, it fails here unsent. Any other request goes on
// without the header then.
//
// The token is read on the calling thread, inside the call: nothing of a
// request outlives it (the store's own wait ends when the UI loop does).
class AuthInterceptor final : public platform::http::Interceptor
{
public:
    AuthInterceptor(std::shared_ptr<CredentialStorageService> credentials, QString baseUrl,
                    std::chrono::milliseconds readLimit = std::chrono::seconds(5));

    [[nodiscard]] bool isQueued() const override { return true; }
    platform::http::StepResult onRequest(platform::http::Request& request) override;

    // Whether a request may carry the bearer at all (path, skipAuth, origin).
    [[nodiscard]] static bool wantsBearer(const platform::http::Request& request, const QString& baseUrl);
    // Whether the service answers the request only for a signed-in account:
    // its API calls other than the sign-in calls, the default-data template
    // and the version check (a guest asks for both), unless marked skipAuth.
    [[nodiscard]] static bool needsSignIn(const platform::http::Request& request, const QString& baseUrl);

private:
    std::shared_ptr<CredentialStorageService> m_credentials;
    QString m_baseUrl;
    std::chrono::milliseconds m_readLimit;
};

} // namespace bw

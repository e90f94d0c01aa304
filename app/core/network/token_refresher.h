#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "app/core/storage/credentials/credential_storage_service.h"
#include "platform/http/http_client.h"

namespace bw {

// The reply's body is an envelope whose "code" is the integer 401.
[[nodiscard]] bool bodyCodeIs401(const platform::http::Reply& reply);

struct RefreshOutcome
{
    bool refreshed = false;
    QString sentRefreshToken; // the token exchanged (empty when none was stored)
    // The service answered 401: it no longer accepts the refresh token. Only
    // then is the stored sign-in worth forgetting; an outage, an envelope
    // error or a reply without a token says nothing about the token itself.
    bool tokenRejected = false;
};

// The one way to exchange the refresh token for a new pair, for the whole
// process: the unauthorised-reply recovery and the background refresh at
// start both come here, and a caller that arrives while an exchange runs
// waits for it and shares its outcome.
//
// The exchange uses a plain client (envelope unwrapping only), so its own
// failures never start another refresh. A reply without a new refresh token
// keeps the stored one.
class TokenRefresher
{
public:
    TokenRefresher(std::shared_ptr<CredentialStorageService> credentials,
                   std::shared_ptr<platform::http::HttpClient> refreshClient);

    // refreshed false: no refresh token, or the service refused it (status,
    // envelope code, no access token, cancelled, certificate). Raises the
    // RequestFailure of a network failure (time-outs, connection, unknown);
    // the tokens are kept then.
    RefreshOutcome refresh();

    [[nodiscard]] platform::http::HttpClient& refreshClient() { return *m_client; }

    // The plain client the exchange and the retries go through.
    [[nodiscard]] static std::shared_ptr<platform::http::HttpClient> makeRefreshClient(
        const platform::http::ClientOptions& options);

private:
    RefreshOutcome exchange();

    std::shared_ptr<CredentialStorageService> m_credentials;
    std::shared_ptr<platform::http::HttpClient> m_client;
    std::mutex m_mutex;
    std::optional<std::shared_future<RefreshOutcome>> m_pending; // guarded by m_mutex
};

} // namespace bw

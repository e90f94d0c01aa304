#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "app/core/storage/credentials/credential_storage_service.h"
#include "platform/channels/channel_client.h"
#include "platform/state/provider.h"

namespace bw {

struct SyncCheckResult
{
    bool canSync = false;
    QString message;
    bool operator==(const SyncCheckResult&) const = default;
};

// Where the machine's connection comes from; tests replace both parts.
struct Connectivity
{
    // The connection kinds the platform reports ("none" means no connection);
    // raises when the query itself fails.
    std::function<std::vector<QString>()> connectionKinds;
    // Looks up the fallback host: its addresses, or raises HostLookupSocketError
    // when the network is unreachable (any other error is passed on).
    std::function<std::vector<QString>()> lookUpFallbackHost;

    // Inside the host the connection kinds come from its connectivity
    // plug-in; without one (hostChannels empty) from the network interfaces.
    [[nodiscard]] static Connectivity system(platform::ChannelInvoker hostChannels = {});
};

class HostLookupSocketError : public AppException
{
public:
    using AppException::AppException;
};

// Whether the service may be contacted: online, and signed in with a token
// that has not expired (an expired access token counts while the refresh
// token is still valid). Calls block on the credential store: use a worker.
class SyncCheckService
{
public:
    SyncCheckService(std::shared_ptr<CredentialStorageService> credentials, Connectivity connectivity);

    [[nodiscard]] bool isOnline() const;
    [[nodiscard]] bool isLoggedIn() const;
    [[nodiscard]] bool canSync() const;
    [[nodiscard]] SyncCheckResult canSyncWithResult() const;

    // A JWT whose payload "exp" (whole seconds) lies after nowSeconds. Only an
    // expiry hint: the signature is not checked, so its claims prove nothing.
    [[nodiscard]] static bool isTokenValid(const QString& token, std::optional<std::int64_t> nowSeconds = std::nullopt);
    // The user a JWT names in its "sub" claim; none when it names nobody.
    // Unverified, like the expiry: it can only rule a token out.
    [[nodiscard]] static std::optional<QString> tokenSubject(const QString& token);

private:
    std::shared_ptr<CredentialStorageService> m_credentials;
    Connectivity m_connectivity;
};

// The fallback host lookup the provided SyncCheckService asks (by default the
// system resolver); tests give one of their own, so that none leaves the machine.
using FallbackHostLookup = std::function<std::vector<QString>()>;
extern const platform::Provider<FallbackHostLookup> fallbackHostLookupProvider;

extern const platform::Provider<SyncCheckService> syncCheckServiceProvider;

} // namespace bw

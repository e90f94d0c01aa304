/*
 * Answers whether synchronisation can start, by joining a network check with a check of the stored
 * tokens. The network half goes through the two functions held in Connectivity: connectionKinds is
 * asked first, and lookUpFallbackHost only when that query throws. The token half reads the
 * credential store and leaves expiry to the jwt helpers. The providers at the end assemble the
 * service from the host channels, the fallback lookup and the credential store.
 */
#include "app/core/network/sync_check_service.h"

#include <QByteArray>
#include <QDateTime>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "app/core/network/jwt_claims.h"
#include "platform/channels/connectivity_client.h"
#include "platform/channels/host_channels.h"
#include "platform/state/provider_scope.h"

namespace bw {

namespace {

// Any stable public name that resolves when the machine reaches the internet.
constexpr const char* fallbackHost = "www.example.com";

// Every usable interface is reported as "ethernet", whatever its real kind, since isOnline only
// looks for "none". getifaddrs lists one entry per address, so an interface with both IPv4 and
// IPv6 appears twice.
std::vector<QString> interfaceKinds()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        throw AppException(QStringLiteral("无法读取网络接口"));
    std::vector<QString> kinds;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        const bool up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
        // ifa_addr may be null for an interface without an address, so it is tested before the
        // family is read.
        if (up && !(i->ifa_flags & IFF_LOOPBACK) && i->ifa_addr
            && (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6))
            kinds.push_back(QStringLiteral("ethernet"));
    }
    freeifaddrs(list);
    // "none" is added only to an empty list; next to a real kind it would make isOnline answer
    // false.
    if (kinds.empty())
        kinds.push_back(QStringLiteral("none"));
    return kinds;
}

std::vector<QString> lookUp()
{
    addrinfo* result = nullptr;
    addrinfo hints{};
    // Without a socket type getaddrinfo may repeat each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    const int rc = getaddrinfo(fallbackHost, nullptr, &hints, &result);
    // These codes become the one error type that isOnline turns into a plain "offline". The
    // remaining codes raise a general AppException, which isOnline lets through to its caller.
    if (rc == EAI_AGAIN || rc == EAI_NONAME || rc == EAI_FAIL || rc == EAI_SYSTEM)
        throw HostLookupSocketError(QStringLiteral("域名解析失败"));
    if (rc != 0)
        throw AppException(QString::fromUtf8(gai_strerror(rc)));
    std::vector<QString> addresses;
    for (addrinfo* a = result; a; a = a->ai_next) {
        char host[NI_MAXHOST] = {};
        if (getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
            addresses.push_back(QString::fromLatin1(host));
    }
    freeaddrinfo(result);
    return addresses;
}

bool present(const std::optional<QString>& token)
{
    return token && !token->isEmpty();
}

} // namespace

Connectivity Connectivity::system(platform::ChannelInvoker hostChannels)
{
    if (!hostChannels)
        return Connectivity{interfaceKinds, lookUp};
    return Connectivity{[client = platform::ConnectivityClient(std::move(hostChannels))] { return client.check(); },
                        lookUp};
}

const platform::Provider<FallbackHostLookup> fallbackHostLookupProvider(
    [](platform::Ref&) { return std::make_shared<FallbackHostLookup>(lookUp); }, QStringLiteral("fallbackHostLookup"));

const platform::Provider<SyncCheckService> syncCheckServiceProvider(
    [](platform::Ref& ref) {
        Connectivity connectivity = Connectivity::system(ref.read(platform::hostChannelsProvider));
        // Only the lookup is replaced; the connection kinds still come from the host or the
        // interfaces, as system() chose.
        connectivity.lookUpFallbackHost = ref.read(fallbackHostLookupProvider);
        return std::make_shared<SyncCheckService>(ref.readShared(credentialStorageServiceProvider),
                                                  std::move(connectivity));
    },
    QStringLiteral("syncCheckService"));

SyncCheckService::SyncCheckService(std::shared_ptr<CredentialStorageService> credentials, Connectivity connectivity)
    : m_credentials(std::move(credentials))
    , m_connectivity(std::move(connectivity))
{
}

bool SyncCheckService::isOnline() const
{
    std::vector<QString> kinds;
    try {
        kinds = m_connectivity.connectionKinds();
    } catch (const std::exception&) {
        // The query failed: ask the resolver instead.
        try {
            const std::vector<QString> addresses = m_connectivity.lookUpFallbackHost();
            return !addresses.empty() && !addresses.front().isEmpty();
        } catch (const HostLookupSocketError&) {
            return false;
        }
    }
    // A single "none" makes the answer false, even beside other kinds; an empty list counts as
    // online.
    return std::none_of(kinds.begin(), kinds.end(), [](const QString& k) { return k == QLatin1String("none"); });
}

bool SyncCheckService::isLoggedIn() const
{
    // An access token must be stored even when the refresh token alone would do: with none, the
    // refresh token is not looked at.
    const std::optional<QString> access = m_credentials->get(accessTokenKey);
    if (!present(access))
        return false;
    if (isTokenValid(*access))
        return true;
    const std::optional<QString> refresh = m_credentials->get(refreshTokenKey);
    return present(refresh) && jwt::mayStillRefresh(*refresh);
}

bool SyncCheckService::canSync() const
{
    return isOnline() && isLoggedIn();
}

SyncCheckResult SyncCheckService::canSyncWithResult() const
{
    // The network is checked first, so a user who is both offline and signed out is told about the
    // network, and the credential store is not read.
    if (!isOnline())
        return {false, QStringLiteral("网络未连接")};
    if (isLoggedIn())
        return {true, QStringLiteral("可以同步")};
    return {false, QStringLiteral("用户未登录")};
}

bool SyncCheckService::isTokenValid(const QString& token, std::optional<std::int64_t> nowSeconds)
{
    return jwt::isUnexpired(token, nowSeconds);
}

std::optional<QString> SyncCheckService::tokenSubject(const QString& token)
{
    return jwt::subject(token);
}

} // namespace bw

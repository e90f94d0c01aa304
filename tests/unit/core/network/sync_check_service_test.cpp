/*
 * Checks when syncing is allowed: first the expiry rule for a token, then the signed-in and online
 * conditions together, then how the online answer is reached. The fixture puts a credential
 * service over an in-memory store, and the tests hand the checker a Connectivity made of two
 * callables, a query and a host lookup. A usable answer from the query decides; the lookup is
 * asked when the query throws or the plug-in's reply cannot be used. The last test reaches the
 * same checker through a provider scope with its dependencies overridden.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/network/sync_check_service.h"
#include "platform/channels/host_channels.h"
#include "platform/state/provider_scope.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

// Seconds since the epoch, the same unit as the exp values below, so 1700000001 is one second
// ahead. It is passed into the check, which keeps these cases independent of the machine's clock.
constexpr std::int64_t now = 1'700'000'000;

// Joins a fixed first part, the payload as base64url without padding, and a fixed last part. The
// payload is encoded as it stands, so it may be something other than JSON. A count below 3 still
// gives three parts.
QString jwt(const QByteArray& payload, int parts = 3)
{
    QString t = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.")
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".c2ln");
    // Three parts exist already, so parts = 4 runs the loop once and adds a single ".x".
    for (int i = 3; i < parts; ++i)
        t += QStringLiteral(".x");
    return t;
}

TEST(SyncCheckService, TokenValidityReadsOnlyAnIntegerExpiryAhead)
{
    struct Case
    {
        const char* name;
        QString token;
        bool valid;
    };
    // The expiry must be strictly ahead: equal to now is already invalid. 1700000001.5 lies ahead
    // too but is refused for not being an integer. The four-part token carries a good expiry, so
    // only its number of parts can fail it.
    const Case cases[] = {
        {"expiry ahead", jwt(R"({"exp":1700000001})"), true},
        {"expiry now", jwt(R"({"exp":1700000000})"), false},
        {"expiry past", jwt(R"({"exp":1})"), false},
        {"fractional exp", jwt(R"({"exp":1700000001.5})"), false},
        {"exp as text", jwt(R"({"exp":"1700000001"})"), false},
        {"no exp", jwt(R"({"sub":"u1"})"), false},
        {"four parts", jwt(R"({"exp":1700000001})", 4), false},
        {"payload not JSON", jwt("not json"), false},
        {"payload a list", jwt("[1]"), false},
        {"bad base64", QStringLiteral("a.@@@@.c"), false},
        {"empty", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncCheckService::isTokenValid(c.token, now), c.valid);
    }
}

class SyncPreconditions : public test::LocalDatabaseTest
{
protected:
    // Must stay declared before m_credentials, which is built from it: members are initialised in
    // the order of declaration.
    std::shared_ptr<test::MemoryCredentialStore> m_store = std::make_shared<test::MemoryCredentialStore>();
    std::shared_ptr<CredentialStorageService> m_credentials = std::make_shared<CredentialStorageService>(m_store);
    // The checker gets no time in these tests, so both expiries sit far away from any date on
    // which the tests could run.
    const QString valid = jwt(R"({"exp":4102444800})"); // 2100
    const QString expired = jwt(R"({"exp":1})");
};

TEST_F(SyncPreconditions, SignedInAndOnlineDecideTheResult)
{
    struct Case
    {
        const char* name;
        // No value leaves the key out of the store, while an empty QString is put there; the two
        // are separate cases.
        std::optional<QString> access, refresh;
        bool online;
        SyncCheckResult expected;
    };
    // An access token has to be there and not empty before the refresh token counts, so a valid
    // refresh token alone is still "not signed in". An expired access token is made good by a
    // refresh token that is unexpired or is not in JWT form at all, but not by an expired one.
    const Case cases[] = {
        {"valid access", valid, {}, true, {true, QStringLiteral("可以同步")}},
        {"expired access, valid refresh", expired, valid, true, {true, QStringLiteral("可以同步")}},
        {"no access, valid refresh", {}, valid, true, {false, QStringLiteral("用户未登录")}},
        {"empty access, valid refresh", QString(), valid, true, {false, QStringLiteral("用户未登录")}},
        {"expired both", expired, expired, true, {false, QStringLiteral("用户未登录")}},
        {"expired access, opaque refresh",
         expired,
         QStringLiteral("rt-s1-7-9f3a"),
         true,
         {true, QStringLiteral("可以同步")}},
        {"offline", valid, valid, false, {false, QStringLiteral("网络未连接")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared by the cases, so both keys are cleared first. Otherwise "no access,
        // valid refresh" would find the expired access token of the case before it and come out as
        // allowed.
        m_credentials->remove(accessTokenKey);
        m_credentials->remove(refreshTokenKey);
        if (c.access)
            m_credentials->put(accessTokenKey, *c.access);
        if (c.refresh)
            m_credentials->put(refreshTokenKey, *c.refresh);
        const bool online = c.online;
        // The lookup gives no address, so a positive result can only come from the query's "wifi".
        SyncCheckService service(m_credentials,
                                 Connectivity{[online] {
                                                  return std::vector<QString>{online ? QStringLiteral("wifi")
                                                                                     : QStringLiteral("none")};
                                              },
                                              [] { return std::vector<QString>{}; }});
        EXPECT_EQ(service.canSyncWithResult(), c.expected);
        EXPECT_EQ(service.canSync(), c.expected.canSync);
    }
}

TEST_F(SyncPreconditions, AFailedConnectivityQueryFallsBackToAHostLookup)
{
    // Any query that throws sends the checker on to the lookup.
    auto failing = []() -> std::vector<QString> { throw AppException(QStringLiteral("no query")); };
    struct Case
    {
        const char* name;
        std::function<std::vector<QString>()> lookup;
        bool online;
    };
    // One address means online and an empty list means offline. A socket error must be turned into
    // offline as well, not leave isOnline() as an exception.
    const Case cases[] = {
        {"an address", [] { return std::vector<QString>{QStringLiteral("93.184.216.34")}; }, true},
        {"no address", [] { return std::vector<QString>{}; }, false},
        {"socket error", []() -> std::vector<QString> { throw HostLookupSocketError(QStringLiteral("x")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncCheckService(m_credentials, Connectivity{failing, c.lookup}).isOnline(), c.online);
    }
    // An empty list from a query that did not fail is an answer and counts as online; no lookup is
    // supplied here.
    EXPECT_TRUE(SyncCheckService(m_credentials, Connectivity{[] { return std::vector<QString>{}; }, {}}).isOnline());
}

TEST_F(SyncPreconditions, InsideTheHostTheConnectivityPluginDecides)
{
    using platform::ChannelReply;
    const auto lookup = [] { return std::vector<QString>{QStringLiteral("93.184.216.34")}; };
    struct Case
    {
        const char* name;
        ChannelReply reply;
        bool online;
    };
    // A single "none" outweighs the other entries, so ethernet together with none is offline.
    const Case cases[] = {
        {"wifi", ChannelReply::success(QStringList{QStringLiteral("wifi")}), true},
        {"no connection", ChannelReply::success(QStringList{QStringLiteral("none")}), false},
        {"ethernet and none", ChannelReply::success(QStringList{QStringLiteral("ethernet"), QStringLiteral("none")}),
         false},
        // A plug-in that fails or answers nonsense: the host lookup decides.
        {"plug-in error", ChannelReply::error(QStringLiteral("E"), QStringLiteral("boom")), true},
        {"not a list", ChannelReply::success(QStringLiteral("wifi")), true},
        {"no plug-in", ChannelReply::notImplemented(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList calls;
        // The callable holds references to calls and c, which both outlive the connectivity object
        // within one pass of the loop.
        Connectivity connectivity = Connectivity::system(
            [&](const QString& channel, const QString& method, const QVariant&) {
                calls << channel + QLatin1Char('.') + method;
                return c.reply;
            });
        // Replaced after system() has built the object, so the test does no real name resolution.
        // It yields an address, which is why the replies that cannot be used end as online.
        connectivity.lookUpFallbackHost = lookup;
        EXPECT_EQ(SyncCheckService(m_credentials, connectivity).isOnline(), c.online);
        // One isOnline() makes exactly one plug-in call, and a failed reply is not retried.
        EXPECT_EQ(calls, QStringList{QStringLiteral("connectivity.check")});
    }
}

// The provided checker asks the fallback lookup of its scope, never a fixed
// resolver, so a test scope answers it on the machine.
TEST_F(SyncPreconditions, TheProvidedCheckerAsksTheScopesFallbackLookup)
{
    platform::ProviderScope scope;
    scope.overrideWithValue(credentialStorageServiceProvider, m_credentials);
    // Text where a list is expected makes the reply unusable, which forces the checker on to the
    // lookup.
    scope.overrideWithValue(
        platform::hostChannelsProvider,
        std::make_shared<platform::ChannelInvoker>([](const QString&, const QString&, const QVariant&) {
            return platform::ChannelReply::success(QStringLiteral("not a list"));
        }));
    int lookups = 0;
    scope.overrideWithValue(fallbackHostLookupProvider, std::make_shared<FallbackHostLookup>([&lookups] {
                                ++lookups;
                                return std::vector<QString>{};
                            }));
    // The overridden lookup answers with no address, hence offline. The count then shows that this
    // lookup was the one asked, and asked once.
    EXPECT_FALSE(scope.read(syncCheckServiceProvider).isOnline());
    EXPECT_EQ(lookups, 1);
}

} // namespace
} // namespace bw

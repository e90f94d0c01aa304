/*
 * Drives the client's handling of refused requests against the fake server: a refused bearer leads
 * to one token refresh and one repeat of the request. The tests sign in, make the server reject
 * the access token or inject a fault, send a request, then look at the outcome text, the stored
 * tokens and the requests the fake received. They also fix when the stored sign-in may be dropped,
 * how parallel callers share a refresh, and what a slow token store does to a request.
 */
#include <thread>

#include "app/core/network/token_refresher.h"
#include "tests/support/network/service_client_fixture.h"

namespace bw {
namespace {

using platform::http::Json;
using test::FakeFault;
using test::outcomeOf;

class TokenRefresh : public test::ServiceClientTest
{
protected:
    // Works on the server's side only: the client still holds its old token and learns of the
    // expiry from the reply.
    void expireAccessTokens()
    {
        m_fake.withState([](test::FakeServiceState& s) { s.expireAccessTokens(); });
    }
    [[nodiscard]] int usersRows() { return static_cast<int>(DatabaseService::query(QStringLiteral("users")).size()); }
    // Returns "ok", or the failure's kind and message as one text. The reply is copied out only on
    // success, so data keeps its old value after a failure.
    QString getUser(Json* data = nullptr)
    {
        return outcomeOf([&] {
            Json d = m_client->get(url(QStringLiteral("/api/users/u1"))).data;
            if (data)
                *data = d;
        });
    }
};

TEST_F(TokenRefresh, AnUnauthorisedReplyRefreshesOnceAndRepeatsTheRequestWithTheNewBearer)
{
    const auto session = signIn();
    expireAccessTokens();
    Json user;
    EXPECT_EQ(getUser(&user), QStringLiteral("ok"));
    EXPECT_EQ(user["id"], "u1"); // the retry's reply arrives unwrapped
    EXPECT_EQ(refreshCount(), 1);
    EXPECT_NE(stored(accessTokenKey), QString::fromStdString(session.accessToken));
    EXPECT_NE(stored(refreshTokenKey), QString::fromStdString(session.refreshToken));

    const auto requests = m_fake.requests();
    // The refused request, the refresh and the repeat. Signing in leaves nothing in this list, or
    // the indexes below would shift.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/api/auth/refresh");
    EXPECT_EQ(requests[1].body, R"({"refreshToken":")" + session.refreshToken + R"("})");
    // The refresh is authorised by the token in its body, so the expired bearer must not go with
    // it.
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[2].header("Authorization"),
              std::optional<std::string>("Bearer " + stored(accessTokenKey).toStdString()));
}

TEST_F(TokenRefresh, ConcurrentUnauthorisedRepliesShareOneRefresh)
{
    signIn();
    expireAccessTokens();
    constexpr int callers = 6;
    // Sized before the threads start; each thread writes its own element, so no lock is needed.
    std::vector<QString> outcomes(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&, i] { outcomes[static_cast<std::size_t>(i)] = getUser(); });
    for (auto& t : threads)
        t.join();
    for (const QString& o : outcomes)
        EXPECT_EQ(o, QStringLiteral("ok"));
    // Must hold whatever the timing: a caller whose refusal arrives after the refresh has ended
    // may not start a second one.
    EXPECT_EQ(refreshCount(), 1);
}

TEST_F(TokenRefresh, TheRefresherIsOneFlightForEveryCaller)
{
    signIn();
    // Slow exchange: every caller arriving meanwhile joins it.
    m_fake.addFault(
        {.kind = FakeFault::Kind::delay, .pathPattern = "/api/auth/refresh", .delay = std::chrono::milliseconds(300)});
    // Calls the refresher directly, without the client's own reaction to a refused request in
    // between.
    auto refresher = m_scope.readShared(tokenRefresherProvider);
    std::vector<std::thread> threads;
    std::atomic<int> refreshed = 0;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { refreshed += refresher->refresh().refreshed ? 1 : 0; });
    for (auto& t : threads)
        t.join();
    // Callers that only joined are told of the success as well: four results from one exchange.
    EXPECT_EQ(refreshed.load(), 4);
    EXPECT_EQ(refreshCount(), 1);
}

TEST_F(TokenRefresh, AReplyWithoutANewRefreshTokenKeepsTheStoredOne)
{
    const auto session = signIn();
    m_fake.withState([](test::FakeServiceState& s) { s.refreshReplyOmitsRefreshToken = true; });
    expireAccessTokens();
    EXPECT_EQ(getUser(), QStringLiteral("ok"));
    EXPECT_NE(stored(accessTokenKey), QString::fromStdString(session.accessToken));
    EXPECT_EQ(stored(refreshTokenKey), QString::fromStdString(session.refreshToken));
}

// A broken connection says nothing about whether the refresh token is still good, so the tokens
// and the user row must survive. The caller sees the connection error instead of the first 401.
TEST_F(TokenRefresh, ANetworkFailureOfTheRefreshKeepsTheSignInAndReachesTheCaller)
{
    const auto session = signIn();
    expireAccessTokens();
    m_fake.addFault({.kind = FakeFault::Kind::drop, .pathPattern = "/api/auth/refresh"});
    // The fake's drop sends its status line and cuts the body.
    EXPECT_EQ(getUser(), QStringLiteral("connectionError 服务器回复中途断开"));
    EXPECT_EQ(stored(accessTokenKey), QString::fromStdString(session.accessToken));
    EXPECT_EQ(stored(refreshTokenKey), QString::fromStdString(session.refreshToken));
    EXPECT_EQ(usersRows(), 1);
}

TEST_F(TokenRefresh, OnlyARefusedRefreshTokenClearsTheStoredSignInAndTheCallerGetsTheOriginalFailure)
{
    // One way for the refresh to fail, and whether it must end the stored sign-in.
    struct Case
    {
        const char* name;
        FakeFault fault;
        bool cleared;
    };
    const Case cases[] = {
        {"HTTP 500", {.kind = FakeFault::Kind::fail, .pathPattern = "/api/auth/refresh"}, false},
        {"HTTP 503", {.kind = FakeFault::Kind::status, .pathPattern = "/api/auth/refresh", .status = 503}, false},
        {"HTTP 401", {.kind = FakeFault::Kind::status, .pathPattern = "/api/auth/refresh", .status = 401}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sign-in for each case, so no case depends on what the one before kept or cleared.
        const auto session = signIn();
        expireAccessTokens();
        m_fake.addFault(c.fault);
        // The same text for all three: the 401 of the user request, never the 500 or 503 of the
        // refresh.
        EXPECT_EQ(getUser(), QStringLiteral("badResponse 服务器返回错误状态: 401"));
        if (c.cleared) {
            // The sign-in has to go as a whole: both tokens, the user_id setting and the user row.
            EXPECT_EQ(m_credentials->get(accessTokenKey), std::nullopt);
            EXPECT_EQ(m_credentials->get(refreshTokenKey), std::nullopt);
            EXPECT_TRUE(StorageService().get(QStringLiteral("user_id")).is_null());
            EXPECT_EQ(usersRows(), 0);
        } else {
            EXPECT_EQ(stored(refreshTokenKey), QString::fromStdString(session.refreshToken));
            EXPECT_EQ(StorageService().getText(QStringLiteral("user_id")), QStringLiteral("u1"));
            EXPECT_EQ(usersRows(), 1);
        }
    }
}

TEST_F(TokenRefresh, ARetryThatFailsAgainIsPassedOnWithoutAnotherRefresh)
{
    signIn();
    // Two refusals cover the first request and its repeat. A third request would get past the
    // fault and end in "ok", so an extra retry would show in the outcome as well as in the count.
    m_fake.addFault({.kind = FakeFault::Kind::status, .pathPattern = "/api/users/.*", .status = 401, .times = 2});
    EXPECT_EQ(getUser(), QStringLiteral("badResponse 服务器返回错误状态: 401"));
    EXPECT_EQ(refreshCount(), 1);
    EXPECT_EQ(m_fake.requestCount("GET", "/api/users/u1"), 2);
}

TEST_F(TokenRefresh, AForbiddenReplyRefreshesOnlyWhenTheBearerWasNotValid)
{
    signIn();
    m_fake.addFault({.kind = FakeFault::Kind::status, .pathPattern = "/api/users/.*", .status = 403});
    EXPECT_EQ(getUser(), QStringLiteral("badResponse 服务器返回错误状态: 403"));
    // The bearer was still valid, so the 403 is a matter of rights that a new token would not
    // change.
    EXPECT_EQ(refreshCount(), 0);

    // The same reply to a request without bearer starts a refresh and a retry.
    m_fake.addFault({.kind = FakeFault::Kind::status, .pathPattern = "/api/users/.*", .status = 403});
    platform::http::CallOptions call;
    // Sends the request without a bearer although a valid token is stored.
    call.extra.set(QStringLiteral("skipAuth"), true);
    (void)outcomeOf([&] { m_client->get(url(QStringLiteral("/api/users/u1")), call); });
    EXPECT_EQ(refreshCount(), 1);
    // One request from the first part, then the refused one and its repeat: 1 + 2 = 3.
    EXPECT_EQ(m_fake.requestCount("GET", "/api/users/u1"), 3);
}

// A call that needs a sign-in fails unsent, its read of the token ended; an
// open one goes without bearer.
TEST_F(TokenRefresh, ASlowTokenReadSendsOnlyAnOpenRequestWithoutBearer)
{
    signIn();
    m_fake.addRoute("GET", "/api/open", test::FakeAuth::none, [](auto&, const auto&) { return test::envelopeOk(); });
    m_store->setReadDelay(std::chrono::milliseconds(1500)); // the fixture's limit is 500 ms
    // Drops earlier requests, so the list holds only what is sent while the token read is slow.
    m_fake.clearRequests();
    EXPECT_EQ(outcomeOf([&] { m_client->get(url(QStringLiteral("/api/open"))); }),
              QStringLiteral("cancelled 未登录，请先登录"));
    EXPECT_TRUE(m_fake.requests().empty());
    EXPECT_EQ(m_store->readsUnderWay(), 0); // nothing of the call outlives it
    // The same slow read, but this address needs no sign-in, so the request goes out after the
    // wait is given up.
    EXPECT_EQ(outcomeOf([&] { m_client->get(url(QStringLiteral("/api/app-version/check"))); }), QStringLiteral("ok"));
    m_store->setReadDelay(std::chrono::milliseconds(0));
    const auto requests = m_fake.requests();
    // Only the open request arrived; the first call never reached the server.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

} // namespace
} // namespace bw

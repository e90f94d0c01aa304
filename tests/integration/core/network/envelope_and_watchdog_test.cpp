/*
 * Checks how the service client unwraps replies, attaches the bearer token, times out, logs and
 * publishes failures, and separately tests the origin comparison and the event bus's repeat
 * filter. Client tests script a fake service with routes and faults, then make the call through a
 * helper that turns its result into a text to compare. After that they look at what the fake
 * received, what was logged and which events were published. Several tests run a table of cases in
 * one loop, so state such as the request log is reset for each case.
 */
#include <QSignalSpy>

#include "app/core/seed/default_data_api.h"
#include "app/features/app_update/data/app_version_api.h"
#include "app/core/network/service_origin.h"
#include "tests/support/network/service_client_fixture.h"

namespace bw {
namespace {

using platform::http::Json;
using test::FakeAuth;
using test::FakeFault;
using test::FakeReply;
using test::outcomeOf;

// Adds nothing to the base fixture. It gives these tests a suite name apart from
// ServiceClientWatchdog, which shortens the timeout.
class ServiceClientEnvelope : public test::ServiceClientTest
{ };

TEST_F(ServiceClientEnvelope, UnwrapsTheEnvelopeAndFailsWithItsMessage)
{
    // The outcome is "ok" or the error kind followed by its message. The data is JSON text, left
    // empty where the call fails and there is nothing to compare.
    struct Case
    {
        const char* body;
        const char* outcome;
        const char* data;
    };
    // Only an integer code together with a data field is unwrapped: "200" as a string, 200.0 and
    // an object without data come back whole. Text that is not JSON becomes a JSON string. A list
    // that mixes objects with other values is a format error, and a missing or null message is
    // replaced by a default text.
    const Case cases[] = {
        {R"({"code":200,"message":"ok","data":null})", "ok", "null"},
        {R"({"code":200,"data":[{"a":1}]})", "ok", R"([{"a":1}])"},
        {R"({"code":200,"data":{"x":[1,2]}})", "ok", R"({"x":[1,2]})"},
        {R"({"code":200,"data":7})", "ok", "7"},
        {R"({"code":"200","data":{}})", "ok", R"({"code":"200","data":{}})"},
        {R"({"code":200})", "ok", R"({"code":200})"},
        {R"({"code":200.0,"data":1})", "ok", R"({"code":200.0,"data":1})"},
        {R"([1,2])", "ok", "[1,2]"},
        {R"(<html>oops</html>)", "ok", R"("<html>oops</html>")"},
        {R"({"code":200,"data":[{"a":1},2]})", "unknown 响应数据格式错误", ""},
        {R"({"code":401,"message":"x","data":null})", "badResponse x", ""},
        {R"({"code":500,"data":null})", "badResponse 请求失败", ""},
        {R"({"code":500,"message":null,"data":null})", "badResponse 请求失败", ""},
    };
    signIn();
    std::string current;
    // The handler holds a reference to the current body, so one route serves each case in turn.
    m_fake.addRoute("GET", "/canned", FakeAuth::none, [&current](test::FakeServiceState&, const test::FakeRequest&) {
        FakeReply r;
        r.raw = current;
        return r;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        current = c.body;
        Json data;
        EXPECT_EQ(outcomeOf([&] { data = m_client->get(url(QStringLiteral("/canned"))).data; }),
                  QString::fromUtf8(c.outcome));
        // An empty text marks a case that fails, and parsing it as JSON would throw.
        if (*c.data) {
            EXPECT_EQ(data, Json::parse(c.data));
        }
    }
    // Envelope refusals are not logged and never refresh, even with code 401.
    EXPECT_EQ(errorRecords(), 0);
    EXPECT_EQ(refreshCount(), 0);
}

TEST_F(ServiceClientEnvelope, BearerGoesOnlyToTheServiceOwnOrigin)
{
    const auto session = signIn();
    const std::string bearer = "Bearer " + session.accessToken;
    // The route asks for no authentication, so a request without the header is answered too and
    // can be inspected.
    m_fake.addRoute("POST", "/api/folders", FakeAuth::none, [](auto&, const auto&) { return test::envelopeOk(); });
    // The same fake and port under another host name, so the host is what tells this address from
    // the service's own.
    const QString lookalikeHost = QStringLiteral("http://localhost:%1").arg(m_fake.port());

    struct Case
    {
        const char* name;
        std::function<void()> call;
        bool bearerExpected;
    };
    // The calls are stored as functions and made in the loop, where the request log is cleared
    // just before each one.
    const Case cases[] = {
        {"logout carries it", [&] { m_client->post(url(QStringLiteral("/api/auth/logout"))); }, true},
        {"a relative path carries it", [&] { m_client->post(QStringLiteral("/api/folders"), Json::object()); }, true},
        {"send-code does not",
         [&] {
             m_client->post(url(QStringLiteral("/api/auth/send-code")), Json{{"phone", "13800000000"}});
         },
         false},
        {"skipAuth does not",
         [&] {
             platform::http::CallOptions call;
             call.extra.set(QStringLiteral("skipAuth"), true);
             m_client->post(url(QStringLiteral("/api/folders")), Json::object(), call);
         },
         false},
        {"another host name does not",
         [&] { m_client->post(lookalikeHost + QStringLiteral("/api/folders"), Json::object()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake.clearRequests();
        (void)outcomeOf(c.call);
        const auto requests = m_fake.requests();
        ASSERT_EQ(requests.size(), 1u);
        // The comparison is with a missing header, so an empty Authorization value would fail it.
        EXPECT_EQ(requests[0].header("Authorization"),
                  c.bearerExpected ? std::optional<std::string>(bearer) : std::nullopt);
    }
}

// Without a usable token a call that needs a sign-in fails here and nothing
// reaches the service; the sign-in calls, the default-data template and the
// version check, which a guest makes too, go on without the header.
TEST_F(ServiceClientEnvelope, ACallThatNeedsASignInIsNeverSentWithoutABearer)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"no token stored", [] {}},
        {"the store fails",
         [&] {
             // Signing in first means tokens exist, and the failing store is what keeps them from
             // being used.
             signIn();
             m_store->setFailing(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        m_fake.clearRequests();
        EXPECT_EQ(outcomeOf([&] { m_client->post(QStringLiteral("/api/sync/incremental"), Json::object()); }),
                  QStringLiteral("cancelled 未登录，请先登录"));
        EXPECT_EQ(outcomeOf([&] { m_client->get(url(QStringLiteral("/api/users/u1"))); }),
                  QStringLiteral("cancelled 未登录，请先登录"));
        // Checked before the next three calls, which do reach the service.
        EXPECT_TRUE(m_fake.requests().empty());

        (void)AppVersionApi(m_client).checkUpdate(QStringLiteral("1.0.0"), 1);
        (void)DefaultDataApi(m_client, base()).fetchTemplate();
        (void)outcomeOf([&] {
            m_client->post(url(QStringLiteral("/api/auth/send-code")), Json{{"phone", "13800000000"}});
        });
        const auto requests = m_fake.requests();
        // One each for the version check, the template and the send-code call.
        ASSERT_EQ(requests.size(), 3u);
        for (const auto& r : requests)
            EXPECT_EQ(r.header("Authorization"), std::nullopt) << r.path;
        // Brings back a working store without tokens, so that a following case starts signed out
        // whatever this one arranged.
        m_store->setFailing(false);
        m_credentials->remove(accessTokenKey);
        m_credentials->remove(refreshTokenKey);
    }
}

TEST(ServiceOrigin, ComparesSchemeHostAndPortExactly)
{
    struct Case
    {
        const char* address;
        bool expected;
    };
    const Case cases[] = {
        {"https://api.brindlewick.example/api/x", true},
        {"https://api.brindlewick.example:443/api/x", true},
        {"https://API.brindlewick.example/api/x", true},
        {"http://api.brindlewick.example/api/x", false},
        {"https://api.brindlewick.example:8443/api/x", false},
        {"https://api.brindlewick.example.evil.net/api/x", false},
        {"https://api.brindlewick.example@evil.net/api/x", false},
        {"https://user@api.brindlewick.example/api/x", false},
        {"https://cdn.brindlewick.example/image.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(
            isServiceAddress(QUrl(QString::fromUtf8(c.address)), QStringLiteral("https://api.brindlewick.example")),
            c.expected);
    }
    // A base address with a path matches by whole segments: "/v10" begins with the text "/v1" but
    // is a different segment.
    EXPECT_TRUE(
        isServiceAddress(QUrl(QStringLiteral("https://h.example/v1/api")), QStringLiteral("https://h.example/v1")));
    EXPECT_FALSE(
        isServiceAddress(QUrl(QStringLiteral("https://h.example/v10/api")), QStringLiteral("https://h.example/v1")));
}

class ServiceClientWatchdog : public test::ServiceClientTest
{
protected:
    // Short enough for a hanging request to reach it quickly. The 800 ms delay of the download
    // test must stay above this value, or that test would prove nothing.
    [[nodiscard]] std::chrono::milliseconds watchdog() const override { return std::chrono::milliseconds(300); }
};

TEST_F(ServiceClientWatchdog, AHangingRequestTimesOutOnceWithoutAnErrorRecord)
{
    signIn();
    m_fake.addFault({.kind = FakeFault::Kind::hang, .pathPattern = "/api/users/.*"});
    QSignalSpy events(&NetworkEventBus::stream(), &NetworkEventStream::failure);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcomeOf([&] { m_client->get(url(QStringLiteral("/api/users/u1"))); }),
              QStringLiteral("connectionTimeout 网络请求超时，请检查网络后重试"));
    // The bound is far above the 300 ms watchdog to allow for slow machines, yet low enough to
    // show that the call did not wait on the hanging reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<NetworkFailureEvent>().message,
              QStringLiteral("网络请求超时，请检查网络后重试"));
    // A timeout is reported through the event and the exception, and leaves no error record in the
    // log.
    EXPECT_EQ(errorRecords(), 0);
    EXPECT_EQ(refreshCount(), 0);
}

TEST_F(ServiceClientWatchdog, ADownloadIsNeverCancelledByTheWatchdog)
{
    m_fake.addRoute("GET", "/file", FakeAuth::none, [](auto&, const auto&) {
        FakeReply r;
        r.raw = std::string(1000, 'z');
        r.contentType = "application/octet-stream";
        return r;
    });
    // The reply starts after the 300 ms at which this fixture's watchdog ends an ordinary request.
    m_fake.addFault({.kind = FakeFault::Kind::delay, .pathPattern = "/file", .delay = std::chrono::milliseconds(800)});
    const QString target = documentsFile(QStringLiteral("download.bin"));
    EXPECT_EQ(outcomeOf([&] { m_client->download(url(QStringLiteral("/file")), target); }), QStringLiteral("ok"));
    // The full 1000 bytes show that the file was completed and not merely created.
    EXPECT_EQ(QFileInfo(target).size(), 1000);
}

TEST_F(ServiceClientEnvelope, AConnectionErrorIsLoggedOnceWithoutSecretsAndReportedOffline)
{
    const auto session = signIn();
    QSignalSpy events(&NetworkEventBus::stream(), &NetworkEventStream::failure);
    m_fake.addFault({.kind = FakeFault::Kind::drop, .pathPattern = "/api/users/.*"});
    // The fake's drop sends its status line and cuts the body.
    EXPECT_EQ(outcomeOf([&] { m_client->get(url(QStringLiteral("/api/users/u1"))); }),
              QStringLiteral("connectionError 服务器回复中途断开"));
    ASSERT_EQ(events.count(), 1);
    // The event carries a general offline text, while the caller above receives the specific
    // cause.
    EXPECT_EQ(events.at(0).at(0).value<NetworkFailureEvent>().message, QStringLiteral("网络连接失败，请检查网络设置"));
    EXPECT_EQ(errorRecords(), 1);
    const QString all = logRecords().join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("[ERROR] connectionError ")));
    EXPECT_FALSE(all.contains(QString::fromStdString(session.accessToken)));
    EXPECT_FALSE(all.contains(QString::fromStdString(session.refreshToken)));
}

// The update check and the sample-data template go out unasked: their
// failures publish nothing, so an offline start shows no toast.
TEST_F(ServiceClientEnvelope, ABackgroundCallThatFailsPublishesNoNetworkEvent)
{
    QSignalSpy events(&NetworkEventBus::stream(), &NetworkEventStream::failure);
    // The fault has to outlast the first call, as both calls below must fail.
    m_fake.addFault({.kind = FakeFault::Kind::drop, .pathPattern = "/api/.*", .times = -1});
    EXPECT_EQ(AppVersionApi(m_client).checkUpdate(QStringLiteral("1.0.0"), 1), std::nullopt);
    const std::optional<DefaultDataTemplate> sample = DefaultDataApi(m_client, base()).fetchTemplate();
    // Holds both when there is no result at all and when there is a result without data.
    EXPECT_FALSE(sample && sample->data); // no template: the local sample data stands in
    // Both calls really went out, so the missing events are not due to calls that were never made.
    EXPECT_EQ(m_fake.requests().size(), 2u);
    EXPECT_EQ(events.count(), 0);
}

TEST_F(ServiceClientEnvelope, SignInTrafficNeverLogsCodesOrTokens)
{
    EXPECT_EQ(outcomeOf([&] {
                  m_client->post(url(QStringLiteral("/api/auth/send-code")), Json{{"phone", "13800000000"}});
              }),
              QStringLiteral("ok"));
    std::string code;
    // The code is read from the fake's own state, as the reply to send-code is only checked for
    // success.
    m_fake.withState([&](test::FakeServiceState& s) { code = *s.lastSmsCode("13800000000"); });
    Json data;
    (void)outcomeOf([&] {
        data = m_client
                   ->post(url(QStringLiteral("/api/auth/login-by-code")),
                          Json{{"phone", "13800000000"}, {"code", code}})
                   .data;
    });
    // Stops here if the login failed, since the token lookups below need an object.
    ASSERT_TRUE(data.is_object());
    const QString all = logRecords().join(QLatin1Char('\n'));
    // These two show that the traffic was logged, because an empty log would also pass the checks
    // that follow.
    EXPECT_TRUE(all.contains(QStringLiteral("[REQUEST] POST ")));
    EXPECT_TRUE(all.contains(QStringLiteral("[RESPONSE] 200 ")));
    EXPECT_FALSE(all.contains(QString::fromStdString(code)));
    EXPECT_FALSE(all.contains(QString::fromStdString(data["accessToken"].get<std::string>())));
    EXPECT_FALSE(all.contains(QString::fromStdString(data["refreshToken"].get<std::string>())));
}

TEST(NetworkEventBus, DropsTheSameKindWithinThreeSecondsOfTheLastPublished)
{
    struct Step
    {
        NetworkFailureKind kind;
        std::int64_t atMs;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::int64_t> publishedAt;
    };
    const auto t = NetworkFailureKind::timeout;
    const auto o = NetworkFailureKind::offline;
    // The three seconds count from the last event published, not from the last one dropped. With
    // timeouts at 0, 2000 and 4000, the second is dropped and does not extend the window, so the
    // third passes. At 2999 an event is still dropped and at 3000 it passes. Each kind has its own
    // window, which lets the offline event at 1000 through.
    const Case cases[] = {
        {"timeouts at 0 and 2 s", {{t, 0}, {t, 2000}}, {0}},
        {"a timeout and a connection error", {{t, 0}, {o, 1000}}, {0, 1000}},
        {"timeouts at 0, 2 and 4 s", {{t, 0}, {t, 2000}, {t, 4000}}, {0, 4000}},
        {"just under and at 3 s", {{t, 0}, {t, 2999}, {t, 3000}}, {0, 3000}},
        {"every 2 s", {{o, 0}, {o, 2000}, {o, 4000}, {o, 6000}, {o, 8000}}, {0, 4000, 8000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bus is shared by the whole process and each case starts at the same clock value, so
        // an event left from the case before could suppress the first one here.
        NetworkEventBus::resetForTesting();
        std::int64_t now = 1'700'000'000'000;
        const std::int64_t start = now;
        NetworkEventBus::setClockForTesting([&now] { return now; });
        std::vector<std::int64_t> published;
        // Destroying this object ends the connection, so the handler is not called after the
        // case's local list has gone.
        QObject context;
        QObject::connect(&NetworkEventBus::stream(), &NetworkEventStream::failure, &context,
                         [&](const NetworkFailureEvent&) { published.push_back(now - start); });
        for (const Step& s : c.steps) {
            // Sets the fake clock before the event is emitted, so the test needs no real waiting.
            now = start + s.atMs;
            s.kind == t ? NetworkEventBus::emitTimeout() : NetworkEventBus::emitOffline();
        }
        EXPECT_EQ(published, c.publishedAt);
    }
    // The installed clock refers to a variable of the last loop pass, which no longer exists at
    // this point, so the bus must not go on to later tests with it.
    NetworkEventBus::resetForTesting();
}

} // namespace
} // namespace bw

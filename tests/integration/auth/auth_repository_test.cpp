/*
 * Drives the auth repository over HTTP against the fixture's fake service, then checks both the
 * returned outcome and what is left in the credential store, the settings table and the users
 * table. A test first arranges a canned route, a fault, an SQL trigger or a refusing credential
 * store, then calls the repository through a provider scope. Calls meant for another address or
 * store go through a second scope, which shares the fixture's credential store unless given its
 * own. Table-driven tests keep one fixture for all their rows, so state left by one row is still
 * there for the next and row order matters.
 */
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/storage/storage_service.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/auth/data/auth_repository.h"
#include "app/core/session/user_dao.h"
#include "tests/support/network/service_client_fixture.h"
#include "tests/support/net/loopback_sockets.h"

using namespace Qt::StringLiterals;

namespace bw::test {
namespace {

const std::string phone = "13800000000";

class AuthRepositoryTest : public ServiceClientTest
{
protected:
    [[nodiscard]] std::chrono::milliseconds watchdog() const override { return std::chrono::milliseconds(800); }

    AuthRepository& repository() { return m_scope.read(authRepositoryProvider); }

    // Takes a code straight from the fake's state, so sign-in tests need no send-code request
    // first.
    std::string issueCode()
    {
        std::string code;
        m_fake.withState([&](FakeServiceState& s) { code = s.issueSmsCode(phone); });
        return code;
    }

    // A scope like the fixture's whose service address (or credential store) is elsewhere.
    std::unique_ptr<platform::ProviderScope> scopeAt(const QString& baseUrl,
                                                     std::shared_ptr<platform::CredentialStore> store = nullptr)
    {
        auto scope = std::make_unique<platform::ProviderScope>();
        scope->overrideWithValue(baseUrlProvider, std::make_shared<QString>(baseUrl));
        // With no store given, the new scope writes to the fixture's own store, so stored() and
        // m_store also show what a repository from this scope did.
        scope->overrideWithValue(credentialStoreProvider,
                                 store ? store : std::static_pointer_cast<platform::CredentialStore>(m_store));
        auto settings = std::make_shared<HttpClientSettings>();
        settings->timeouts = {std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(5)};
        scope->overrideWithValue(httpClientSettingsProvider, settings);
        return scope;
    }

    // The handler holds its own copy of data because it runs after this function has returned. It
    // ignores the request, so any code signs in. Calling this again registers the same path again,
    // and the callers' loop relies on the newest route answering.
    void cannedLogin(Json data)
    {
        m_fake.addRoute("POST", "/api/auth/login-by-code", FakeAuth::none,
                        [data](FakeServiceState&, const FakeRequest&) { return envelopeOk(data); });
    }
};

TEST_F(AuthRepositoryTest, SendCodeFailuresBecomeTheSignInScreensTexts)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        // Has the same name as the file's constant: in the rows below, phone means the constant,
        // while c.phone is the row's own value.
        std::string phone;
        bool success;
        QString message;
    };
    // The first two rows need the fake's built-in send-code handler, so they come before the row
    // that registers a route over it.
    const Case cases[] = {
        {"sent", [] {}, phone, true, u"验证码发送成功"_s},
        {"envelope refusal", [] {}, "123", false, u"手机号格式不正确"_s},
        {"html error page",
         [this] {
             // The body is HTML, not a JSON envelope, so the text can only be built from the HTTP
             // status: 502 gives the message ending in 502.
             m_fake.addRoute("POST", "/api/auth/send-code", FakeAuth::none, [](FakeServiceState&, const FakeRequest&) {
                 return FakeReply{
                     .status = 502, .body = nullptr, .raw = "<html>bad gateway</html>", .contentType = "text/html"};
             });
         },
         phone, false, u"服务器错误: 502"_s},
        {"service never answers",
         [this] { m_fake.addFault({.kind = FakeFault::Kind::hang, .pathPattern = "/api/auth/send-code"}); }, phone,
         false, u"连接超时，请检查网络"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous row's fault before this row arranges its own.
        m_fake.clearFaults();
        c.arrange();
        const SendCodeOutcome outcome = repository().sendVerificationCode(QString::fromStdString(c.phone));
        EXPECT_EQ(outcome.success, c.success);
        EXPECT_EQ(outcome.message, c.message);
    }
}

// Nothing listens on the port, so the connection itself fails. That has a different text from the
// timeout case, where the service accepts the request and stays silent.
TEST_F(AuthRepositoryTest, SendCodeToAClosedPortIsAConnectionFailure)
{
    auto elsewhere = scopeAt(u"http://127.0.0.1:%1"_s.arg(closedLoopbackPort()));
    const SendCodeOutcome outcome =
        elsewhere->read(authRepositoryProvider).sendVerificationCode(QString::fromStdString(phone));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, u"网络连接失败"_s);
}

TEST_F(AuthRepositoryTest, CodeSignInStoresTokensUserAndPointsUserIdAtTheAccount)
{
    const std::string code = issueCode();
    const LoginOutcome outcome = repository().loginByCode(QString::fromStdString(phone), QString::fromStdString(code));
    ASSERT_TRUE(outcome.success) << outcome.message.toStdString();
    ASSERT_TRUE(outcome.user);
    EXPECT_EQ(outcome.message, u"登录成功"_s);
    EXPECT_FALSE(stored(accessTokenKey).isEmpty());
    EXPECT_FALSE(stored(refreshTokenKey).isEmpty());
    // The settings entry must name the account, because the current user is looked up after
    // sign-in and has to equal the one returned.
    EXPECT_EQ(StorageService().getText(u"user_id"_s), outcome.user->id);
    EXPECT_EQ(UserDao::getCurrentUser(), outcome.user);
    // Tokens never reach the settings table.
    EXPECT_TRUE(DatabaseService::rawQuery(u"SELECT 1 FROM settings WHERE key LIKE '%token%'"_s).empty());

    // A wrong code is refused with the service's message and stores nothing new.
    const LoginOutcome refused = repository().loginByCode(QString::fromStdString(phone), u"000000"_s);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, u"验证码错误或已过期"_s);
}

TEST_F(AuthRepositoryTest, SignInRepliesWithoutTheNeededFieldsOrRefreshToken)
{
    // A marker that shows partial writes: a refused reply carrying r1, r3 or r4 must not replace
    // it, and a successful reply with a null refresh token must leave it in place.
    m_credentials->put(refreshTokenKey, u"old-refresh"_s);
    const Json user{{"id", 42}, {"username", "甲"}, {"phone", phone}};
    struct Case
    {
        const char* name;
        Json data;
        bool success;
        QString message;
        // Access token expected in the store after the row. An empty QString means none was
        // stored.
        QString access;
    };
    // The successful row has to stay last. It stores a2 and the user id, and nothing resets them
    // between rows, so a refused row placed after it would find a2 where it expects no access
    // token.
    const Case cases[] = {
        {"no user", Json{{"accessToken", "a1"}, {"refreshToken", "r1"}}, false, u"响应数据缺少必要字段"_s, QString()},
        {"null access token", Json{{"accessToken", nullptr}, {"user", user}}, false, u"响应数据缺少必要字段"_s,
         QString()},
        {"data not an object", Json("ok"), false, u"响应数据缺少必要字段"_s, QString()},
        // A user that is not an account record: nothing is stored and the guest keeps its data.
        {"user not an object", Json{{"accessToken", "a3"}, {"refreshToken", "r3"}, {"user", "u-3"}}, false,
         u"响应数据缺少必要字段"_s, QString()},
        {"user without id", Json{{"accessToken", "a4"}, {"refreshToken", "r4"}, {"user", {{"username", "乙"}}}}, false,
         u"响应数据缺少必要字段"_s, QString()},
        {"refresh token null", Json{{"accessToken", "a2"}, {"refreshToken", nullptr}, {"user", user}}, true,
         u"登录成功"_s, u"a2"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cannedLogin(c.data);
        // Read afresh for each row, so a refusal is compared with the state just before it,
        // whatever that was.
        const std::optional<QString> userIdBefore = StorageService().getText(u"user_id"_s);
        const LoginOutcome outcome = repository().loginByCode(QString::fromStdString(phone), u"1"_s);
        EXPECT_EQ(outcome.success, c.success);
        EXPECT_EQ(outcome.message, c.message);
        if (!c.success) {
            EXPECT_EQ(StorageService().getText(u"user_id"_s), userIdBefore);
        }
        EXPECT_EQ(stored(accessTokenKey), c.access);
        EXPECT_EQ(stored(refreshTokenKey), u"old-refresh"_s);
    }
    // The service sent the id as the JSON number 42; it is kept as text.
    EXPECT_EQ(StorageService().getText(u"user_id"_s), u"42"_s);
}

// The fixture's store, refusing to keep one key.
class RefusingCredentialStore final : public platform::CredentialStore
{
public:
    RefusingCredentialStore(std::shared_ptr<MemoryCredentialStore> inner, QString refused)
        : m_inner(std::move(inner))
        , m_refused(std::move(refused))
    {
    }
    std::optional<QString> read(const QString& key) override { return m_inner->read(key); }
    void write(const QString& key, const QString& value) override
    {
        // Throws before touching the inner store, so a refused key keeps whatever value it had,
        // while other keys are written normally.
        if (key == m_refused)
            throw platform::CredentialStoreException(u"保存凭据失败: 模拟故障"_s);
        m_inner->write(key, value);
    }
    // Removal works for the refused key too, so a caller can still undo an access token written
    // before the refresh token was refused.
    void remove(const QString& key) override { m_inner->remove(key); }

private:
    // Shared with the fixture, so the test can look into m_store and see exactly which writes got
    // through.
    std::shared_ptr<MemoryCredentialStore> m_inner;
    QString m_refused;
};

TEST_F(AuthRepositoryTest, ASignInThatCannotBeStoredWhollyLeavesTheGuestAsItWas)
{
    // The guest is written before any trigger exists, since refuse_users would reject its row as
    // well.
    const User guest{u"guest_g"_s, u"游客"_s, QString(), {}, {}, {}};
    ASSERT_TRUE(UserDao::saveUser(guest));
    StorageService().put(u"guest_user_id"_s, "guest_g");
    StorageService().put(u"user_id"_s, "guest_g");
    // The returned closure keeps only the pointer, which is fine for string literals but not for a
    // temporary string.
    const auto refuseWith = [](const char* triggers) {
        return [triggers] { DatabaseService::database().execute(QString::fromLatin1(triggers)); };
    };
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::shared_ptr<platform::CredentialStore> store;
    };
    // Each row breaks a different write of the sign-in. The user_id trigger is on UPDATE because
    // that settings row already exists from the setup above. RAISE(ABORT) undoes only the failing
    // statement, so anything written earlier disappears only if the repository undoes it.
    const Case cases[] = {
        {"users row refused",
         refuseWith("CREATE TRIGGER refuse_users BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'database or disk is "
                    "full'); END"),
         nullptr},
        {"user_id refused",
         refuseWith("CREATE TRIGGER refuse_user_id BEFORE UPDATE ON settings WHEN NEW.key = 'user_id' "
                    "BEGIN SELECT RAISE(ABORT, 'database is locked'); END"),
         nullptr},
        {"refresh token refused", [] {}, std::make_shared<RefusingCredentialStore>(m_store, refreshTokenKey)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto scope = scopeAt(base(), c.store);
        const LoginOutcome outcome = scope->read(authRepositoryProvider)
                                         .loginByCode(QString::fromStdString(phone),
                                                      QString::fromStdString(issueCode()));
        EXPECT_FALSE(outcome.success);
        // Only the prefix is compared, as the rest depends on which write failed.
        EXPECT_TRUE(outcome.message.startsWith(u"未知错误: "_s)) << outcome.message.toStdString();
        // Nothing of the account: the next start finds the guest, not the guest with the account's tokens.
        EXPECT_TRUE(m_store->entries().empty());
        EXPECT_EQ(StorageService().getText(u"user_id"_s), u"guest_g"_s);
        EXPECT_EQ(UserDao::getCurrentUser(), guest);
        EXPECT_EQ(DatabaseService::rawQuery(u"SELECT id FROM users"_s).size(), 1u);
        // Both drops use IF EXISTS because a row creates at most one of the triggers, and the last
        // row none.
        DatabaseService::database().execute(u"DROP TRIGGER IF EXISTS refuse_users"_s);
        DatabaseService::database().execute(u"DROP TRIGGER IF EXISTS refuse_user_id"_s);
    }
}

// Local sign-out must not depend on the service's answer: the logout request fails, yet tokens,
// user row and sync position all go.
TEST_F(AuthRepositoryTest, SignOutWithTheServiceDownForgetsTheSignInAndTheSyncPosition)
{
    signIn(phone);
    StorageService().put(u"last_sync_token"_s, "t-1");
    StorageService().put(u"last_sync_time"_s, 1700000000000);
    m_fake.addFault({.kind = FakeFault::Kind::fail, .pathPattern = "/api/auth/logout", .times = -1});
    repository().logout();
    EXPECT_TRUE(stored(accessTokenKey).isEmpty());
    EXPECT_TRUE(stored(refreshTokenKey).isEmpty());
    // getText gives an optional, so this asks for the entries to be absent; an empty text would
    // not pass.
    for (const char* key : {"user_id", "last_sync_token", "last_sync_time"})
        EXPECT_FALSE(StorageService().getText(QString::fromLatin1(key))) << key;
    EXPECT_TRUE(DatabaseService::rawQuery(u"SELECT id FROM users"_s).empty());
}

TEST_F(AuthRepositoryTest, BackgroundRefreshKeepsTokensOnANetworkFailureAndForgetsARefusedOne)
{
    const FakeSession session = signIn(phone);
    // Only the address differs. The store is the fixture's, so a wrongly cleared token would show
    // in the checks below.
    auto elsewhere = scopeAt(u"http://127.0.0.1:%1"_s.arg(closedLoopbackPort()));
    EXPECT_FALSE(elsewhere->read(authRepositoryProvider).refreshAccessToken());
    EXPECT_EQ(stored(accessTokenKey).toStdString(), session.accessToken);
    EXPECT_EQ(stored(refreshTokenKey).toStdString(), session.refreshToken);

    ASSERT_TRUE(repository().refreshAccessToken());
    EXPECT_NE(stored(accessTokenKey).toStdString(), session.accessToken);
    // The attempt at the closed port never reached the fake, so just the successful refresh is
    // counted.
    EXPECT_EQ(refreshCount(), 1);

    // The service no longer knows the refresh token: the stored sign-in goes.
    m_credentials->put(refreshTokenKey, u"unknown"_s);
    EXPECT_FALSE(repository().refreshAccessToken());
    EXPECT_TRUE(stored(refreshTokenKey).isEmpty());
    EXPECT_FALSE(StorageService().getText(u"user_id"_s));
}

TEST_F(AuthRepositoryTest, BackgroundRefreshForgetsTheSignInOnlyWhenTheServiceRefusesTheToken)
{
    // Returns an action for the row to run later. The reply is copied into the action and again
    // into the route, as each outlives the scope before it.
    const auto cannedRefresh = [this](FakeReply reply) {
        return [this, reply] {
            m_fake.addRoute("POST", "/api/auth/refresh", FakeAuth::none,
                            [reply](FakeServiceState&, const FakeRequest&) { return reply; });
        };
    };
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        bool cleared;
    };
    // Only the 401 counts as a refusal of the token; the other rows leave the sign-in usable. In
    // the row without an access token, the reply's r-new must not be adopted either: the session's
    // old refresh token stays.
    const Case cases[] = {
        {"HTTP 500", [this] { m_fake.addFault({.kind = FakeFault::Kind::fail, .pathPattern = "/api/auth/refresh"}); },
         false},
        {"HTTP 503",
         [this] {
             m_fake.addFault({.kind = FakeFault::Kind::status, .pathPattern = "/api/auth/refresh", .status = 503});
         },
         false},
        {"envelope error", cannedRefresh(envelopeError(500, "服务繁忙")), false},
        {"no access token", cannedRefresh(envelopeOk(Json{{"refreshToken", "r-new"}})), false},
        {"HTTP 401",
         [this] {
             m_fake.addFault({.kind = FakeFault::Kind::status, .pathPattern = "/api/auth/refresh", .status = 401});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Signs in anew for each row, so the expected tokens belong to this row.
        const FakeSession session = signIn(phone);
        c.arrange();
        EXPECT_FALSE(repository().refreshAccessToken());
        if (c.cleared) {
            EXPECT_TRUE(stored(accessTokenKey).isEmpty());
            EXPECT_TRUE(stored(refreshTokenKey).isEmpty());
            EXPECT_FALSE(StorageService().getText(u"user_id"_s));
            EXPECT_TRUE(DatabaseService::rawQuery(u"SELECT id FROM users"_s).empty());
        } else {
            // The next call or start tries again with the same sign-in.
            EXPECT_EQ(stored(accessTokenKey).toStdString(), session.accessToken);
            EXPECT_EQ(stored(refreshTokenKey).toStdString(), session.refreshToken);
            EXPECT_TRUE(StorageService().getText(u"user_id"_s));
            EXPECT_EQ(DatabaseService::rawQuery(u"SELECT id FROM users"_s).size(), 1u);
        }
    }
}

} // namespace
} // namespace bw::test

/*
 * Drives the auth notifier through provider scopes, with an in-memory repository in place of the
 * real one, and checks the states it reaches. Reading the provider starts a check of the stored
 * sign-in that ends asynchronously, so a test waits in Qt's event loop until the state leaves
 * initial, then asks for a sign-in, sign-out or refresh and waits for its callback. The fake
 * repository is both the input, filled before the provider is read, and the evidence looked at
 * afterwards. Workers and the test share it, so the methods that touch its tables take one mutex,
 * and tests drain the worker pool where a late write could change the outcome.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <QDateTime>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/core/network/network_event_bus.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/auth/application/before_sign_in_ends.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

// Builds a token of three parts joined by dots, whose middle part is JSON with an expiry of now
// plus the given seconds; a negative number gives a token that has already expired. With 3600 and
// "u1" the payload is {"sub":"u1","exp":now+3600}; with no subject that claim is left out
// altogether. The first and last parts are constants, so the last one does not depend on the
// payload.
QString jwtExpiringIn(qint64 seconds, const QByteArray& subject = {})
{
    // The subject goes in unescaped, so it must hold no quotes or backslashes. The comma belongs
    // to this piece, so that the JSON stays valid when the piece is empty.
    const QByteArray sub = subject.isEmpty() ? QByteArray() : QByteArrayLiteral("\"sub\":\"") + subject + "\",";
    const QByteArray payload = QByteArrayLiteral("{") + sub + QByteArrayLiteral("\"exp\":")
        + QByteArray::number(QDateTime::currentSecsSinceEpoch() + seconds) + QByteArrayLiteral("}");
    // A JWT uses the URL alphabet without padding; plain base64 could put '+', '/' or '=' into it.
    return u"eyJhbGciOiJIUzI1NiJ9."_s
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + u".c2ln"_s;
}

// Two calls with the same id give equal users, which lets a test compare a whole state with a
// freshly built account. The phone is the same for all of them, so only id and name tell two
// accounts apart.
User account(const QString& id)
{
    User u;
    u.id = id;
    u.username = u"用户"_s + id;
    u.phone = u"13800000000"_s;
    return u;
}

// An in-memory repository: the users table, the settings the sign-in layer
// keeps and the tokens, with switches to make steps fail.
class FakeAuthRepository final : public AuthRepository
{
public:
    // Reads the outcome without the lock, so a test sets it before it asks for a code.
    SendCodeOutcome sendVerificationCode(const QString&) override { return sendOutcome; }
    // The row is stored and made current only when the outcome has both the success flag and a
    // user. Otherwise the table and the current id stay as they were. Tokens are not touched
    // either way.
    LoginOutcome loginByCode(const QString&, const QString&) override
    {
        std::scoped_lock lock(mutex);
        if (loginOutcome.success && loginOutcome.user) {
            users[loginOutcome.user->id] = *loginOutcome.user;
            userId = loginOutcome.user->id;
        }
        return loginOutcome;
    }
    // Success replaces the access token alone with one valid for an hour. A refusal either keeps
    // both tokens or drops both, as refusalForgetsSignIn says, and leaves the user row in place.
    bool refreshAccessToken() override
    {
        // Counted on entry, so a test that has waited for a count of 1 knows that the refresh has
        // begun, not that it is over.
        ++refreshCalls;
        // Called without the mutex, so a hook that waits does not hold up the other repository
        // calls meanwhile.
        if (beforeRefreshStores)
            beforeRefreshStores();
        std::scoped_lock lock(mutex);
        if (refreshSucceeds)
            tokens.accessToken = jwtExpiringIn(3600);
        else if (refusalForgetsSignIn)
            tokens = {};
        return refreshSucceeds;
    }
    // Counts the call before the possible throw, so a failed sign-out is counted too but changes
    // no data. One that succeeds empties the whole user table and keeps guestUserId, which may
    // then name a row that is gone.
    void logout() override
    {
        ++logoutCalls;
        std::scoped_lock lock(mutex);
        if (logoutThrows)
            throw std::runtime_error("logout failed");
        tokens = {};
        userId.clear();
        users.clear();
    }
    // Unlike clearLocalSignIn, this leaves the current user as it is: a guest can lose an
    // account's tokens and stay the guest.
    void forgetTokens() override
    {
        std::scoped_lock lock(mutex);
        tokens = {};
    }
    // Forgets the tokens and who is current but keeps the rows, where logout drops the rows as
    // well.
    void clearLocalSignIn() override
    {
        std::scoped_lock lock(mutex);
        ++localClears;
        tokens = {};
        userId.clear();
    }
    // The throw comes before the first write, so a failed creation leaves nothing half done. Row
    // and ids change under one lock, so currentUser on another thread cannot meet the new id
    // without its row.
    void saveGuestUser(const User& user) override
    {
        std::scoped_lock lock(mutex);
        if (guestCreationThrows)
            throw std::runtime_error("disk full");
        users[user.id] = user;
        guestUserId = user.id;
        userId = user.id;
    }
    // Keeps duplicates and their order, so a second run for the same guest shows as a list of two.
    void ensureDefaultData(const QString& id) override
    {
        std::scoped_lock lock(mutex);
        defaultDataRuns.push_back(id);
    }
    QString getGuestUserId() override
    {
        std::scoped_lock lock(mutex);
        return guestUserId;
    }
    void savePrivacyAgreedVersion(const QString&) override { }
    std::optional<QString> getPrivacyAgreedVersion() override { return std::nullopt; }
    // Returns a copy made under the lock, so both tokens come from the same moment even while a
    // refresh is storing a new one.
    StoredTokens storedTokens() override
    {
        std::scoped_lock lock(mutex);
        if (tokenReadThrows)
            throw std::runtime_error("store locked");
        return tokens;
    }
    // A current id without a row counts as no user, just like no id at all.
    std::optional<User> currentUser() override
    {
        std::scoped_lock lock(mutex);
        const auto it = users.find(userId);
        return it == users.end() ? std::nullopt : std::optional<User>(it->second);
    }
    // The background run appends from a worker while the test waits on the UI thread.
    QStringList defaultDataRunsSoFar()
    {
        std::scoped_lock lock(mutex);
        return defaultDataRuns;
    }

    // Held by the methods above while they touch the tokens, the rows, the two ids and
    // localClears. The switches and outcomes are not covered: a test sets them before the work
    // that reads them starts.
    std::mutex mutex;
    StoredTokens tokens;
    std::map<QString, User> users;
    QString userId;
    // The guest created last. It can differ from userId, and then the guest is not resumed.
    QString guestUserId;
    QStringList defaultDataRuns; // guarded by mutex
    SendCodeOutcome sendOutcome{true, u"验证码发送成功"_s};
    LoginOutcome loginOutcome;
    bool refreshSucceeds = true;
    // Matters only while refreshSucceeds is false.
    bool refusalForgetsSignIn = false;
    bool logoutThrows = false;
    bool guestCreationThrows = false;
    bool tokenReadThrows = false;
    // Atomic because tests and hooks poll the counts while another thread may be raising them.
    std::atomic<int> refreshCalls{0};
    std::atomic<int> logoutCalls{0};
    // Runs inside a refresh before it stores the new token, on the worker.
    std::function<void()> beforeRefreshStores;
    int localClears = 0;
};

class AuthNotifierTest : public ::testing::Test
{
protected:
    // GoogleTest calls this before it destroys the fixture, so the pool is idle by the time the
    // scope and the counter captured by the cache hook go away.
    void TearDown() override { platform::workerPool().waitForDone(); }

    // Puts the fake and a counting cache hook into the scope, creates the notifier by reading it
    // and returns it once its first state is decided. What the check should find must be in repo
    // before the call, and an override a test adds itself goes in before it too. The reference
    // belongs to the scope.
    AuthNotifier& start()
    {
        scope.overrideWithValue(authRepositoryProvider, std::static_pointer_cast<AuthRepository>(repo));
        scope.overrideWithValue(fsrs7CacheClearProvider, std::make_shared<Fsrs7CacheClear>([this] { ++cacheClears; }));
        AuthNotifier& auth = scope.read(authProvider);
        // The result of the check arrives through the event loop, which has not run since the
        // read, so the state must still be the first one.
        EXPECT_EQ(auth.state().status, AuthStatus::initial);
        // The wait ends as soon as the condition holds; the 30 seconds are only the bound for a
        // slow machine.
        EXPECT_TRUE(QTest::qWaitFor([&] { return auth.state().status != AuthStatus::initial; }, 30000));
        return auth;
    }

    std::shared_ptr<FakeAuthRepository> repo = std::make_shared<FakeAuthRepository>();
    platform::ProviderScope scope;
    std::atomic<int> cacheClears{0};
};

// Each case starts a notifier on its own data. A valid access token is enough if a row exists and
// the token names no other user. An expired one still signs in when the refresh token is not known
// to have expired, and then causes one refresh: access -10 and refresh 7200 give authenticated
// with a count of 1, while -10 for both gives a guest and 0.
TEST_F(AuthNotifierTest, StoredSignInCheckDecidesFromTokensAndTheUserRow)
{
    struct Case
    {
        const char* name;
        QString access;
        QString refresh;
        bool accountRow;
        AuthStatus expected;
        int refreshes;
    };
    // The expiry times count from the moment the table is built; an hour leaves the later cases
    // time enough.
    const Case cases[] = {
        {"valid access token", jwtExpiringIn(3600), jwtExpiringIn(7200), true, AuthStatus::authenticated, 0},
        {"tokens naming the stored user", jwtExpiringIn(3600, "u1"), jwtExpiringIn(7200, "u1"), true,
         AuthStatus::authenticated, 0},
        {"tokens naming another user", jwtExpiringIn(3600, "u2"), jwtExpiringIn(7200, "u2"), true, AuthStatus::guest,
         0},
        {"expired access, valid refresh", jwtExpiringIn(-10), jwtExpiringIn(7200), true, AuthStatus::authenticated, 1},
        {"both expired", jwtExpiringIn(-10), jwtExpiringIn(-10), true, AuthStatus::guest, 0},
        // Its expiry only the service knows: the refresh tells.
        {"expired access, opaque refresh", jwtExpiringIn(-10), u"rt-s1-7-9f3a"_s, true, AuthStatus::authenticated, 1},
        {"valid tokens, no row", jwtExpiringIn(3600), jwtExpiringIn(7200), false, AuthStatus::guest, 0},
        {"malformed token", u"not-a-jwt"_s, QString(), true, AuthStatus::guest, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new repository for each case sets the counters to 0 and keeps a guest made by an
        // earlier case from being the current user.
        repo = std::make_shared<FakeAuthRepository>();
        repo->tokens = {c.access, c.refresh};
        if (c.accountRow) {
            repo->users[u"u1"_s] = account(u"u1"_s);
            repo->userId = u"u1"_s;
        }
        platform::ProviderScope fresh;
        fresh.overrideWithValue(authRepositoryProvider, std::static_pointer_cast<AuthRepository>(repo));
        AuthNotifier& auth = fresh.read(authProvider);
        ASSERT_TRUE(QTest::qWaitFor([&] { return auth.state().status != AuthStatus::initial; }, 30000));
        EXPECT_EQ(auth.state().status, c.expected);
        // The refresh runs behind a state that is already authenticated, so its count is read only
        // when the pool is idle.
        platform::workerPool().waitForDone();
        EXPECT_EQ(repo->refreshCalls.load(), c.refreshes);
        if (c.expected == AuthStatus::authenticated) {
            EXPECT_EQ(auth.state().user->id, u"u1"_s);
        }
        EXPECT_FALSE(auth.state().shouldTriggerSync);
    }
}

// The repository is empty here: no tokens, no rows and no earlier guest to resume.
TEST_F(AuthNotifierTest, FirstStartCreatesAGuestWithItsDefaultDataOnce)
{
    AuthNotifier& auth = start();
    ASSERT_EQ(auth.state().status, AuthStatus::guest);
    const User& guest = *auth.state().user;
    EXPECT_TRUE(guest.id.startsWith(u"guest_"_s));
    // The 6 characters of the prefix and the 36 of a UUID without braces make 42; the UUID brings
    // the four hyphens.
    EXPECT_EQ(guest.id.size(), 42);
    EXPECT_EQ(guest.id.count(u'-'), 4);
    EXPECT_EQ(guest.username, u"游客"_s);
    EXPECT_EQ(guest.phone, QString());
    EXPECT_FALSE(guest.nickname || guest.avatar || guest.email);
    EXPECT_EQ(repo->guestUserId, guest.id);
    EXPECT_EQ(repo->userId, guest.id);
    // Awaited with the guest's creation; nothing more in the background.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !repo->defaultDataRunsSoFar().isEmpty(); }, 30000));
    // Drained twice with the events handled in between: a finished worker may post to the UI
    // thread, and that may queue more work. A second run of the default data would show only after
    // this.
    platform::workerPool().waitForDone();
    QCoreApplication::processEvents();
    platform::workerPool().waitForDone();
    EXPECT_EQ(repo->defaultDataRunsSoFar(), QStringList({guest.id}));
}

TEST_F(AuthNotifierTest, GuestModeResumesOnlyTheGuestThatIsTheCurrentUser)
{
    repo->users[u"guest_old"_s] = account(u"guest_old"_s);
    repo->guestUserId = u"guest_old"_s;
    repo->userId = u"guest_old"_s;
    {
        // The first start has a scope of its own, gone before the second start reads the same
        // repository, much like closing and reopening the application.
        platform::ProviderScope first;
        first.overrideWithValue(authRepositoryProvider, std::static_pointer_cast<AuthRepository>(repo));
        AuthNotifier& auth = first.read(authProvider);
        ASSERT_TRUE(QTest::qWaitFor([&] { return auth.state().status != AuthStatus::initial; }, 30000));
        EXPECT_EQ(auth.state().user->id, u"guest_old"_s);
        // A resumed guest gets its default data as well, once, without the first state waiting for
        // it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return repo->defaultDataRunsSoFar().size() == 1; }, 30000));
        platform::workerPool().waitForDone();
    }
    // "user_id" names another user: a new guest, and both keys point to it.
    repo->users[u"u9"_s] = account(u"u9"_s);
    // The old guest's row and guestUserId are still there, so the current id alone decides that it
    // is not resumed. With no tokens, u9 is not signed in either.
    repo->userId = u"u9"_s;
    AuthNotifier& auth = start();
    ASSERT_EQ(auth.state().status, AuthStatus::guest);
    EXPECT_NE(auth.state().user->id, u"guest_old"_s);
    EXPECT_EQ(repo->guestUserId, auth.state().user->id);
    EXPECT_EQ(repo->userId, auth.state().user->id);
}

TEST_F(AuthNotifierTest, AnAccountsTokensBesideTheGuestSignNobodyInAndAreForgotten)
{
    // What a sign-in that failed after storing its tokens used to leave; the
    // tokens may or may not name their account.
    for (const QByteArray& subject : {QByteArray("u1"), QByteArray()}) {
        // The tokens are valid for another hour, so it is the guest being the current user that
        // keeps them from signing anybody in, even when they name no account.
        SCOPED_TRACE(subject.isEmpty() ? "no subject" : "subject u1");
        repo = std::make_shared<FakeAuthRepository>();
        repo->users[u"guest_g"_s] = account(u"guest_g"_s);
        repo->guestUserId = u"guest_g"_s;
        repo->userId = u"guest_g"_s;
        repo->tokens = {jwtExpiringIn(3600, subject), jwtExpiringIn(7200, subject)};
        platform::ProviderScope fresh;
        fresh.overrideWithValue(authRepositoryProvider, std::static_pointer_cast<AuthRepository>(repo));
        AuthNotifier& auth = fresh.read(authProvider);
        ASSERT_TRUE(QTest::qWaitFor([&] { return auth.state().status != AuthStatus::initial; }, 30000));
        EXPECT_EQ(auth.state().status, AuthStatus::guest);
        EXPECT_EQ(auth.state().user->id, u"guest_g"_s);
        platform::workerPool().waitForDone();
        // Declared after the scope, so the lock is released before the scope is destroyed.
        std::scoped_lock lock(repo->mutex);
        EXPECT_TRUE(repo->tokens.accessToken.isEmpty());
        EXPECT_TRUE(repo->tokens.refreshToken.isEmpty());
    }
}

// Two steps can fail. If only reading the tokens throws, a guest can still be created; if saving
// the guest throws too, no user is left and the state is unauthenticated.
TEST_F(AuthNotifierTest, FailuresOfTheCheckFallBackToGuestThenToUnauthenticated)
{
    repo->tokenReadThrows = true;
    EXPECT_EQ(start().state().status, AuthStatus::guest);

    auto failing = std::make_shared<FakeAuthRepository>();
    failing->tokenReadThrows = true;
    failing->guestCreationThrows = true;
    // The fixture's scope already holds a notifier that has made its decision, so the second
    // failure needs a scope of its own.
    platform::ProviderScope other;
    other.overrideWithValue(authRepositoryProvider, std::static_pointer_cast<AuthRepository>(failing));
    AuthNotifier& auth = other.read(authProvider);
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.state().status != AuthStatus::initial; }, 30000));
    EXPECT_EQ(auth.state(), AuthState::unauthenticated());
}

// Both rounds start signed in with an expired access token, and the refresh is refused. When the
// tokens are kept, the account stays signed in; when they are dropped, the state becomes
// unauthenticated and no guest takes its place.
TEST_F(AuthNotifierTest, RefusedBackgroundRefreshSignsOutOnlyWhenTheRefreshTokenIsGone)
{
    for (const bool forgets : {false, true}) {
        SCOPED_TRACE(forgets ? "refresh token removed" : "refresh token kept");
        repo = std::make_shared<FakeAuthRepository>();
        repo->tokens = {jwtExpiringIn(-10), jwtExpiringIn(7200)};
        repo->users[u"u1"_s] = account(u"u1"_s);
        repo->userId = u"u1"_s;
        repo->refreshSucceeds = false;
        repo->refusalForgetsSignIn = forgets;
        platform::ProviderScope fresh;
        fresh.overrideWithValue(authRepositoryProvider, std::static_pointer_cast<AuthRepository>(repo));
        AuthNotifier& auth = fresh.read(authProvider);
        ASSERT_TRUE(QTest::qWaitFor([&] { return repo->refreshCalls.load() == 1; }, 30000));
        // The count rises as the refresh begins. Draining the pool lets it end, and handling the
        // events delivers its result to the notifier.
        platform::workerPool().waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(auth.state().status, forgets ? AuthStatus::unauthenticated : AuthStatus::authenticated);
    }
}

TEST_F(AuthNotifierTest, SignOutDuringTheStartUpRefreshLeavesNoTokenBehind)
{
    repo->tokens = {jwtExpiringIn(-10), jwtExpiringIn(7200)};
    repo->users[u"u1"_s] = account(u"u1"_s);
    repo->userId = u"u1"_s;
    // The refresh's reply arrives late: give a sign-out the chance to run first.
    repo->beforeRefreshStores = [repo = repo.get()] {
        // Waits at most 50 times 10 ms. The bound is needed: if the sign-out is itself held back
        // until the refresh is over, the hook must give up, or neither would go on. The captured
        // pointer is a raw one because the repository owns this function, and a shared pointer
        // would keep the repository alive through itself.
        for (int i = 0; i < 50 && repo->logoutCalls.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    AuthNotifier& auth = start();
    ASSERT_EQ(auth.state().status, AuthStatus::authenticated);
    // Signing out only after the refresh has begun makes the two overlap.
    ASSERT_TRUE(QTest::qWaitFor([&] { return repo->refreshCalls.load() == 1; }, 30000));
    bool done = false;
    auth.logout([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    platform::workerPool().waitForDone();
    EXPECT_EQ(auth.state().status, AuthStatus::guest);
    // A token stored after the sign-out would sign the account in as the new guest at the next start.
    EXPECT_TRUE(repo->tokens.accessToken.isEmpty());
}

// The callback records the state at the moment of the report. A look at the state after the wait
// would also pass if the account were set later than the result.
TEST_F(AuthNotifierTest, CodeSignInSetsTheAccountBeforeReportingSuccess)
{
    AuthNotifier& auth = start();
    // Set after the start, so the sign-in takes over from a guest that is already current.
    repo->loginOutcome = {true, account(u"u1"_s), u"登录成功"_s};
    std::optional<SignInResult> result;
    std::optional<AuthState> stateAtResult;
    auth.loginByCode(u"13800000000"_s, u"123456"_s, [&](const SignInResult& r) {
        result = r;
        stateAtResult = auth.state();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    EXPECT_EQ(*result, (SignInResult{std::nullopt, true}));
    EXPECT_EQ(*stateAtResult, AuthState::authenticated(account(u"u1"_s), true));
}

// One notifier serves both cases. The service's message is passed on as it is, and a missing one
// is replaced by a general text. The guest that start() ended with is not kept after a failed
// attempt.
TEST_F(AuthNotifierTest, FailedCodeSignInLeavesNoUser)
{
    struct Case
    {
        const char* name;
        QString message;
        QString expected;
    };
    const Case cases[] = {
        {"missing fields", u"响应数据缺少必要字段"_s, u"响应数据缺少必要字段"_s},
        {"no message", QString(), u"登录失败"_s},
    };
    AuthNotifier& auth = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        repo->loginOutcome = {false, std::nullopt, c.message};
        std::optional<SignInResult> result;
        auth.loginByCode(u"1"_s, u"2"_s, [&](const SignInResult& r) { result = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
        EXPECT_EQ(*result, (SignInResult{c.expected, false}));
        EXPECT_EQ(auth.state(), AuthState::unauthenticated());
    }
}

// Success also comes with a message from the repository, but the result leaves it out; only a
// refusal hands it on.
TEST_F(AuthNotifierTest, SendCodeReportsTheMessageOnlyOnFailure)
{
    AuthNotifier& auth = start();
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "sent" : "refused");
        repo->sendOutcome = ok ? SendCodeOutcome{true, u"验证码发送成功"_s} : SendCodeOutcome{false, u"网络连接失败"_s};
        std::optional<SignInResult> result;
        // A copy, so the comparison below shows whether sending a code changed the state in
        // between.
        const AuthState before = auth.state();
        auth.sendCode(u"13800000000"_s, [&](const SignInResult& r) { result = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
        const SignInResult expected = ok ? SignInResult{std::nullopt, true} : SignInResult{u"网络连接失败"_s, false};
        EXPECT_EQ(*result, expected);
        EXPECT_EQ(auth.state(), before);
    }
}

// The fake's logout throws before it clears anything, so the tokens and the current id can go only
// through clearLocalSignIn, which is why one local clear is expected.
TEST_F(AuthNotifierTest, SignOutClearsTheCacheAndEndsInANewGuestEvenWhenTheServiceFails)
{
    repo->tokens = {jwtExpiringIn(3600), jwtExpiringIn(7200)};
    repo->users[u"u1"_s] = account(u"u1"_s);
    repo->userId = u"u1"_s;
    repo->logoutThrows = true;
    AuthNotifier& auth = start();
    ASSERT_EQ(auth.state().status, AuthStatus::authenticated);
    bool done = false;
    auth.logout([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_EQ(cacheClears.load(), 1);
    EXPECT_EQ(repo->localClears, 1);
    ASSERT_EQ(auth.state().status, AuthStatus::guest);
    EXPECT_TRUE(auth.state().user->id.startsWith(u"guest_"_s));
    // The new guest has to be saved after the clearing; the other way round, its id would be wiped
    // again.
    EXPECT_EQ(repo->userId, auth.state().user->id);
}

TEST_F(AuthNotifierTest, CurrentUserDependantsAreRebuiltOnlyWhenTheUserChanges)
{
    auto builds = std::make_shared<int>(0);
    // Watching the current user makes this provider depend on it, so the counter shows how often a
    // change reached it. The counter is shared by value and lives as long as any copy of the
    // function.
    const platform::Provider<QString> userScoped([builds](platform::Ref& ref) {
        ++*builds;
        return std::make_shared<QString>(ref.watch(currentUserProvider).userId());
    });
    repo->tokens = {jwtExpiringIn(3600), jwtExpiringIn(7200)};
    repo->users[u"u1"_s] = account(u"u1"_s);
    repo->userId = u"u1"_s;
    AuthNotifier& auth = start();
    EXPECT_EQ(scope.read(userScoped), u"u1"_s);
    EXPECT_EQ(*builds, 1);

    // The same user re-read: no rebuild.
    bool refreshed = false;
    auth.refreshUserInfo([&] { refreshed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 30000));
    EXPECT_EQ(scope.read(userScoped), u"u1"_s);
    EXPECT_EQ(*builds, 1);

    bool signedOut = false;
    auth.logout([&] { signedOut = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedOut; }, 30000));
    EXPECT_EQ(scope.read(userScoped), auth.state().user->id);
    // One rebuild covers the whole way from u1 to the new guest, since the provider is read again
    // only when the sign-out is over.
    EXPECT_EQ(*builds, 2);
}

// What the screens hold unsaved is stored under the account before it goes:
// the account stays the current user until the hook is over, and a second
// refusal meanwhile asks no second time.
TEST_F(AuthNotifierTest, ARefusedSignInEndsOnceTheHookBeforeItIsOver)
{
    // The expired access token starts the refresh, and its refusal, which drops the tokens, is the
    // first reason to end the sign-in.
    repo->tokens = {jwtExpiringIn(-10), jwtExpiringIn(7200)};
    repo->users[u"u1"_s] = account(u"u1"_s);
    repo->userId = u"u1"_s;
    repo->refreshSucceeds = false;
    repo->refusalForgetsSignIn = true;
    int hooks = 0;
    std::function<void()> proceed;
    // The hook stores the continuation and does not call it, so the sign-in stays open until the
    // test runs proceed().
    scope.overrideWithValue(beforeSignInEndsProvider, std::make_shared<BeforeSignInEnds>([&](std::function<void()> p) {
                                ++hooks;
                                proceed = std::move(p);
                            }));
    AuthNotifier& auth = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks == 1; }, 30000));
    EXPECT_EQ(auth.state().status, AuthStatus::authenticated);
    EXPECT_EQ(scope.read(currentUserProvider).userId(), u"u1"_s);

    // The second refusal comes over the event bus and not from a refresh.
    NetworkEventBus::emitSignInRefused();
    QCoreApplication::processEvents();
    // Events, pool and events again: the refusal may be delivered, start work and report back, and
    // only after that does an unchanged count mean anything.
    platform::workerPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(auth.state().status, AuthStatus::authenticated);

    proceed();
    // No wait is needed: the state has changed by the time proceed() returns.
    EXPECT_EQ(auth.state(), AuthState::refused());
    EXPECT_EQ(scope.read(currentUserProvider).userId(), QString());
}

} // namespace
} // namespace bw

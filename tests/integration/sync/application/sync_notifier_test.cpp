/*
 * Drives the sync notifier against a fake HTTP service and checks what each request publishes:
 * status, error, progress and the count of unsent rows. The fixture joins one signed-in device,
 * its manager and a scripted connectivity check; a test prepares stored rows or service faults,
 * calls `smartSync()` and then waits in `settle()`, because the run finishes asynchronously.
 * Request counts at the fake tell a full sync from an incremental one. The last two tests leave
 * the fixture and go through a provider scope, where a scripted auth state decides which manager,
 * notifier and service exist.
 */
#include "app/features/sync/application/sync_notifier.h"

#include <QDateTime>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/network/network_providers.h"
#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/sync/application/sync_manager.h"
#include "app/features/sync/application/sync_providers.h"
#include "app/core/network/sync_check_service.h"
#include "app/features/sync/check/sync_strategy_service.h"
#include "platform/state/provider_scope.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_sync_store.h"
#include "tests/support/qt_printers.h"
#include "tests/support/shell/shell_fakes.h"
#include "tests/support/sync/sync_device.h"

namespace {

using namespace Qt::StringLiterals;
using bw::SyncState;
using bw::SyncStatus;
using bw::test::FakeFault;
using bw::test::FakeServiceState;

// Builds a store holding an access token in the three-part JWT shape, with only the middle part
// carrying claims. Its `exp` lies far ahead, so the token does not look expired on the client; a
// test that needs expiry makes the service reject it instead. No refresh token is written here.
std::shared_ptr<bw::test::MemoryCredentialStore> signedInStore()
{
    auto store = std::make_shared<bw::test::MemoryCredentialStore>();
    const std::string payload = bw::test::base64UrlEncode(R"({"exp":4102444800})"); // 2100
    store->write(bw::accessTokenKey, QString::fromStdString("h." + payload + ".s"));
    return store;
}

bw::User user(const QString& id, const QString& name)
{
    bw::User u;
    u.id = id;
    u.username = name;
    return u;
}

class SyncNotifierTest : public ::testing::Test
{
protected:
    SyncNotifierTest()
    {
        // `withState` has to run the lambda before it returns, since the device on the next line
        // is built with the id it fills in.
        fake.withState([&](FakeServiceState& s) { userId = s.userForPhone("13800000002").id; });
        device = std::make_unique<bw::test::SyncDevice>(fake, "A", userId);
        device->activate();
        // The device's manager, shared without owning it: the fixture outlives every notifier.
        manager = std::shared_ptr<bw::SyncManager>(&device->manager(), [](bw::SyncManager*) {});
    }

    // Builds a notifier on the fixture's credentials with a connectivity answer of the caller's
    // choice. `m` may be null, which stands for an account without a manager. Changes are not
    // shared between notifiers except through the manager, the stored settings and the
    // credentials.
    std::unique_ptr<bw::SyncNotifier> notifier(std::shared_ptr<bw::SyncManager> m, bool online = true,
                                               bool connectivityFails = false)
    {
        // The first function lists the current connections, the second always throws. Successful
        // runs therefore show that the second is not needed when the first answers, and its
        // message appears only when the first one throws.
        bw::Connectivity connectivity{[online, connectivityFails]() -> std::vector<QString> {
                                          if (connectivityFails)
                                              throw bw::AppException(u"查询失败"_s);
                                          return {online ? u"ethernet"_s : u"none"_s};
                                      },
                                      []() -> std::vector<QString> { throw bw::AppException(u"解析器故障"_s); }};
        auto check = std::make_shared<bw::SyncCheckService>(std::make_shared<bw::CredentialStorageService>(credentials),
                                                            connectivity);
        return std::make_unique<bw::SyncNotifier>(std::move(m), std::make_shared<bw::SyncStrategyService>(),
                                                  std::move(check));
    }

    // Waits until the request has ended and its pending count is published.
    static void settle(bw::SyncNotifier& n, qint64 pending)
    {
        // `qWaitFor` keeps the event loop turning so the run can progress. The count is part of
        // the condition because a finished run alone does not prove that the new count has
        // arrived. Call this after `smartSync()`: on an idle notifier whose count already matches,
        // it returns at once. A failed ASSERT leaves only this helper, so the test's own checks
        // still run.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !n.isBusy() && n.state().status != SyncStatus::syncing && n.state().pendingCount == pending; },
            30000))
            << static_cast<int>(n.state().status);
    }

    // Saves a top-level folder named by its id through the device's own data layer, which leaves
    // one unsent change in the journal for each new id.
    void saveFolder(const QString& id)
    {
        bw::Folder f;
        f.id = id;
        f.userId = device->userId();
        f.folderName = id;
        device->folders().saveFolder(device->userId(), f);
    }

    // Members are destroyed in reverse order, so the device goes before the fake service it was
    // built on, and `manager`, which points into the device, goes before both.
    bw::test::FakeService fake;
    std::string userId;
    std::unique_ptr<bw::test::SyncDevice> device;
    std::shared_ptr<bw::SyncManager> manager;
    std::shared_ptr<bw::test::MemoryCredentialStore> credentials = signedInStore();
};

TEST_F(SyncNotifierTest, AnotherAccountsLeftoverPositionMeansAFullSync)
{
    const bw::StorageService settings;
    // The token and the fresh time alone would look like a usable position; only the user id
    // differs from this device's account. All three must be stored before the sync request reads
    // them.
    settings.put(u"last_sync_user_id"_s, "someone-else");
    settings.put(u"last_sync_token"_s, "tok-someone-else-9");
    settings.put(u"last_sync_time"_s, QDateTime::currentMSecsSinceEpoch());
    auto n = notifier(manager);
    n->smartSync();
    settle(*n, 0);
    EXPECT_EQ(n->state().status, SyncStatus::success);
    EXPECT_EQ(fake.requestCount("POST", "/api/sync/incremental"), 0);
    EXPECT_EQ(fake.requestCount("POST", "/api/sync/all"), 1);
}

// The service refuses the refresh while a sync runs: the stored sign-in is
// gone, and nothing of that sync goes out without a bearer after it.
TEST_F(SyncNotifierTest, ARefusedRefreshLeavesNoSyncCallWithoutABearer)
{
    saveFolder(u"f1"_s);
    fake.withState([](FakeServiceState& s) { s.expireAccessTokens(); });
    fake.addFault({.kind = FakeFault::Kind::status, .pathPattern = "/api/auth/refresh", .status = 401, .times = -1});
    auto n = notifier(manager);
    n->smartSync();
    settle(*n, 1);
    EXPECT_EQ(n->state().status, SyncStatus::error);
    EXPECT_EQ(fake.requestCount("POST", "/api/auth/refresh"), 1);
    for (const auto& r : fake.requests()) {
        // `rfind` with position 0 is a prefix test: "/api/sync/all" matches at 0, while
        // "/api/auth/refresh" gives npos and is skipped.
        if (r.path.rfind("/api/sync/", 0) == 0) {
            EXPECT_NE(r.header("Authorization"), std::nullopt) << r.method << " " << r.path;
        }
    }
    EXPECT_EQ(fake.requestCount("POST", "/api/sync/incremental"), 0);
}

TEST_F(SyncNotifierTest, ARequestWhileOneRunsIsDropped)
{
    // Slows the sync calls so that the first request is still under way when the second arrives.
    fake.addFault({.kind = FakeFault::Kind::delay,
                   .method = "POST",
                   .pathPattern = "/api/sync/.*",
                   .delay = std::chrono::milliseconds(300)});
    auto n = notifier(manager);
    // Only the two calls are captured, so the skip message must be printed before the second
    // `smartSync()` returns. A queued second run would also show up below as an extra sync call.
    testing::internal::CaptureStdout();
    n->smartSync();
    n->smartSync();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("同步正在进行中，跳过本次请求"), std::string::npos);
    settle(*n, 0);
    EXPECT_EQ(n->state().status, SyncStatus::success);
    EXPECT_EQ(fake.requestCount("POST", "/api/sync/all"), 1); // first sync: full
    EXPECT_EQ(n->state().progress, 100);
}

TEST_F(SyncNotifierTest, AFullSyncRequestDuringAnIncrementalRunFallsBackToAFullRun)
{
    // The first request has no stored position and runs full, giving one call to "/api/sync/all".
    // With the tokens invalidated, the second request's incremental attempt is refused and the
    // same request goes on to a full run, giving two. The pending count of 0 shows that `f1` went
    // up with it.
    auto n = notifier(manager);
    n->smartSync();
    settle(*n, 0);
    saveFolder(u"f1"_s);
    fake.withState([&](FakeServiceState& s) { s.part<bw::test::FakeSyncStore>().invalidateTokens(userId); });
    n->smartSync();
    settle(*n, 0);
    EXPECT_EQ(n->state().status, SyncStatus::success);
    EXPECT_EQ(fake.requestCount("POST", "/api/sync/all"), 2);
}

TEST_F(SyncNotifierTest, EveryFailureEndsInErrorWithAFreshCountAndAFreeFlag)
{
    // Saved once for the whole loop: no case manages to send it, so every case with a manager
    // still ends with a count of 1. Without a manager there is no journal to count and 0 is
    // expected.
    saveFolder(u"f1"_s);
    struct Case
    {
        const char* name;
        bool online;
        bool connectivityFails;
        bool withManager;
        bool serviceDown;
        QString error;
    };
    // In the "check throws" row `online` has no effect, because the query throws before looking at
    // it. The expected text is that of the second connectivity function, not of the failed first
    // query.
    const Case cases[] = {
        {"offline", false, false, true, false, u"网络未连接"_s},
        {"check throws", false, true, true, false, u"解析器故障"_s},
        {"no manager", true, false, false, false, u"同步管理器未初始化"_s},
        {"service fails", true, false, true, true, u"NetworkException: 网络请求失败: 模拟错误"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults live in the shared fake, not in the notifier, so they are dropped here to keep
        // each case independent of the order of the table.
        fake.clearFaults();
        if (c.serviceDown)
            fake.addFault({.kind = FakeFault::Kind::status, .pathPattern = "/api/sync/.*", .status = 404, .times = -1});
        auto n = notifier(c.withManager ? manager : nullptr, c.online, c.connectivityFails);
        n->smartSync();
        settle(*n, c.withManager ? 1 : 0);
        EXPECT_EQ(n->state().status, SyncStatus::error);
        EXPECT_EQ(n->state().lastError, c.error);
        EXPECT_EQ(n->state().progress, 0);
        EXPECT_FALSE(n->isBusy()); // a later request runs
    }
}

// The count of unsent rows follows the journal between cycles: it is read at
// the start, rises with a local write and falls with the cycle that sends it.
TEST_F(SyncNotifierTest, ThePendingCountFollowsTheJournalBetweenCycles)
{
    saveFolder(u"f1"_s);
    auto n = notifier(manager);
    // No sync has been requested yet: the notifier reads the count by itself after construction,
    // and the wait lets that result arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->state().pendingCount == 1; }, 30000));
    // Counting must not look like syncing, so the status stays idle while the count changes.
    EXPECT_EQ(n->state().status, SyncStatus::idle);
    saveFolder(u"f2"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->state().pendingCount == 2; }, 30000));
    n->smartSync();
    settle(*n, 0);
    EXPECT_EQ(n->state().status, SyncStatus::success);
}

TEST(SyncState, CopyWithClearsTheErrorUnlessGiven)
{
    const SyncState failed{SyncStatus::error, u"坏了"_s, 3, 0, 0};
    // An omitted field keeps its value, except the error: the count stays 3, but the message
    // becomes nullopt. To keep the message a caller has to pass it again, as the second check does
    // while lowering the count from 3 to 1.
    EXPECT_EQ(failed.copyWith({.status = SyncStatus::syncing}),
              (SyncState{SyncStatus::syncing, std::nullopt, 3, 0, 0}));
    EXPECT_EQ(failed.copyWith({.lastError = u"坏了"_s, .pendingCount = 1}),
              (SyncState{SyncStatus::error, u"坏了"_s, 1, 0, 0}));
}

// The account decides: a guest gets no manager whatever tokens are stored,
// and a new user gets a new notifier.
TEST(SyncProviders, OnlyASignedInAccountGetsAManagerAndEveryUserChangeRebuilds)
{
    bw::platform::ProviderScope scope;
    auto auth = std::make_shared<bw::test::ScriptedAuth>(bw::AuthState::authenticated(user(u"u1"_s, u"张三"_s)));
    scope.overrideWithValue(bw::authProvider, std::static_pointer_cast<bw::AuthNotifier>(auth));
    // The token stays in the store for the whole test, so the null managers below can only come
    // from the change of account.
    scope.overrideWithValue(bw::credentialStoreProvider,
                            std::static_pointer_cast<bw::platform::CredentialStore>(signedInStore()));
    scope.overrideWithValue(bw::baseUrlProvider, std::make_shared<QString>(u"http://127.0.0.1:1"_s));

    const auto account = scope.readShared(bw::syncManagerProvider);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->userId(), u"u1"_s);
    // Kept as an address to compare with and not dereferenced later, since a user change replaces
    // the notifier.
    bw::SyncNotifier* first = &scope.read(bw::syncProvider);

    auth->set(bw::AuthState::guest(user(u"guest_1"_s, u"游客"_s)));
    EXPECT_EQ(scope.readShared(bw::syncManagerProvider), nullptr);
    EXPECT_NE(&scope.read(bw::syncProvider), first);
    // A guest has no manager but still has a change collector, bound to the guest's own id.
    EXPECT_EQ(scope.read(bw::changeCollectorProvider).userId(), u"guest_1"_s);

    auth->set(bw::AuthState::unauthenticated());
    EXPECT_EQ(scope.readShared(bw::syncManagerProvider), nullptr);
    EXPECT_EQ(scope.read(bw::changeCollectorProvider).userId(), QString());
}

// A sign-out stops the old user's service, calls under way and retries
// included; a new record of the same account (its name re-read) does not.
TEST(SyncProviders, ASignOutStopsTheServiceOfTheAccountAndARenameDoesNot)
{
    bw::test::FakeService fake;
    bw::platform::ProviderScope scope;
    auto auth = std::make_shared<bw::test::ScriptedAuth>(bw::AuthState::authenticated(user(u"u1"_s, u"张三"_s)));
    scope.overrideWithValue(bw::authProvider, std::static_pointer_cast<bw::AuthNotifier>(auth));
    scope.overrideWithValue(bw::credentialStoreProvider,
                            std::static_pointer_cast<bw::platform::CredentialStore>(signedInStore()));
    scope.overrideWithValue(bw::baseUrlProvider, std::make_shared<QString>(QString::fromStdString(fake.baseUrl())));
    // Holding the shared pointer keeps this first instance alive after the providers rebuild, so
    // the calls below test the old service and not its successor.
    const auto service = scope.readShared(bw::syncServiceProvider);
    // Returns false only for the sign-out cancellation message. Any other network error counts as
    // sent, and other exception types escape and fail the test.
    const auto sent = [&] {
        try {
            (void)service->getHardDeletes(u"u1"_s, 0);
        } catch (const bw::NetworkException& e) {
            return e.message() != u"已退出登录，同步已取消"_s;
        }
        return true;
    };

    auth->set(bw::AuthState::authenticated(user(u"u1"_s, u"李四"_s)));
    // The new record does rebuild the provider, yet the old instance must go on working because
    // the account id is unchanged.
    EXPECT_NE(scope.readShared(bw::syncServiceProvider), service);
    EXPECT_TRUE(sent());
    EXPECT_EQ(fake.requestCount("GET", "/api/sync/hard-deletes"), 1);

    auth->set(bw::AuthState::guest(user(u"guest_1"_s, u"游客"_s)));
    EXPECT_FALSE(sent());
    // The count is still 1, so the cancelled call was stopped on the device and never reached the
    // service.
    EXPECT_EQ(fake.requestCount("GET", "/api/sync/hard-deletes"), 1);
}

} // namespace

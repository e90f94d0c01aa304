/*
 * Drives one user through two sign-ins against a loopback service and watches what the second one
 * synchronises. The first sign-in synchronises cleanly; then a folder is written to the journal
 * and the service refuses the session. Signing in again by code and running the sign-in's
 * synchronisation must deliver that folder and empty its journal row. The steps depend on each
 * other: the account id from the first sign-in names the journal, and the refusal must have
 * settled before the second sign-in starts.
 */
#include "app/app/root/sign_in_sync.h"

#include <optional>

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/journal/change_collector.h"
#include "app/core/network/sync_check_service.h"
#include "app/core/storage/storage_service.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/sync/application/sync_providers.h"
#include "platform/state/worker_pool.h"
#include "tests/support/fake_service/fake_sync_store.h"
#include "tests/support/network/service_client_fixture.h"
#include "tests/support/network/sign_in_by_code.h"

using namespace Qt::StringLiterals;

namespace bw::test {
namespace {

const std::string phone = "13900000005";

// The synchronisation each sign-in starts, over the product's auth and sync
// providers against the loopback service.
class SignInSyncTest : public ServiceClientTest
{
protected:
    void SetUp() override
    {
        ServiceClientTest::SetUp();
        // Both callbacks report an ethernet link, so the outcome does not depend on the network of
        // the machine running the test.
        Connectivity online{[] { return std::vector<QString>{u"ethernet"_s}; },
                            [] { return std::vector<QString>{u"ethernet"_s}; }};
        m_scope.overrideWithValue(syncCheckServiceProvider, std::make_shared<SyncCheckService>(m_credentials, online));
    }
    void TearDown() override
    {
        // Pool tasks are waited for before the base fixture takes down what they may still use.
        platform::workerPool().waitForDone();
        ServiceClientTest::TearDown();
    }

    static void settle(const std::function<bool()>& until)
    {
        // The assertion returns from its function on failure, which is why this helper returns
        // void.
        ASSERT_TRUE(QTest::qWaitFor(until, 30000));
        // The order matters: once the pool is idle, the events its last tasks posted to this
        // thread are already queued, and processEvents then delivers them.
        platform::workerPool().waitForDone();
        QCoreApplication::processEvents();
    }

    // Runs the sign-in's synchronisation to its end.
    void signInSync()
    {
        m_scope.read(signInSyncProvider)();
        settle([&] {
            const SyncNotifier& sync = m_scope.read(syncProvider);
            return !sync.isBusy() && sync.state().status != SyncStatus::syncing;
        });
    }

    // A folder made while the sign-in stood, still in the journal.
    static void pendingFolder(const QString& account, const char* id)
    {
        // The journal entry and the table row describe one folder and must share the id. The id
        // also serves as the name.
        ChangeCollector(account).recordChange(Json{{"id", id}, {"folderName", id}, {"level", 1}, {"type", 1}},
                                              QString::fromUtf8(id), u"FOLDER"_s, u"CREATE"_s);
        DatabaseService::insert(u"folders"_s,
                                Json{{"id", id},
                                     {"user_id", account.toStdString()},
                                     {"folder_name", id},
                                     {"level", 1},
                                     {"type", 1},
                                     {"create_time", 1},
                                     {"update_time", 1}});
    }

    bool liveOnTheService(const QString& account, const std::string& id)
    {
        bool live = false;
        m_fake.withState([&](FakeServiceState& s) {
            // The entity is looked at only inside the callback; just the flag leaves it. A missing
            // folder and a deleted one both give false.
            const FakeSyncEntity* e = s.part<FakeSyncStore>().account(account.toStdString()).find("FOLDER", id);
            live = e && !e->deleted;
        });
        return live;
    }

    SmsCodes m_codes{m_fake};
};

// The service refuses the stored sign-in; the user signs in again at once:
// that sign-in's synchronisation runs on a live sign-in of its own and sends
// what the refusal left pending.
TEST_F(SignInSyncTest, AfterARefusedSessionTheNextSignInSendsWhatIsPending)
{
    const QString account = QString::fromStdString(signIn(phone).userId);
    AuthNotifier& auth = m_scope.read(authProvider);
    settle([&] { return auth.state().status != AuthStatus::initial; });
    ASSERT_TRUE(auth.state().isAuthenticated());
    signInSync();
    ASSERT_EQ(m_scope.read(syncProvider).state().status, SyncStatus::success);

    pendingFolder(account, "f-pending");
    // With the access tokens expired, the next request needs a refresh, and the 401 on that
    // refresh turns the state to refused.
    m_fake.withState([](FakeServiceState& s) { s.expireAccessTokens(); });
    m_fake.addFault({.kind = FakeFault::Kind::status, .pathPattern = "/api/auth/refresh", .status = 401});
    (void)outcomeOf([&] { m_client->get(url(u"/api/users/"_s + account)); });
    settle([&] { return auth.state() == AuthState::refused(); });

    signInByCode(auth, phone, m_codes);
    // It must be the same account, or the pending folder would belong to somebody else's journal.
    ASSERT_EQ(auth.state().user->id, account);
    signInSync();
    const SyncState& state = m_scope.read(syncProvider).state();
    EXPECT_EQ(state.status, SyncStatus::success) << state.lastError.value_or(QString()).toStdString();
    EXPECT_EQ(state.pendingCount, 0);
    EXPECT_TRUE(liveOnTheService(account, "f-pending"));
    EXPECT_TRUE(DatabaseService::rawQuery(u"SELECT 1 FROM sync_items WHERE entity_id = 'f-pending'"_s).empty());
}

} // namespace
} // namespace bw::test

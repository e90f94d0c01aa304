/*
 * Runs a UserNotifier against a fake profile service, real local storage and a row reader that a
 * gate holds back. Results arrive asynchronously, so the tests start calls, open the gate and then
 * wait with qWaitFor, which keeps the event loop running. They check that counts survive loading
 * and overlap, that a failed or foreign profile leaves the user alone, and that the provider
 * follows the signed-in user.
 */
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QDate>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/storage/storage_service.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/profile/application/user_notifier.h"
#include "app/features/profile/application/user_providers.h"
#include "platform/state/provider_scope.h"
#include "app/features/profile/data/user_service.h"
#include "platform/state/worker_pool.h"
#include "tests/support/gate.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/shell/shell_fakes.h"

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace bw {
namespace {

User user(const QString& id, const QString& nickname = {})
{
    User u;
    u.id = id;
    u.username = u"用户"_s;
    // An empty nickname leaves the optional unset, which is how the load test can tell when the
    // service's nickname has arrived.
    if (!nickname.isEmpty())
        u.nickname = nickname;
    return u;
}

// Answers with a profile for whatever id is asked unless failing or reply says otherwise; failing
// is checked first and so wins over reply. It also records what the notifier fetches and passes to
// updateUser.
class FakeUserRepository final : public UserRepository
{
public:
    Json getUserInfo(const QString& id) override
    {
        ++fetches;
        if (failing)
            throw std::runtime_error("service down");
        if (reply)
            return *reply;
        return Json{{"id", id.toStdString()}, {"username", "用户"}, {"nickname", "新昵称"}};
    }
    bool updateUser(const User& u) override
    {
        updated = u;
        return true;
    }

    bool failing = false;
    std::optional<Json> reply; // instead of the profile of the asked id
    // Atomic, so the test can read the count even if a fetch raises it on another thread.
    std::atomic<int> fetches{0};
    std::optional<User> updated;
};

class UserNotifierTest : public test::LocalDatabaseTest
{
protected:
    void TearDown() override
    {
        // A job may still be using the gate or the local database, so the pool is drained before
        // the base class tears down and the members are destroyed.
        platform::workerPool().waitForDone();
        LocalDatabaseTest::TearDown();
    }

    // A notifier whose row read waits for release(), so calls made while it
    // loads can be checked.
    std::unique_ptr<UserNotifier> make(std::optional<User> row)
    {
        return std::make_unique<UserNotifier>(repo, storage, [this, row] {
            gate.pass();
            return row;
        });
    }
    void release() { gate.open(); }

    std::shared_ptr<FakeUserRepository> repo = std::make_shared<FakeUserRepository>();
    std::shared_ptr<StorageService> storage = std::make_shared<StorageService>();
    test::Gate gate;
    // In the same yyyy-MM-dd form as the stored date, so it can be placed in and compared with
    // stored JSON.
    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
};

TEST_F(UserNotifierTest, AReviewCountedWhileTheUserLoadsIsKept)
{
    // With the fetch failing, the user stays as the row reader gave it, and only the counting is
    // under test.
    repo->failing = true;
    auto notifier = make(user(u"u1"_s));
    ASSERT_TRUE(notifier->state().isLoading);
    bool counted = false;
    // Both calls are made while the gate is still closed, so neither knows the user yet. The
    // statistics were asked for after the count and must include it, hence 1 and 1 below.
    notifier->incrementReviewCount([&] { counted = true; });
    std::optional<UserStatistics> stats;
    notifier->getStatistics([&](const UserStatistics& s) { stats = s; });
    release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counted && stats.has_value(); }, 30000));
    EXPECT_EQ(storage->get(u"review_stats_u1"_s), (Json{{"today", 1}, {"total", 1}, {"date", today.toStdString()}}));
    EXPECT_EQ(*stats, (UserStatistics{1, 1}));
    EXPECT_EQ(notifier->lastStatistics(), (UserStatistics{1, 1}));
}

TEST_F(UserNotifierTest, ConcurrentCountsAreAllStored)
{
    repo->failing = true;
    auto notifier = make(user(u"u1"_s));
    release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier->state().isLoading; }, 30000));
    // The counts are started without waiting for one another. If two of them read the same total
    // before either stored it, one review would be lost and the total would end below 12.
    constexpr int counts = 12;
    int done = 0;
    for (int i = 0; i < counts; ++i)
        notifier->incrementReviewCount([&] { ++done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == counts; }, 30000));
    EXPECT_EQ(storage->get(u"review_stats_u1"_s)["total"], counts);
}

TEST_F(UserNotifierTest, WithoutAUserNothingIsCountedAndStatisticsAreZero)
{
    // Counts for u1 are already stored, so the zeros below come from having no user and not from
    // an empty store.
    storage->put(u"review_stats_u1"_s, Json{{"today", 4}, {"total", 9}, {"date", today.toStdString()}});
    auto notifier = make(std::nullopt);
    release();
    bool counted = false;
    std::optional<UserStatistics> stats;
    std::optional<bool> refreshed;
    notifier->incrementReviewCount([&] { counted = true; });
    notifier->getStatistics([&](const UserStatistics& s) { stats = s; });
    notifier->refreshFromServer([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return counted && stats && refreshed; }, 30000));
    EXPECT_EQ(notifier->state(), UserState::data(std::nullopt));
    EXPECT_EQ(*stats, UserStatistics{});
    EXPECT_FALSE(*refreshed);
    // The refresh reports false without asking the service, as there is no id to ask for.
    EXPECT_EQ(repo->fetches.load(), 0);
}

TEST_F(UserNotifierTest, StatisticsCountTodayOnlyOnItsDate)
{
    // The stored date is not the current one, so today's 5 is read as 0 while the total of 10
    // stays.
    storage->put(u"review_stats_u1"_s, Json{{"today", "5"}, {"total", 10}, {"date", "2024-03-06"}});
    repo->failing = true;
    auto notifier = make(user(u"u1"_s));
    release();
    // The holder loads by itself once made; the test only waits for it.
    UserStatisticsNotifier holder(*notifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !holder.state().isLoading; }, 30000));
    EXPECT_EQ(holder.state().statistics, (UserStatistics{0, 10}));
}

TEST_F(UserNotifierTest, LoadingFetchesTheProfileAndAFailedFetchKeepsTheUser)
{
    auto notifier = make(user(u"u1"_s));
    release();
    // The load itself refreshes from the service.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier->state().user && notifier->state().user->nickname; }, 30000));
    EXPECT_EQ(notifier->state().user->nickname, u"新昵称"_s);
    // The fetched profile must be handed to updateUser as well as shown in the state.
    ASSERT_TRUE(repo->updated);
    EXPECT_EQ(repo->updated->nickname, u"新昵称"_s);

    // From here the service fails, so the nickname checked at the end can only be the one fetched
    // before.
    repo->failing = true;
    std::optional<bool> refreshed;
    notifier->refreshFromServer([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.has_value(); }, 30000));
    EXPECT_FALSE(*refreshed);
    EXPECT_EQ(notifier->state().user->nickname, u"新昵称"_s);
}

// A profile for another id would move the counters to that id's key.
TEST_F(UserNotifierTest, AProfileThatIsNotTheUsersIsRefused)
{
    const std::pair<const char*, Json> cases[] = {
        {"no id", Json{{"username", "别人"}}},
        {"another id", Json{{"id", "u2"}, {"username", "别人"}}},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        // The previous round drained the pool before its notifier was destroyed, so no fetch is
        // reading reply while it is replaced.
        repo->reply = reply;
        repo->updated.reset();
        auto notifier = make(user(u"u1"_s));
        release();
        std::optional<bool> refreshed;
        notifier->refreshFromServer([&](bool ok) { refreshed = ok; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.has_value(); }, 30000));
        // The load does a fetch of its own besides the refresh asked for here. Draining the pool
        // and then delivering queued events gives a late result the chance to change the state
        // before it is checked.
        platform::workerPool().waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(*refreshed);
        EXPECT_EQ(notifier->state(), UserState::data(user(u"u1"_s)));
        EXPECT_FALSE(repo->updated);
    }
}

// The review counts of a session go to whoever is signed in now, not to the
// guest the notifier was first made for.
TEST_F(UserNotifierTest, TheProviderFollowsTheCurrentUser)
{
    auto auth = std::make_shared<test::ScriptedAuth>(AuthState::guest(user(u"guest_a"_s)));
    platform::ProviderScope scope;
    scope.overrideWithValue(authProvider, std::static_pointer_cast<AuthNotifier>(auth));
    scope.overrideWithValue(userRepositoryProvider, std::static_pointer_cast<UserRepository>(repo));
    // Kept only to compare addresses: once the user changes, the notifier it points to may be
    // gone.
    UserNotifier* first = &scope.read(userProvider);
    auth->set(AuthState::authenticated(user(u"u1"_s)));
    EXPECT_NE(&scope.read(userProvider), first);
}

} // namespace
} // namespace bw

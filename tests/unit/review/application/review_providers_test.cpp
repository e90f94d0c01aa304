#include <gtest/gtest.h>

#include "app/core/network/network_providers.h"
#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/core/storage/storage_service.h"
#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"
#include "app/features/auth/application/auth_notifier.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/profile/application/user_providers.h"
#include "app/core/session/user_dao.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/features/review/application/review_repository_provider.h"
#include "platform/state/provider_scope.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/review/review_state_fixture.h"
#include "tests/support/shell/shell_fakes.h"

namespace bw {
namespace {

using test::Json;
using namespace Qt::StringLiterals;

User user(const char* id)
{
    return User{QString::fromLatin1(id), u"name"_s, u"138"_s, {}, {}, {}};
}

class ReviewProvidersTest : public test::ReviewStateTest
{
protected:
    void SetUp() override
    {
        ReviewStateTest::SetUp();
        // The overrides are set before any provider is read, so no holder is built on the real
        // ones. The cast gives the provider its base type, while m_auth keeps the scripted type
        // that tests use to change the user.
        m_scope.overrideWithValue(authProvider, std::static_pointer_cast<AuthNotifier>(m_auth));
        m_scope.overrideWithValue(reviewRepositoryProvider, m_repo);
        // The profile refresh after the user row is read must not leave the machine.
        m_scope.overrideWithValue(baseUrlProvider, std::make_shared<QString>(u"http://127.0.0.1:1"_s));
        // Nor may the sign-in check read the system's keychain.
        m_scope.overrideWithValue(
            credentialStoreProvider,
            std::static_pointer_cast<platform::CredentialStore>(std::make_shared<test::MemoryCredentialStore>()));
    }

    std::shared_ptr<test::ScriptedAuth> m_auth = std::make_shared<test::ScriptedAuth>(AuthState::guest(user("u1")));
    // Declared after m_auth and so destroyed before it, together with the holders it made.
    platform::ProviderScope m_scope;
};

TEST_F(ReviewProvidersTest, TheHoldersWorkForTheUserOfEachCall)
{
    // One task for each user, so the single id listed below tells whose tasks were loaded.
    insertRow("user_plan_task", taskRow({{"id", "a"}, {"user_id", "u1"}, {"folder_id", "na"}}));
    insertRow("user_plan_task", taskRow({{"id", "b"}, {"user_id", "u2"}, {"folder_id", "nb"}}));

    PlanNotifier& plans = m_scope.read(planProvider); // loads at once, then the optimizer
    ASSERT_TRUE(QTest::qWaitFor([&plans] { return plans.state().size() == 2; }, 30'000));
    EXPECT_EQ(plans.defaultPlan()->id, u"u1_plan_fsrs7_default"_s);
    // Waiting for ready shows that the optimizer ran after the plans, and lets it finish before
    // the user changes.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return m_scope.read(fsrs7TrainingStatusProvider).status == Fsrs7OptimizerStatus::ready; }, 30'000));

    PendingTasksNotifier& pending = m_scope.read(pendingTasksProvider);
    EXPECT_EQ(await([&pending](auto d, auto f) { pending.loadPendingTasks(d, f); }), u""_s);
    ASSERT_EQ(pending.state().items.size(), 1);
    EXPECT_EQ(pending.state().items.front().id, u"a"_s);

    // Another user signs in: the same holders serve them from their next call on.
    m_auth->set(AuthState::authenticated(user("u2")));
    // The addresses are compared because references to these two holders must stay valid across a
    // change of user.
    EXPECT_EQ(&m_scope.read(planProvider), &plans);
    EXPECT_EQ(&m_scope.read(pendingTasksProvider), &pending);
    // Signing in does not reload the list by itself: it still shows task a of u1 until the next
    // load.
    EXPECT_EQ(pending.state().items.front().id, u"a"_s);
    EXPECT_EQ(await([&pending](auto d, auto f) { pending.loadPendingTasks(d, f); }), u""_s);
    ASSERT_EQ(pending.state().items.size(), 1);
    EXPECT_EQ(pending.state().items.front().id, u"b"_s);
    // This load also brings u2's own system plans, so the default changes from the plan of u1 to
    // that of u2.
    EXPECT_EQ(await([&plans](auto d, auto f) { plans.loadPlans(d, f); }), u""_s);
    EXPECT_EQ(plans.defaultPlan()->id, u"u2_plan_fsrs7_default"_s);
}

TEST_F(ReviewProvidersTest, AGradedReviewIsCountedForTheUser)
{
    // The user holder finds its user in local data, so the stored id and the row must both exist
    // before the first provider is read.
    StorageService().put(u"user_id"_s, std::string("u1"));
    UserDao::saveUser(user("u1"));
    insertRow("user_plan_task", taskRow({{"id", "a"}, {"folder_id", "na"}}));
    // Reading the statistics before the grading makes their holder exist at 0, so the 1 awaited
    // below can only come from a later read.
    EXPECT_EQ(m_scope.read(userStatisticsProvider).state().statistics.totalCount, 0);

    ReviewNotifier& review = m_scope.read(reviewProvider);
    EXPECT_EQ(await([&review](auto d, auto f) { EXPECT_TRUE(review.completeTaskWithGrade(u"a"_s, 3, d, f)); }), u""_s);
    // The statistics are read again after the count.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            // Read through the scope on each poll, not held by reference, so the check follows the
            // current holder. Both conditions are needed for a finished read that includes the
            // review.
            const UserStatisticsState& s = m_scope.read(userStatisticsProvider).state();
            return !s.isLoading && s.statistics.totalCount == 1;
        },
        30'000));
    EXPECT_EQ(m_scope.read(userStatisticsProvider).state().statistics.todayCount, 1);
}

TEST_F(ReviewProvidersTest, AGradingEndsEvenWhenTheUserChangesWhileItIsCounted)
{
    StorageService().put(u"user_id"_s, std::string("u1"));
    UserDao::saveUser(user("u1"));
    insertRow("user_plan_task", taskRow({{"id", "a"}, {"folder_id", "na"}}));
    // The user holder's first read of its row waits, and the count with it.
    auto gate = keep(std::make_shared<test::Gate>());
    // Watching currentUserProvider ties this holder to the user, so signing in u2 replaces it. The
    // row reader captures the shared gate by value and can therefore still pass it after the
    // holder is gone.
    m_scope.overrideWith(userProvider, [gate](platform::Ref& ref) {
        (void)ref.watch(currentUserProvider);
        return std::make_shared<UserNotifier>(ref.watchShared(userRepositoryProvider),
                                              ref.watchShared(storageServiceProvider), [gate] {
                                                  gate->pass();
                                                  return UserDao::getCurrentUser();
                                              });
    });

    bool finished = false;
    EXPECT_TRUE(m_scope.read(reviewProvider).completeTaskWithGrade(u"a"_s, 3, [&finished] { finished = true; }));
    // The user may change only after the row read has begun. Otherwise the holder could be
    // replaced before the count was waiting on it, and the case would not be reached.
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate->entered.load(); }, 30'000));
    m_auth->set(AuthState::authenticated(user("u2"))); // the holder counting the review goes
    gate->open();

    // The count cannot finish on a holder that is gone, so the grading must end without it. If it
    // did not, finished would stay false until the wait ran out.
    EXPECT_TRUE(QTest::qWaitFor([&finished] { return finished; }, 30'000));
    // The grade itself is stored whatever becomes of the count.
    EXPECT_EQ(taskColumns("a")["review_count"], 1);
}

} // namespace
} // namespace bw

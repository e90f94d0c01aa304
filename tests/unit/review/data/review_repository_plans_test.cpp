/*
 * Tests how the repository creates, restores and saves plans, and what each step adds to the sync
 * journal. ensureSystemPlans gives a user one SM-19 and one FSRS-7 plan and must be repeatable,
 * also from several threads at once. Plans the user already has, including an existing default
 * choice, take precedence over what it would set up. The checks read the plans table and the
 * journal side by side, since a change that was stored but not journalled, or journalled twice,
 * would otherwise go unnoticed.
 */
#include "app/features/review/data/review_repository_impl.h"

#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "app/features/review/data/plan_dao.h"
#include "tests/support/review/review_data_fixture.h"

namespace bw {
namespace {

using test::JournalRow;
using test::Json;
using namespace Qt::StringLiterals;

// No service: canSync says no, so every journal row stays pending.
class ReviewRepositoryPlansTest : public test::ReviewDataTest
{
protected:
    ReviewRepositoryImpl m_repo{nullptr, nullptr, {.canSync = [] { return false; }, .pool = &m_pool}};
};

TEST_F(ReviewRepositoryPlansTest, FirstCallBuildsBothSystemPlansAndFlagsFsrs7)
{
    m_repo.ensureSystemPlans(u"u1"_s);
    const platform::Rows rows = DatabaseService::rawQuery(
        u"SELECT id, user_id, plan_name, plan_type, stages, is_selected_default, version FROM plans ORDER BY id"_s);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], "u1_plan_fsrs7_default");
    EXPECT_EQ(rows[0]["plan_name"], "FSRS-7 智能复习");
    EXPECT_EQ(rows[0]["plan_type"], "fsrs7");
    EXPECT_EQ(rows[0]["user_id"], "u1");
    EXPECT_EQ(rows[0]["stages"], "[]");
    EXPECT_EQ(rows[0]["is_selected_default"], 1);
    EXPECT_EQ(rows[1]["id"], "u1_plan_sm19_default");
    EXPECT_EQ(rows[1]["plan_name"], "SM-19 智能复习");
    EXPECT_EQ(rows[1]["is_selected_default"], 0);
    // The journal shows the order of creation, SM-19 first, whereas the rows above are sorted by
    // id and start with FSRS-7.
    EXPECT_EQ(journal(),
              (std::vector<JournalRow>{{"PLAN", "u1_plan_sm19_default", "CREATE"},
                                       {"PLAN", "u1_plan_fsrs7_default", "CREATE"}}));

    // A second call finds everything in place.
    m_repo.ensureSystemPlans(u"u1"_s);
    EXPECT_EQ(count("SELECT COUNT(*) FROM plans"), 2);
    EXPECT_EQ(journal().size(), 2u);
    // An empty user id is accepted without an exception and adds no plans.
    m_repo.ensureSystemPlans(QString());
    EXPECT_EQ(count("SELECT COUNT(*) FROM plans"), 2);
}

TEST_F(ReviewRepositoryPlansTest, ExistingChoicesAndBareIdsAreKept)
{
    insertRow("plans", planRow({{"id", "mine"}, {"is_selected_default", 1}}));
    insertRow("plans", planRow({{"id", "plan_fsrs7_default"}, {"plan_type", "fsrs7"}}));
    m_repo.ensureSystemPlans(u"u1"_s);
    // The user's own flagged plan stays the default; the FSRS-7 plan takes the flag only when
    // nothing else holds it, as in the first test.
    EXPECT_EQ(PlanDao::getDefaultPlan(u"u1"_s)->id, u"mine"_s);
    // The bare id already counts as the FSRS-7 system plan, so no second one with the user prefix
    // is added.
    EXPECT_EQ(count("SELECT COUNT(*) FROM plans WHERE plan_type = 'fsrs7'"), 1);
    EXPECT_EQ(journal(), (std::vector<JournalRow>{{"PLAN", "u1_plan_sm19_default", "CREATE"}}));
}

TEST_F(ReviewRepositoryPlansTest, SoftDeletedSystemPlanIsRestoredInPlace)
{
    insertRow("plans", planRow({{"id", "u1_plan_sm19_default"}, {"plan_type", "sm19"}, {"delete_time", 5}}));
    const ReviewPlan plan = m_repo.ensureDefaultSm19Plan(u"u1"_s);
    EXPECT_EQ(plan.id, u"u1_plan_sm19_default"_s);
    // Read without a filter on delete_time, so a new row placed beside the deleted one would show
    // up as a second row.
    const platform::Rows rows = DatabaseService::rawQuery(u"SELECT delete_time, plan_name FROM plans"_s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]["delete_time"].is_null());
    EXPECT_EQ(rows[0]["plan_name"], "SM-19 智能复习");
    // The row existed before, so bringing it back is journalled as an update and not as a
    // creation.
    EXPECT_EQ(journal(), (std::vector<JournalRow>{{"PLAN", "u1_plan_sm19_default", "UPDATE"}}));
}

TEST_F(ReviewRepositoryPlansTest, OverlappingCallsBuildEachSystemPlanOnce)
{
    constexpr int callers = 4;
    std::latch start(callers);
    std::vector<std::thread> threads;
    // Atomic because several threads may raise it. Exceptions are caught inside each thread, since
    // one that escaped would end the whole test program.
    std::atomic<int> failures = 0;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            try {
                m_repo.ensureSystemPlans(u"u1"_s);
            } catch (const std::exception&) {
                ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM plans"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM plans WHERE is_selected_default = 1"), 1);
    // One creation entry for each of the two plans: the callers that came later found them in
    // place and journalled nothing.
    EXPECT_EQ(journal().size(), 2u);
}

TEST_F(ReviewRepositoryPlansTest, SavePlanJournalsCreateThenUpdateAndDefaultSwitchJournalsNothing)
{
    ReviewPlan plan;
    plan.id = u"p9"_s;
    plan.planName = u"艾宾浩斯"_s;
    plan.stages = {{1, u"day"_s}};
    m_repo.savePlan(u"u1"_s, plan);
    // Same id with a new name, so the second save changes the stored plan and does not add
    // another.
    plan.planName = u"改名"_s;
    m_repo.savePlan(u"u1"_s, plan);
    EXPECT_EQ(PlanDao::getPlanById(u"u1"_s, u"p9"_s)->planName, u"改名"_s);
    EXPECT_EQ(journal(), (std::vector<JournalRow>{{"PLAN", "p9", "CREATE"}})); // merged, still a creation

    m_repo.setDefaultPlan(u"u1"_s, u"p9"_s);
    EXPECT_TRUE(PlanDao::getPlanById(u"u1"_s, u"p9"_s)->isSelectedDefault);
    // The flag did change, as the line above shows, yet the journal still holds just the single
    // entry from saving.
    EXPECT_EQ(journal().size(), 1u);
}

} // namespace
} // namespace bw

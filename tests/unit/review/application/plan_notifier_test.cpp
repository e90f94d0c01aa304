/*
 * Checks how PlanNotifier loads a user's plans, picks the default one and copes with loads that
 * overlap. Making the notifier starts its first load, so each test prepares the user, rows and
 * gates before calling make(). Where await is used, an empty string means success.
 */
#include "app/features/review/application/plan_notifier.h"

#include <memory>

#include <gtest/gtest.h>

#include "tests/support/review/review_state_fixture.h"

namespace bw {
namespace {

using test::Json;
using namespace Qt::StringLiterals;

class PlanNotifierTest : public test::ReviewStateTest
{
protected:
    // Made after the test has set the user: the first load starts at once.
    PlanNotifier& make()
    {
        m_notifier = std::make_unique<PlanNotifier>(access(), [this] { ++m_afterLoads; });
        return *m_notifier;
    }

    static QStringList ids(const QList<ReviewPlan>& plans)
    {
        QStringList out;
        for (const ReviewPlan& p : plans)
            out << p.id.value_or(QString());
        return out;
    }

    // Declared before m_notifier, so it is destroyed after the notifier whose callback raises it.
    int m_afterLoads = 0;
    std::unique_ptr<PlanNotifier> m_notifier;
};

TEST_F(PlanNotifierTest, WithoutAUserThereAreNoPlansAndNoneAreCreated)
{
    m_userId = QString();
    PlanNotifier& notifier = make();
    EXPECT_TRUE(notifier.state().isEmpty());
    EXPECT_EQ(await([&notifier](auto done, auto failed) { notifier.loadPlans(done, failed); }), u""_s);
    EXPECT_TRUE(notifier.state().isEmpty());
    EXPECT_FALSE(notifier.defaultPlan().has_value());
    // Counted in the table itself, since an empty state alone would not show that no system plans
    // were written.
    EXPECT_EQ(count("SELECT COUNT(*) FROM plans"), 0);
    EXPECT_EQ(m_afterLoads, 0);
}

TEST_F(PlanNotifierTest, TheFirstReadLoadsTheSystemPlansAndTheDefault)
{
    PlanNotifier& notifier = make();
    ASSERT_TRUE(QTest::qWaitFor([&notifier] { return notifier.state().size() == 2; }, 30'000));
    QStringList loaded = ids(notifier.state());
    // Sorted because the order of the two system plans is not what is tested here.
    loaded.sort();
    EXPECT_EQ(loaded, (QStringList{u"u1_plan_fsrs7_default"_s, u"u1_plan_sm19_default"_s}));
    EXPECT_EQ(notifier.defaultPlan()->id, u"u1_plan_fsrs7_default"_s);
    EXPECT_EQ(m_afterLoads, 1);

    EXPECT_EQ(await([&notifier](auto done, auto failed) {
                  notifier.setDefaultPlan(u"u1_plan_sm19_default"_s, done, failed);
              }),
              u""_s);
    EXPECT_EQ(notifier.defaultPlan()->id, u"u1_plan_sm19_default"_s);
}

TEST_F(PlanNotifierTest, WithoutAFlaggedPlanTheNewestIsTheDefault)
{
    // Without the system plans, the two rows inserted here are the only ones. The create_time of
    // 2000 puts "newer" ahead of 1000, and the first in that order becomes the default.
    m_gated->ensuresSystemPlans = false;
    insertRow("plans", planRow({{"id", "older"}, {"create_time", 1000}}));
    insertRow("plans", planRow({{"id", "newer"}, {"create_time", 2000}}));
    PlanNotifier& notifier = make();
    ASSERT_TRUE(QTest::qWaitFor([&notifier] { return notifier.state().size() == 2; }, 30'000));
    EXPECT_EQ(ids(notifier.state()), (QStringList{u"newer"_s, u"older"_s}));
    EXPECT_EQ(notifier.defaultPlan()->id, u"newer"_s);
}

TEST_F(PlanNotifierTest, AnOlderLoadEndingLateDoesNotUndoANewDefault)
{
    // The gate has to be in place before make(), or the first load would run past it.
    auto gate = keep(m_gated->gateNextPlans());
    PlanNotifier& notifier = make(); // its first load waits, holding the plans as first read
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate->entered.load(); }, 30'000));

    EXPECT_EQ(await([&notifier](auto done, auto failed) {
                  notifier.setDefaultPlan(u"u1_plan_sm19_default"_s, done, failed);
              }),
              u""_s);
    ASSERT_EQ(notifier.defaultPlan()->id, u"u1_plan_sm19_default"_s);

    gate->open();
    // The second after-load call shows that the held load has ended too. Had its older plans
    // replaced the state, the default would be back at the one first read.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_afterLoads == 2; }, 30'000));
    EXPECT_EQ(notifier.defaultPlan()->id, u"u1_plan_sm19_default"_s);
}

} // namespace
} // namespace bw

/*
 * Checks how plan rows are read into ReviewPlan and which plan the queries pick for a user. Row
 * reading is tested on Json rows without storing them; the lookups and the default switch work on
 * rows inserted into the test database. Lookups by user must never cross to another user's plans.
 * Deleted plans are skipped when a default or a list is wanted, yet can still be fetched by id.
 */
#include "app/features/review/data/plan_dao.h"

#include <gtest/gtest.h>

#include "tests/support/review/review_data_fixture.h"

namespace bw {
namespace {

using test::Json;
using namespace Qt::StringLiterals;

class PlanDaoTest : public test::ReviewDataTest
{ };

TEST_F(PlanDaoTest, RowReaderRules)
{
    struct Case
    {
        const char* name;
        Json overrides;
        bool fails;
    };
    // A null or empty stages text reads as no stages, but text that is present must be a JSON
    // list. Nulls fall back to defaults, while a value of the wrong type, such as the version "2",
    // is an error and is not converted.
    const Case cases[] = {
        {"null stages", {{"stages", nullptr}}, false},
        {"empty stages", {{"stages", ""}}, false},
        {"stages list", {{"stages", R"([{"value":1,"unit":"day"},{"value":2,"unit":"week"}])"}}, false},
        {"null type, flag, target, version",
         {{"plan_type", nullptr}, {"target_r", nullptr}, {"version", nullptr}},
         false},
        {"flag 2 is not set", {{"is_selected_default", 2}}, false},
        {"stages not a list", {{"stages", R"({"value":1})"}}, true},
        {"stages not json", {{"stages", "[1"}}, true},
        {"text version", {{"version", "2"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json row = planRow(c.overrides);
        if (c.fails) {
            // Bad rows end here, since there is no plan to inspect after the throw.
            EXPECT_THROW((void)PlanDao::planFromRow(row), platform::JsonReadError);
            continue;
        }
        const ReviewPlan plan = PlanDao::planFromRow(row);
        EXPECT_FALSE(plan.userId.has_value());
        EXPECT_FALSE(plan.isSelectedDefault);
        // Just one case nulls the type, and it nulls target and version as well, so the three
        // defaults can be checked together.
        if (row["plan_type"].is_null()) {
            EXPECT_EQ(plan.planType, QStringLiteral("ebbinghaus"));
            EXPECT_DOUBLE_EQ(plan.targetR, 0.9);
            EXPECT_EQ(plan.version, 1);
        }
        // The name becomes a std::string because comparing two const char pointers would compare
        // addresses, not text.
        if (std::string(c.name) == "stages list")
            EXPECT_EQ(plan.stages, (QList<PlanStages>{{1, QStringLiteral("day")}, {2, QStringLiteral("week")}}));
        else
            EXPECT_TRUE(plan.stages.isEmpty());
    }
    // Stored rows fail the same way: the stages column is NOT NULL, a name is required.
    EXPECT_THROW((void)PlanDao::planFromRow(planRow({{"plan_name", nullptr}})), platform::JsonReadError);
    EXPECT_TRUE(PlanDao::planFromRow(planRow({{"is_selected_default", 1}})).isSelectedDefault);
}

TEST_F(PlanDaoTest, DefaultPlanIsTheOlderFlaggedOneElseTheOldestLive)
{
    // This row is flagged and older than the user's other plans, so it would win by either rule if
    // deleted rows were not left out.
    insertRow("plans",
              planRow({{"id", "deleted"}, {"create_time", 10}, {"is_selected_default", 1}, {"delete_time", 99}}));
    insertRow("plans", planRow({{"id", "old"}, {"create_time", 20}}));
    insertRow("plans", planRow({{"id", "new"}, {"create_time", 30}}));
    // Create time 1 makes this the oldest row of them all; it must still not be chosen for u1.
    insertRow("plans", planRow({{"id", "other"}, {"user_id", "u2"}, {"create_time", 1}}));
    // No live plan of u1 is flagged yet, so age decides: 20 comes before 30.
    EXPECT_EQ(PlanDao::getDefaultPlan(u"u1"_s)->id, QStringLiteral("old"));

    // With both flagged, the tie again goes to the earlier create time.
    DatabaseService::update(QStringLiteral("plans"), {{"is_selected_default", 1}},
                            QStringLiteral("id IN ('old', 'new')"));
    EXPECT_EQ(PlanDao::getDefaultPlan(u"u1"_s)->id, QStringLiteral("old"));

    QStringList live;
    for (const ReviewPlan& p : PlanDao::getAllPlans(u"u1"_s))
        live.append(*p.id);
    // The list runs from newest to oldest, the reverse of the order used to pick a default, and
    // omits the deleted plan.
    EXPECT_EQ(live, (QStringList{QStringLiteral("new"), QStringLiteral("old")}));
    EXPECT_EQ(PlanDao::getPlanById(u"u1"_s, u"deleted"_s)->deleteTime, 99);
    EXPECT_FALSE(PlanDao::getPlanById(u"u1"_s, u"other"_s));
    EXPECT_FALSE(PlanDao::getDefaultPlan(u"nobody"_s));
}

TEST_F(PlanDaoTest, SystemPlansAreFoundUnderTheBareAndThePrefixedId)
{
    insertRow("plans", planRow({{"id", "plan_sm19_default"}, {"plan_type", "sm19"}}));
    insertRow("plans", planRow({{"id", "u1_plan_fsrs7_default"}, {"plan_type", "fsrs7"}}));
    // u2 has its own SM-19 plan only in deleted form. The live bare id above belongs to u1, so u2
    // must get nothing rather than that row.
    insertRow("plans",
              planRow({{"id", "u2_plan_sm19_default"}, {"user_id", "u2"}, {"plan_type", "sm19"}, {"delete_time", 5}}));
    EXPECT_EQ(PlanDao::getDefaultSm19Plan(u"u1"_s)->id, QStringLiteral("plan_sm19_default"));
    EXPECT_EQ(PlanDao::getDefaultFsrs7Plan(u"u1"_s)->id, QStringLiteral("u1_plan_fsrs7_default"));
    EXPECT_FALSE(PlanDao::getDefaultSm19Plan(u"u2"_s)); // deleted
    EXPECT_FALSE(PlanDao::getDefaultFsrs7Plan(u"u2"_s));
}

TEST_F(PlanDaoTest, SetDefaultPlanMovesTheFlagWithOneTimeAndKeepsVersions)
{
    insertRow("plans", planRow({{"id", "a"}, {"is_selected_default", 1}, {"version", 4}}));
    insertRow("plans", planRow({{"id", "gone"}, {"is_selected_default", 1}, {"delete_time", 5}}));
    insertRow("plans", planRow({{"id", "b"}, {"version", 7}}));
    insertRow("plans", planRow({{"id", "x"}, {"user_id", "u2"}, {"is_selected_default", 1}}));
    // Taken before the call as a lower bound, because the update time comes from the real clock.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    PlanDao::setDefaultPlan(u"u1"_s, u"b"_s);

    // Raw SQL without a filter, so the deleted plan and the other user's plan show up too. Sorted
    // by id the rows are a, b, gone, x.
    const platform::Rows rows = DatabaseService::rawQuery(
        QStringLiteral("SELECT id, is_selected_default, version, update_time FROM plans ORDER BY id"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["is_selected_default"], 0); // a
    EXPECT_EQ(rows[0]["version"], 4);
    EXPECT_EQ(rows[1]["is_selected_default"], 1); // b
    EXPECT_EQ(rows[1]["version"], 7);
    EXPECT_EQ(rows[2]["is_selected_default"], 0); // gone: cleared too
    EXPECT_EQ(rows[3]["is_selected_default"], 1); // another user's flag stays
    EXPECT_GE(rows[1]["update_time"].get<qint64>(), before);
    // Equal times on the plans that lost the flag and the one that gained it show that a single
    // timestamp serves the whole switch.
    EXPECT_EQ(rows[0]["update_time"], rows[1]["update_time"]);
    EXPECT_EQ(rows[2]["update_time"], rows[1]["update_time"]);
    // Moving the flag leaves nothing in the sync journal, which fits the unchanged versions 4 and
    // 7.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_items"), 0);
}

} // namespace
} // namespace bw

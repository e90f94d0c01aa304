/*
 * Checks how a review plan and its stages pass between JSON and memory. Tables feed JSON text to
 * the reader and then look at one key of the written result, so fallback keys, defaults and
 * conversions are covered by the round trip. Other tests build plans by hand and compare the two
 * written forms: the row form with snake_case keys and the server form with camelCase ones. The
 * rest covers system-plan detection and the equality, hashing and text of stages.
 */
#include "app/features/review/domain/review_plan.h"

#include <QSet>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/qt_printers.h"
#include "tests/support/read_table.h"

using namespace Qt::StringLiterals;
using bw::PlanStages;
using bw::ReviewPlan;
using bw::platform::Json;

TEST(ReviewPlan, ReaderTable)
{
    // Absent times come out as the writer's `now`, here 42.
    const ReadCase cases[] = {
        {R"({"stages":"[]"})", "stages", R"("[]")"},
        {R"({})", "stages", R"("[]")"},
        {R"({"stages":5})", "stages", R"("[]")"},
        {R"({"stages":[{"value":1,"unit":"day"},{"unit":"week","value":2}]})", "stages",
         R"("[{\"value\":1,\"unit\":\"day\"},{\"value\":2,\"unit\":\"week\"}]")"},
        {R"({"stages":"[{\"value\":3}]"})", "stages", R"("[{\"value\":3,\"unit\":\"\"}]")"},
        {R"({"stages":[{"unit":"hour"}]})", "stages", R"("[{\"value\":0,\"unit\":\"hour\"}]")"},
        {R"({"stages":"x"})", "stages", "!"},
        {R"({"stages":"{}"})", "stages", "!"},
        {R"({"stages":[1]})", "stages", "!"},
        {R"({"stages":[{"value":1.5}]})", "stages", "!"},
        {R"({"stages":[{"unit":1}]})", "stages", "!"},
        {R"({})", "planType", R"("ebbinghaus")"},
        {R"({"planType":"sm19"})", "planType", R"("sm19")"},
        {R"({"plan_type":3})", "planType", "!"},
        {R"({})", "planName", R"("")"},
        {R"({"plan_name":"a","planName":"b"})", "planName", R"("a")"},
        {R"({"planName":1})", "planName", "!"},
        {R"({})", "targetR", "0.9"},
        {R"({"targetR":1})", "targetR", "1.0"},
        {R"({"target_r":0.85,"targetR":0.7})", "targetR", "0.85"},
        {R"({"target_r":"0.9"})", "targetR", "!"},
        {R"({"version":1.0})", "version", "!"},
        {R"({"userId":9})", "userId", R"("9")"},
        // times: both keys, row key first
        {R"({"createTime":1718000000000})", "createTime", "1718000000000"},
        {R"({"create_time":7,"createTime":8})", "createTime", "7"},
        {R"({})", "createTime", "42"},
        {R"({})", "deleteTime", "null"},
        {R"({"deleteTime":"2024-06-10T04:00:00Z"})", "deleteTime", "1717992000000"},
        {R"({"update_time":"x"})", "updateTime", "!"},
    };
    // A missing deletion is not filled in as the other times are, so deleteTime stays null. The
    // "!" rows hold values of the wrong shape, such as 1.5 for a stage's value or an object where
    // the list belongs.
    checkReadTable<ReviewPlan>(cases, [](const ReviewPlan& c) { return c.toServerJson(42); });
}

TEST(ReviewPlan, DefaultFlagTakesTheFirstPresentKey)
{
    struct Case
    {
        const char* input;
        bool expected;
    };
    // A key holding 0 counts as present and ends the search, so the true under isDefault is not
    // reached; null counts as absent and lets isDefault decide. 1.0 works like 1, but the text "1"
    // gives false.
    const Case cases[] = {
        {R"({"is_selected_default":1})", true},
        {R"({"isDefault":true})", true},
        {R"({"is_selected_default":0,"isDefault":true})", false},
        {R"({"is_selected_default":null,"isDefault":true})", true},
        {R"({"is_selected_default":"1"})", false},
        {R"({"is_selected_default":1.0})", true},
        {R"({})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(ReviewPlan::fromJson(Json::parse(c.input)).isSelectedDefault, c.expected);
    }
}

TEST(ReviewPlan, WritersFillTimesAndOnlyTheRowCarriesTheFlag)
{
    ReviewPlan plan;
    plan.id = u"p1"_s;
    plan.userId = u"u1"_s;
    plan.planName = u"艾宾浩斯复习计划"_s;
    plan.stages = {{1, u"day"_s}};
    plan.isSelectedDefault = true;
    // The whole text is compared, so key order matters too. Stages are written as a string that
    // itself holds JSON, hence the escaped quotes.
    EXPECT_EQ(
        bw::platform::dumpJson(plan.toJson(1718000000000)),
        uR"({"id":"p1","user_id":"u1","plan_name":"艾宾浩斯复习计划","stages":"[{\"value\":1,\"unit\":\"day\"}]","plan_type":"ebbinghaus","is_selected_default":1,"target_r":0.9,"version":1,"create_time":1718000000000,"update_time":1718000000000,"delete_time":null})"_s);
    EXPECT_EQ(
        bw::platform::dumpJson(plan.toServerJson(1718000000000)),
        uR"({"id":"p1","userId":"u1","planName":"艾宾浩斯复习计划","stages":"[{\"value\":1,\"unit\":\"day\"}]","planType":"ebbinghaus","targetR":0.9,"version":1,"createTime":1718000000000,"updateTime":1718000000000,"deleteTime":null})"_s);
    plan.isSelectedDefault = false;
    // Json(0) does not equal a JSON false, so this also pins the flag's type as a number.
    EXPECT_EQ(plan.toJson(1)["is_selected_default"], Json(0));
}

TEST(ReviewPlan, SystemPlanIsByType)
{
    ReviewPlan plan;
    // A fresh plan has the type "ebbinghaus", which does not count as a system plan.
    EXPECT_FALSE(plan.isSystemPlan());
    plan.planType = u"sm19"_s;
    EXPECT_TRUE(plan.isSystemPlan());
    plan.planType = u"fsrs7"_s;
    EXPECT_TRUE(plan.isSystemPlan());
}

TEST(PlanStages, EqualityHashAndText)
{
    const PlanStages day{1, u"day"_s};
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(day, (PlanStages{1, u"day"_s}));
    // Units are not converted: 24 hours last as long as 1 day but are a different stage.
    EXPECT_NE(day, (PlanStages{24, u"hour"_s}));
    EXPECT_EQ(qHash(day), qHash(PlanStages{1, u"day"_s}));
    EXPECT_EQ(QSet<PlanStages>({day, day, PlanStages{24, u"hour"_s}}).size(), 2);
    EXPECT_EQ(day.toString(), u"PlanStages(value: 1, unit: day)"_s);
    EXPECT_EQ(day.toJson().dump(), R"({"value":1,"unit":"day"})");
}

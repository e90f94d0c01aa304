/*
 * Follows a user's FSRS-7 weights from scheduler_config rows through decoding, validation and
 * scope choice to the answer of a shared, caching resolver. The plain tests check JSON shapes and
 * weight parsing on values alone, while the fixture tests write rows and then resolve. Once a user
 * has been resolved, later changes to the rows stay unseen until the cache is invalidated, so the
 * order of insert, invalidate and resolve matters throughout.
 */
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "app/core/database/database_service.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/algorithm/data/fsrs7_param_dao.h"
#include "tests/support/algorithm/fsrs7_database_test.h"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

std::vector<double> defaults()
{
    return {fsrs7DefaultWeights.begin(), fsrs7DefaultWeights.end()};
}

// A different factor for each row makes its weights recognisable, so a test can tell which row
// answered.
std::vector<double> scaled(double factor)
{
    auto w = defaults();
    for (double& x : w)
        x *= factor;
    return w;
}

// The list must not be longer than the array, since std::copy does not check its destination; a
// shorter list leaves zeros at the end.
Fsrs7Weights arrayOf(const std::vector<double>& v)
{
    Fsrs7Weights a{};
    std::copy(v.begin(), v.end(), a.begin());
    return a;
}

// The result is a JSON string holding the text of the list, not a JSON array, because the weights
// column stores text.
Json weightsText(const std::vector<double>& w)
{
    Json list = Json::array();
    for (double x : w)
        list.push_back(x);
    return list.dump();
}

class Fsrs7ParamProfileTest : public test::Fsrs7DatabaseTest
{
protected:
    // Weights and review count are taken as Json so that a test can also store values of the wrong
    // kind, which a typed parameter would not let through.
    static void insertRow(const char* id, const char* scopeType, const char* scopeId, const Json& weights,
                          const Json& reviewCount = 0)
    {
        DatabaseService::insert(u"scheduler_config"_s,
                                Json{{"id", id},
                                     {"user_id", "u1"},
                                     {"config_type", "FSRS7_WEIGHTS"},
                                     {"scope_type", scopeType},
                                     {"scope_id", scopeId},
                                     {"weights", weights},
                                     {"review_count", reviewCount},
                                     {"converged", 1},
                                     {"trainer_version", "fsrs_rs_v1"},
                                     {"version", 1},
                                     {"create_time", 1000},
                                     {"update_time", 1000}});
    }

    static Fsrs7Weights resolve(const char* scope)
    {
        return Fsrs7ParamResolver::instance().resolveWeights(u"u1"_s, QString::fromUtf8(scope));
    }
};

TEST(Fsrs7ParamProfile, RowAndServiceShapes)
{
    Fsrs7ParamProfile p;
    p.id = Fsrs7ParamProfile::globalIdFor(u"u1"_s);
    p.userId = u"u1"_s;
    p.weights = {0.5, 1.0};
    p.reviewCount = 250;
    p.converged = true;
    p.trainerVersion = u"fsrs_rs_v1"_s;
    p.createTime = 1700000000000;
    p.updateTime = 1700000000000;

    // The row shape has snake_case keys and stores converged as 1; the server shape below has
    // camelCase keys and a real boolean. In both, the weights stay text and an unset deletion time
    // is written as null. Comparing dumped text also pins the order of the keys.
    EXPECT_EQ(p.toJson(p.weightsJson()).dump(),
              R"({"id":"u1_fsrs7_global","user_id":"u1","config_type":"FSRS7_WEIGHTS","scope_type":"GLOBAL",)"
              R"("scope_id":"","weights":"[0.5,1.0]","review_count":250,"converged":1,"trainer_version":"fsrs_rs_v1",)"
              R"("version":1,"create_time":1700000000000,"update_time":1700000000000,"delete_time":null})");
    EXPECT_EQ(p.toServerJson(p.weightsJson()).dump(),
              R"({"id":"u1_fsrs7_global","userId":"u1","configType":"FSRS7_WEIGHTS","scopeType":"GLOBAL",)"
              R"("scopeId":"","weights":"[0.5,1.0]","reviewCount":250,"converged":true,"trainerVersion":"fsrs_rs_v1",)"
              R"("version":1,"createTime":1700000000000,"updateTime":1700000000000,"deleteTime":null})");
    // Only the number of weights is printed, not their values.
    EXPECT_EQ(
        p.toString(),
        u"Fsrs7ParamProfile(id: u1_fsrs7_global, scope: GLOBAL/, weights: 2项, reviewCount: 250, converged: true, trainer: fsrs_rs_v1)"_s);
}

TEST(Fsrs7ParamProfile, TolerantReader)
{
    struct Case
    {
        Json map;
        bool converged;
    };
    // Both true and the number 1 count as converged, because rows and server data differ here. The
    // text "1" does not.
    const Case cases[] = {
        {Json{{"converged", true}}, true}, {Json{{"converged", 1}}, true},    {Json{{"converged", 0}}, false},
        {Json::object(), false},           {Json{{"converged", "1"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map.dump());
        EXPECT_EQ(Fsrs7ParamProfile::fromJson(c.map).converged, c.converged);
    }

    // Missing fields fall back to a global version 1 profile, but the id stays unset rather than
    // becoming an empty string.
    const auto empty = Fsrs7ParamProfile::fromJson(Json::object());
    EXPECT_FALSE(empty.id.has_value());
    EXPECT_EQ(empty.configType, u"FSRS7_WEIGHTS"_s);
    EXPECT_EQ(empty.scopeType, u"GLOBAL"_s);
    EXPECT_EQ(empty.version, 1);
    EXPECT_TRUE(empty.weights.empty());

    // The camelCase keys are read as well, and values are converted where possible: the id 7
    // becomes "7", 12.9 is cut to 12 and an ISO date text becomes a time. The unreadable deletion
    // time "x" is left unset instead of failing the whole read.
    const auto camel = Fsrs7ParamProfile::fromJson(Json{{"id", 7},
                                                        {"userId", "u2"},
                                                        {"scopeType", "NOTE"},
                                                        {"scopeId", "n1"},
                                                        {"weights", {1, 2.5}},
                                                        {"reviewCount", 12.9},
                                                        {"createTime", 5},
                                                        {"updateTime", "2024-01-02T03:04:05"},
                                                        {"deleteTime", "x"}});
    EXPECT_EQ(camel.id, u"7"_s);
    EXPECT_EQ(camel.userId, u"u2"_s);
    EXPECT_EQ(camel.scopeId, u"n1"_s);
    EXPECT_EQ(camel.weights, (std::vector<double>{1, 2.5}));
    EXPECT_EQ(camel.reviewCount, 12);
    EXPECT_EQ(camel.createTime, 5);
    EXPECT_TRUE(camel.updateTime.has_value());
    EXPECT_FALSE(camel.deleteTime.has_value());
    // A list with a non-number reads as no weights at all, not as shifted ones.
    EXPECT_TRUE(Fsrs7ParamProfile::fromJson(Json{{"weights", {1, "x", 3}}}).weights.empty());
    // The reader accepts only a real list. Turning the text of the column into one is the work of
    // decodeWeights.
    EXPECT_TRUE(Fsrs7ParamProfile::fromJson(Json{{"weights", "[1,2]"}}).weights.empty());
}

TEST(Fsrs7ParamDao, DecodeWeights)
{
    struct Case
    {
        Json value;
        std::vector<double> expected;
    };
    // Lists pass through and text is parsed first. Bad input gives an empty list rather than an
    // exception, and one element of the wrong kind discards the whole list. A stored "[]" gives
    // the same result, so callers cannot tell it from a malformed value.
    const Case cases[] = {
        {Json{1, 2.5}, {1, 2.5}}, {Json("[0.5, 3]"), {0.5, 3}}, {Json(""), {}}, {Json("{}"), {}},
        {Json("abc"), {}},        {Json("[1, \"x\"]"), {}},     {Json(5), {}},  {Json(nullptr), {}},
        {Json("[]"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(Fsrs7ParamDao::decodeWeights(c.value), c.expected);
    }
}

TEST(FsrsWeights, Validity)
{
    EXPECT_TRUE(fsrs7IsValidWeights(defaults()));
    auto shortList = defaults();
    // One weight too few is enough to be refused, so a list from a model with another number of
    // weights cannot be used by mistake.
    shortList.pop_back();
    EXPECT_FALSE(fsrs7IsValidWeights(shortList));
    // NaN needs its own case because every ordered comparison with it is false, so a check written
    // as "reject if below the limit" would let it pass.
    for (double bad : {-0.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        auto w = defaults();
        w[10] = bad;
        EXPECT_FALSE(fsrs7IsValidWeights(w)) << bad;
    }
}

TEST_F(Fsrs7ParamProfileTest, UserWithoutProfilesGetsDefaultsAndIsCached)
{
    // The counter lives in the shared resolver and may already be above zero, so only the
    // difference is compared.
    const auto before = Fsrs7ParamResolver::instance().loadCount();
    EXPECT_EQ(resolve("n1"), fsrs7DefaultWeights);
    EXPECT_EQ(resolve("n2"), fsrs7DefaultWeights);
    // Two scopes cost one load: the cache is kept per user, and finding no profiles is remembered
    // too.
    EXPECT_EQ(Fsrs7ParamResolver::instance().loadCount(), before + 1);
}

TEST_F(Fsrs7ParamProfileTest, ScopedBeatsGlobalAndInvalidProfilesAreIgnored)
{
    auto thirtyThree = scaled(2);
    // One weight short of the full count, so validation refuses the profile.
    thirtyThree.pop_back();
    auto negative = scaled(3);
    negative[5] = -1;
    insertRow("u1_fsrs7_global", "GLOBAL", "", weightsText(scaled(1.1)));
    insertRow("s1", "NOTE", "n1", weightsText(scaled(1.2)));
    insertRow("s2", "NOTE", "n2", weightsText(thirtyThree));
    insertRow("s3", "NOTE", "n3", weightsText(negative));
    insertRow("s4", "NOTE", "n4", weightsText(scaled(1.3)), "not a count"); // unreadable row

    EXPECT_EQ(resolve("n1"), arrayOf(scaled(1.2)));
    // A scoped profile with unusable weights falls back to the global profile, not straight to the
    // defaults.
    EXPECT_EQ(resolve("n2"), arrayOf(scaled(1.1)));
    EXPECT_EQ(resolve("n3"), arrayOf(scaled(1.1)));
    // The weights of n4 are valid by themselves, but its review_count cannot be read, so the whole
    // row is passed over.
    EXPECT_EQ(resolve("n4"), arrayOf(scaled(1.1)));
    EXPECT_EQ(resolve("other"), arrayOf(scaled(1.1)));
    // Five rows were stored and only the unreadable one is missing. The short and the negative
    // profile are still listed, because weights are judged when resolving and not when reading
    // rows.
    EXPECT_EQ(Fsrs7ParamDao::getAllByUser(u"u1"_s).size(), 4);
}

TEST_F(Fsrs7ParamProfileTest, UnusableGlobalWeightColumnsGiveTheDefaults)
{
    // The last text decodes well but holds only three weights, so it fails at validation; the
    // others already give no weights when decoded.
    for (const char* column : {"", "{}", "not json", "[1,2,3]"}) {
        SCOPED_TRACE(column);
        DatabaseService::deleteRows(u"scheduler_config"_s);
        // Without this, later passes would be answered from the cache of the first one and would
        // succeed without reading their own row.
        Fsrs7ParamResolver::instance().invalidate(u"u1"_s);
        insertRow("u1_fsrs7_global", "GLOBAL", "", column);
        EXPECT_EQ(resolve(""), fsrs7DefaultWeights);
    }
}

TEST_F(Fsrs7ParamProfileTest, SoftDeleteHidesAndUpsertRevives)
{
    insertRow("u1_fsrs7_global", "GLOBAL", "", weightsText(scaled(1.1)));
    insertRow("s1", "NOTE", "n1", weightsText(scaled(1.2)));
    EXPECT_EQ(Fsrs7ParamDao::findIdsByUserAndType(u"u1"_s), (QStringList{u"u1_fsrs7_global"_s, u"s1"_s}));
    EXPECT_TRUE(Fsrs7ParamDao::findIdsByUserAndType(u"u2"_s).isEmpty());

    Fsrs7ParamDao::softDeleteByIds(u"u1"_s, {}, 5000); // no statement, no change
    EXPECT_EQ(Fsrs7ParamDao::getAllByUser(u"u1"_s).size(), 2);
    Fsrs7ParamDao::softDeleteByIds(u"u2"_s, {u"s1"_s}, 5000); // another user's id list changes nothing here
    EXPECT_EQ(Fsrs7ParamDao::getAllByUser(u"u1"_s).size(), 2);
    Fsrs7ParamDao::softDeleteByIds(u"u1"_s, {u"u1_fsrs7_global"_s, u"s1"_s}, 5000);
    EXPECT_TRUE(Fsrs7ParamDao::getAllByUser(u"u1"_s).isEmpty());
    const auto rows = DatabaseService::rawQuery(u"SELECT delete_time, update_time FROM scheduler_config"_s);
    ASSERT_EQ(rows.size(), 2u);
    // A soft delete stamps update_time together with delete_time and leaves the row in the table.
    EXPECT_EQ(rows[0]["delete_time"], 5000);
    EXPECT_EQ(rows[0]["update_time"], 5000);

    Fsrs7ParamProfile p;
    p.id = u"u1_fsrs7_global"_s;
    p.userId = u"u1"_s;
    p.weights = scaled(1.4);
    p.reviewCount = 300;
    p.converged = true;
    p.createTime = 6000;
    p.updateTime = 6000;
    // The profile reuses the id of the deleted global row, so the upsert overwrites that row and
    // clears its deletion time. The row s1 stays deleted, which is why exactly one profile is live
    // afterwards.
    DatabaseService::transaction([&](platform::Transaction& txn) { Fsrs7ParamDao::upsertInTxn(txn, p); });
    const auto live = Fsrs7ParamDao::getAllByUser(u"u1"_s);
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live[0], p);
}

TEST_F(Fsrs7ParamProfileTest, InvalidateReadsAgain)
{
    EXPECT_EQ(resolve(""), fsrs7DefaultWeights);
    // The row is written directly to the table, which does not notify the resolver.
    insertRow("u1_fsrs7_global", "GLOBAL", "", weightsText(scaled(1.1)));
    EXPECT_EQ(resolve(""), fsrs7DefaultWeights); // still cached
    Fsrs7ParamResolver::instance().invalidate(u"u1"_s);
    EXPECT_EQ(resolve(""), arrayOf(scaled(1.1)));
    DatabaseService::deleteRows(u"scheduler_config"_s);
    Fsrs7ParamResolver::instance().invalidateAll();
    EXPECT_EQ(resolve(""), fsrs7DefaultWeights);
}

TEST_F(Fsrs7ParamProfileTest, WorkerThreadsResolveWhileProfilesChange)
{
    insertRow("u1_fsrs7_global", "GLOBAL", "", weightsText(scaled(1.1)));
    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    // Four readers resolve 200 times each while this thread drops the cache 50 times. The stored
    // row never changes, so every answer must be the 1.1 weights; a reader that got the defaults
    // would have seen a cache emptied or only partly loaded.
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const auto w = resolve("n1");
                if (w != arrayOf(scaled(1.1)))
                    wrong = true;
            }
        });
    }
    for (int i = 0; i < 50; ++i)
        Fsrs7ParamResolver::instance().invalidate(u"u1"_s);
    // The threads must be joined before the flag is judged, and before the locals they captured by
    // reference go out of scope.
    for (auto& r : readers)
        r.join();
    EXPECT_FALSE(wrong);
    // Whatever the interleaving, a settled cache holds the stored weights.
    Fsrs7ParamResolver::instance().invalidate(u"u1"_s);
    EXPECT_EQ(resolve("n1"), arrayOf(scaled(1.1)));
}

} // namespace
} // namespace bw

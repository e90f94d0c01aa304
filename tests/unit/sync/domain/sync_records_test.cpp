/*
 * Pins down how the sync messages are read and written. Reading accepts camel and snake key names,
 * passes over a null in favour of the other spelling and fills in defaults, but some values of the
 * wrong type make the whole response throw, while a bad entry in the item list costs only that
 * entry. Writing puts out a fixed set of keys in a fixed order, unset values included, so the
 * tests compare key lists and dumped text.
 */
#include "app/features/sync/domain/sync_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using bw::SyncConflict;
using bw::SyncResponse;
using bw::platform::Json;

TEST(SyncResponse, ReadsDefaultsAndKeyPrecedence)
{
    struct Row
    {
        const char* name;
        Json payload;
        bool success;
        std::optional<QString> token;
        qint64 progress;
    };
    // Code 200 is enough for success, which stays false when neither key is present. In the third
    // row both token spellings hold a value: camel wins, and the number 123 becomes text.
    const std::vector<Row> rows = {
        {"neither success nor code", Json::object(), false, std::nullopt, 100},
        {"code 200 without success", {{"code", 200}}, true, std::nullopt, 100},
        {"numeric token", {{"syncToken", 123}, {"sync_token", "x"}}, false, u"123"_s, 100},
        {"snake token when camel is null",
         {{"syncToken", nullptr}, {"sync_token", "s"}, {"progress", 5}},
         false,
         u"s"_s,
         5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SyncResponse r = SyncResponse::fromJson(row.payload);
        EXPECT_EQ(r.success, row.success);
        EXPECT_EQ(r.syncToken, row.token);
        EXPECT_EQ(r.progress, row.progress);
        EXPECT_EQ(r.syncTime, 0);
    }
    // Defaults stand in for absent values, not for values of the wrong type.
    EXPECT_THROW((void)SyncResponse::fromJson({{"timestamp", 5}}), bw::platform::JsonReadError);
    EXPECT_THROW((void)SyncResponse::fromJson({{"needFullSync", "yes"}}), bw::platform::JsonReadError);
}

TEST(SyncResponse, AnUnreadableItemIsSkippedAndTheRestKept)
{
    // Two of the three entries fail in different ways, one through a text version and one by not
    // being an object. c1 is kept although it has no version.
    const Json payload = {
        {"code", 200},
        {"items",
         Json::array({Json{{"entityType", "FOLDER"}, {"entityId", "f1"}, {"version", "bad"}},
                      Json{{"entityType", "CARD"}, {"entityId", "c1"}, {"operation", "UPDATE"}}, Json(7)})}};
    const SyncResponse r = SyncResponse::fromJson(payload);
    ASSERT_EQ(r.items.size(), 1);
    EXPECT_EQ(r.items[0].entityId, u"c1"_s);
}

TEST(SyncResponse, WritesTheKeysInOrderAndConflictsReadSnakeFirstButUseLocalCamelFirst)
{
    // The two update times differ to show which spelling wins: 2 is the snake one. The camel
    // useLocal is null, so the snake false is taken.
    const Json conflict = {
        {"type", "TASK"},           {"id", 42},           {"localUpdateTime", 1}, {"local_update_time", 2},
        {"remoteData", {{"a", 1}}}, {"use_local", false}, {"useLocal", nullptr}};
    const SyncConflict c = SyncConflict::fromJson(conflict);
    EXPECT_EQ(c.id, u"42"_s);
    EXPECT_EQ(c.localUpdateTime, 2);
    EXPECT_FALSE(c.useLocal);
    EXPECT_EQ(c.remoteData, Json({{"a", 1}}));
    EXPECT_TRUE(SyncConflict::fromJson(Json::object()).useLocal);

    SyncResponse r;
    r.conflicts.append(c);
    std::vector<std::string> keys;
    const Json written = r.toJson();
    for (const auto& [k, v] : written.items())
        keys.push_back(k);
    // Only the conflicts were filled in, yet all twelve keys are written.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"code", "timestamp", "success", "message", "syncToken", "syncTime", "items",
                                        "conflicts", "progress", "results", "needFullSync", "hasConflict"}));
    EXPECT_EQ(SyncResponse::fromJson(r.toJson()).conflicts[0].type, u"TASK"_s);
}

TEST(SyncRequest, WritesItsFourKeysInOrder)
{
    // The missing token is written as null and the empty list as [], so no key is ever left out
    // here.
    const bw::SyncRequest request({}, 7, std::nullopt, 9);
    EXPECT_EQ(request.toJson().dump(), R"({"syncToken":null,"lastSyncTime":7,"items":[],"clientTime":9})");
}

/*
 * Feeds small JSON objects to mapKeys and checks which members survive under which column name.
 */
#include "app/features/sync/apply/applier_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using bw::platform::Json;
namespace rows = bw::applier_rows;

TEST(ApplierRows, KeysMapToColumnsInEitherCase)
{
    const rows::Columns columns{"id", "user_id", "delta_t", "next_review_time"};
    struct Case
    {
        const char* name;
        const char* data;
        const char* row;
    };
    // The two twin cases hold the same members and differ only in their order, so Json has to keep
    // the order of the text. Names that match neither form exactly, such as userID, are dropped.
    const Case cases[] = {
        {"both forms", R"({"id":"a","userId":"u","delta_t":1.5,"nextReviewTime":9})",
         R"({"id":"a","user_id":"u","delta_t":1.5,"next_review_time":9})"},
        {"later twin wins", R"({"userId":"a","user_id":"b"})", R"({"user_id":"b"})"},
        {"later twin wins, other order", R"({"user_id":"b","userId":"a"})", R"({"user_id":"a"})"},
        {"no column", R"({"grade":3,"userID":"x","UserId":"y","user_Id":"z","deltaT_":1})", R"({})"},
        {"not an object", R"([1,2])", R"({})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json row = rows::mapKeys(Json::parse(c.data), columns);
        EXPECT_EQ(row, Json::parse(c.row)) << row.dump();
    }
}

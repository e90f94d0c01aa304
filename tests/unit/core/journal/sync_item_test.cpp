/*
 * Checks how a SyncItem is read from JSON, written back as JSON and asked for its parsed data. The
 * reader table sends each input through fromJson and toJson and compares the resulting text, so
 * defaults, key names and key order are all pinned at once. The second table sets the data text
 * directly and looks at what parsedData makes of it.
 */
#include "app/core/journal/sync_item.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::SyncItem;
using bw::platform::Json;

TEST(SyncItem, ReaderTable)
{
    struct Case
    {
        const char* input;
        const char* expected;
    }; // expected: toJson() text, or "!" = read fails
    // A snake_case key wins over its camelCase twin, but a null one counts as absent and lets the
    // twin through. Numeric ids turn into text, so 12 becomes "12", whereas a number as entity
    // type is refused. A version must be an integer: "2" and 2.0 both fail. An object under data
    // reads as null instead of failing.
    const Case cases[] = {
        {R"({})", R"({"id":null,"entityType":"","entityId":"","version":0,"updateTime":0,"operation":"","data":null})"},
        {R"({"id":5,"entity_type":"TASK","entityType":"CARD","entity_id":"a","entityId":"b","version":2,"update_time":7,"updateTime":8,"operation":"UPDATE","data":"{}"})",
         R"({"id":"5","entityType":"TASK","entityId":"a","version":2,"updateTime":7,"operation":"UPDATE","data":"{}"})"},
        {R"({"entityType":"PLAN","entityId":12,"updateTime":9})",
         R"({"id":null,"entityType":"PLAN","entityId":"12","version":0,"updateTime":9,"operation":"","data":null})"},
        {R"({"entity_type":null,"entityType":"FOLDER"})",
         R"({"id":null,"entityType":"FOLDER","entityId":"","version":0,"updateTime":0,"operation":"","data":null})"},
        {R"({"data":{"id":"x"}})",
         R"({"id":null,"entityType":"","entityId":"","version":0,"updateTime":0,"operation":"","data":null})"},
        {R"({"entity_type":1})", "!"},
        {R"({"version":"2"})", "!"},
        {R"({"version":2.0})", "!"},
        {R"({"updateTime":"now"})", "!"},
        {R"({"operation":true})", "!"},
        {R"([])", "!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Parsed outside the expectation, so a typo in the table cannot pass for the JsonReadError
        // that a refused item must throw.
        const Json input = Json::parse(c.input);
        if (std::string_view(c.expected) == "!")
            EXPECT_THROW((void)SyncItem::fromJson(input), bw::platform::JsonReadError);
        else
            EXPECT_EQ(SyncItem::fromJson(input).toJson().dump(), c.expected);
    }
}

TEST(SyncItem, ParsedDataOnlyForTheTextOfAnObject)
{
    struct Case
    {
        std::optional<QString> data;
        const char* expected;
    }; // "" = none
    // The quoted "{}" is valid JSON but a string, not an object, so it gives nothing. The last
    // case also shows that keys keep their written order, since sorting would put folderName
    // before id.
    const Case cases[] = {
        {std::nullopt, ""}, {u""_s, ""},
        {u"[1]"_s, ""},     {u"not json"_s, ""},
        {u"\"{}\""_s, ""},  {uR"({"id":"n1","folderName":"名"})"_s, R"({"id":"n1","folderName":"名"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.value_or(u"<none>"_s).toStdString());
        SyncItem item;
        item.data = c.data;
        const auto parsed = item.parsedData();
        // No JSON value dumps to an empty text, so "" in the table can only mean that nothing was
        // parsed.
        EXPECT_EQ(parsed ? parsed->dump() : std::string(), c.expected);
    }
}

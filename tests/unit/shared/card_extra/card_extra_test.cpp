/*
 * Pins how the extra data of each card type is built, read, written and imported, comparing most
 * results as dumped JSON text so that key order counts as well as values. Fixtures enter through
 * parsed() and optional results leave through dumped(), where an absent value becomes a plain
 * word. The readers are lenient and turn values of the wrong kind into defaults, while the import
 * passes given values through and fills in certain missing fields.
 */
#include "app/shared/card_extra/card_extra.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using namespace bw;
using platform::Json;

namespace {

std::optional<Json> parsed(const char* text)
{
    return platform::parseJson(std::string_view(text));
}

// The word none cannot be mistaken for dumped JSON, because a JSON string would carry its quotes.
QString dumped(const std::optional<Json>& value)
{
    return value ? platform::dumpJson(*value) : u"none"_s;
}

} // namespace

TEST(CardExtra, DefaultsOfANewNoteKeepTheTableOrder)
{
    struct Case
    {
        QString type;
        const char* expected;
    };
    // An item has an extra object whose one field is empty, whereas question and supplement have
    // no extra at all, so the two outcomes must stay distinct.
    const Case cases[] = {
        {u"choice"_s,
         R"({"options":[{"key":"A","text":""},{"key":"B","text":""},{"key":"C","text":""},{"key":"D","text":""}],"correct":[],"multiple":false,"analysis":""})"},
        {u"fill_blank"_s, R"({"blanks":[{"answers":[""],"hint":""}]})"},
        {u"item"_s, R"({"hint":""})"},
        {u"question"_s, "none"},
        {u"supplement"_s, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        EXPECT_EQ(dumped(defaultCardExtra(c.type)), QString::fromUtf8(c.expected));
    }
}

TEST(CardExtra, ChoiceReaderIsLenient)
{
    struct Case
    {
        const char* name;
        const char* extra;
        ChoiceExtra expected;
    };
    // Members left out of an expected value keep the defaults of ChoiceExtra, so {} means that
    // nothing was taken from the input.
    const Case cases[] = {
        {"null", "null", {}},
        {"not an object", "[1]", {}},
        {"wrong kinds read as absent", R"({"options":"A","correct":5,"multiple":"yes","analysis":3})", {}},
        {"single text correct", R"({"correct":"B"})", {.correct = {u"B"_s}}},
        {"correct entries in text form", R"({"correct":["C",1]})", {.correct = {u"C"_s, u"1"_s}}},
        {"non-object options skipped, text kept only when text",
         R"({"options":[{"key":"a","text":"x"},"junk",{"key":"b","text":7},{"text":"z"}],"multiple":true,"analysis":"why"})",
         {.options = {{u"a"_s, u"x"_s}, {u"b"_s, std::nullopt}, {QString(), u"z"_s}},
          .multiple = true,
          .analysis = u"why"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readChoiceExtra(parsed(c.extra)), c.expected);
    }
    EXPECT_EQ(readChoiceExtra(std::nullopt), ChoiceExtra{});
}

TEST(CardExtra, FillBlankAndItemReaders)
{
    // Of the four entries the number 3 is dropped, which leaves three blanks. A null inside an
    // answers array still counts as one empty answer, but answers given as bare text count as
    // none, and a hint of 1 reads as no hint.
    const FillBlankExtra blanks = readFillBlankExtra(
        parsed(R"({"blanks":[{"answers":["x","y"],"hint":"h"},3,{"answers":[null]},{"answers":"x","hint":1}]})"));
    const FillBlankExtra expected{{FillBlank{{u"x"_s, u"y"_s}, u"h"_s}, FillBlank{{QString()}, {}}, FillBlank{}}};
    EXPECT_EQ(blanks, expected);
    EXPECT_TRUE(readFillBlankExtra(parsed(R"({"blanks":{}})")).blanks.empty());
    EXPECT_EQ(readItemExtra(parsed(R"({"hint":"记住"})")).hint, u"记住"_s);
    EXPECT_EQ(readItemExtra(parsed(R"({"hint":false})")).hint, QString());
}

TEST(CardExtra, WritersKeepTheirKeyOrderAndRoundTrip)
{
    const ChoiceExtra choice{
        .options = {{u"A"_s, u"甲"_s}, {u"B"_s, std::nullopt}}, .correct = {u"A"_s}, .analysis = u"因为"_s};
    // Option B has no text and is written with an empty one, and multiple is written as false
    // rather than left out.
    EXPECT_EQ(
        platform::dumpJson(writeChoiceExtra(choice)),
        uR"({"options":[{"key":"A","text":"甲"},{"key":"B","text":""}],"correct":["A"],"multiple":false,"analysis":"因为"})"_s);
    const FillBlankExtra blanks{{FillBlank{{u"x"_s}, u"h"_s}}};
    EXPECT_EQ(platform::dumpJson(writeFillBlankExtra(blanks)), uR"({"blanks":[{"answers":["x"],"hint":"h"}]})"_s);
    EXPECT_EQ(readFillBlankExtra(writeFillBlankExtra(blanks)), blanks);
    EXPECT_EQ(platform::dumpJson(writeItemExtra(ItemExtra{u"提示"_s})), uR"({"hint":"提示"})"_s);
}

TEST(CardExtra, ImportKeepsTheModelsValues)
{
    struct Case
    {
        QString type;
        const char* card;
        const char* expected;
    };
    // A correct answer given as the text "B" stays text instead of becoming a list, and a missing
    // multiple is not added. Missing options, correct and analysis are filled with empty values,
    // null blanks become an empty list, and an item yields nothing even when a hint is given.
    const Case cases[] = {
        {u"choice"_s, R"({"analysis":"a","correct":"B","options":[{"key":"A","text":"x"}]})",
         R"({"options":[{"key":"A","text":"x"}],"correct":"B","analysis":"a"})"},
        {u"choice"_s, R"({})", R"({"options":[],"correct":[],"analysis":""})"},
        {u"fill_blank"_s, R"({"blanks":[{"answers":["y"]}]})", R"({"blanks":[{"answers":["y"]}]})"},
        {u"fill_blank"_s, R"({"blanks":null})", R"({"blanks":[]})"},
        {u"item"_s, R"({"hint":"h"})", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        // The parse result is dereferenced unchecked, so each card text above must be valid JSON.
        EXPECT_EQ(dumped(importedCardExtra(c.type, *parsed(c.card))), QString::fromUtf8(c.expected));
    }
}

TEST(CardExtra, OptionKeysFollowPosition)
{
    EXPECT_EQ(choiceOptionKey(0), u"A"_s);
    EXPECT_EQ(choiceOptionKey(3), u"D"_s);
    EXPECT_EQ(choiceOptionKey(25), u"Z"_s);
}

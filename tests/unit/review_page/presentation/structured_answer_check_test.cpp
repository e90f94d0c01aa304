/*
 * Table-driven checks of how the JSON attached to a structured question is read and how an answer
 * to it is judged. The verdict cases parse a JSON text, pass it through StructuredExtra::read and
 * hand the result to isCorrect with the user's answer: an optional key for a choice, a list of
 * texts for blanks. A separate table ties verdicts to suggested grades and their wording, and the
 * last test looks at the fields read from the JSON directly.
 */
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/review_page/presentation/structured_answer_check.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

std::optional<platform::Json> extraOf(const char* json)
{
    // The parsed value is wrapped in an optional because read also accepts nullopt, for a question
    // without extra data.
    return platform::Json::parse(json);
}

TEST(StructuredAnswerCheck, ChoiceVerdictsFollowTheCorrectKeysAsText)
{
    struct Case
    {
        const char* extra;
        std::optional<QString> selected;
        Verdict expected;
    };
    // A missing selection or an empty list of correct keys gives none, not wrong. The last row
    // shows that the verdict needs no usable options: they are a text there, yet the key A still
    // matches.
    const Case cases[] = {
        {R"({"options":[{"key":"A"},{"key":"B"}],"correct":["B"]})", u"B"_s, Verdict::correct},
        {R"({"options":[{"key":"A"},{"key":"B"}],"correct":["B"]})", u"b"_s, Verdict::wrong}, // case-sensitive
        {R"({"options":[{"key":"A"},{"key":"B"}],"correct":["B"]})", std::nullopt, Verdict::none},
        {R"({"options":[{"key":"2"}],"correct":[2]})", u"2"_s, Verdict::correct}, // number as text
        {R"({"options":[{"key":"C"}],"correct":"C"})", u"C"_s, Verdict::correct}, // one text
        {R"({"options":[{"key":"A"}],"correct":3})", u"A"_s, Verdict::none},      // a number alone
        {R"({"options":[{"key":"A"}],"correct":[]})", u"A"_s, Verdict::none},
        {R"({"options":"A,B","correct":["A"]})", u"A"_s, Verdict::correct},
    };
    for (const Case& c : cases) {
        // The rows share one assertion, so the trace tells which JSON failed.
        SCOPED_TRACE(c.extra);
        EXPECT_EQ(isCorrect(StructuredExtra::read(extraOf(c.extra)), c.selected), c.expected);
    }
}

TEST(StructuredAnswerCheck, BlankVerdictsCompareTheFirstAnswerLoosely)
{
    struct Case
    {
        const char* extra;
        QStringList inputs;
        Verdict expected;
    };
    const char* twoAnswers = R"({"blanks":[{"answers":["x","y"]}]})";
    // Inputs pair with the blanks that were kept, not with the raw entries: in the row with "x",
    // the single input b answers the second entry. A blank without a usable answer gives none only
    // once the blanks before it have matched.
    const Case cases[] = {
        {twoAnswers, {u"  X "_s}, Verdict::correct},
        {twoAnswers, {u"y"_s}, Verdict::wrong}, // only the first accepted answer counts
        {twoAnswers, {u""_s}, Verdict::wrong},
        {R"({"blanks":[{"answers":["a"]},{"answers":["b"]}]})", {u"a"_s, u"c"_s}, Verdict::wrong},
        {R"({"blanks":[{"answers":["a"]},{"answers":[]}]})", {u"a"_s, u""_s}, Verdict::none},
        {R"({"blanks":[{"answers":["a"]},{"answers":"b"}]})", {u"a"_s, u"b"_s}, Verdict::none},
        // stops at the first mismatch, before the blank without answers
        {R"({"blanks":[{"answers":["a"]},{"hint":""}]})", {u"z"_s, u""_s}, Verdict::wrong},
        {R"({"blanks":["x",{"answers":["b"]}]})", {u"b"_s}, Verdict::correct}, // non-map entries skipped
        {R"({"blanks":[]})", {}, Verdict::none},
        {R"({"blanks":{"answers":["a"]}})", {u"a"_s}, Verdict::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        EXPECT_EQ(isCorrect(StructuredExtra::read(extraOf(c.extra)), c.inputs), c.expected);
    }
}

TEST(StructuredAnswerCheck, SuggestionsByVerdictAndGradeSet)
{
    struct Case
    {
        Verdict verdict;
        bool isFsrs7;
        std::optional<int> grade;
        QString text;
    };
    // The grade depends on the set: correct gives 3 with isFsrs7 and 4 without, wrong gives 0 and
    // 1. Without a verdict there is neither grade nor text.
    const Case cases[] = {
        {Verdict::correct, true, 3, u"作答正确 · 建议评分 Good（记得）"_s},
        {Verdict::wrong, true, 0, u"作答错误 · 建议评分 Again（忘记）"_s},
        {Verdict::correct, false, 4, u"作答正确 · 建议评分 4（轻松回忆）"_s},
        {Verdict::wrong, false, 1, u"作答错误 · 建议评分 1（有印象）"_s},
        {Verdict::none, false, std::nullopt, QString()},
        {Verdict::none, true, std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(suggestedGrade(c.verdict, c.isFsrs7), c.grade);
        EXPECT_EQ(suggestionText(c.verdict, c.isFsrs7), c.text);
    }
}

TEST(StructuredAnswerCheck, ReadingKeepsPositionsAndDropsWhatIsNotText)
{
    const StructuredExtra e = StructuredExtra::read(extraOf(
        R"({"options":[{"key":"A","text":"一"},7,{"text":"无键"}],"analysis":5,"blanks":[1,{"answers":[null]},{}]})"));
    ASSERT_EQ(e.options.size(), 2);
    EXPECT_EQ(e.options[1].key, u""_s);
    EXPECT_EQ(e.options[1].text, u"无键"_s);
    EXPECT_FALSE(e.analysis.has_value());
    // Counts the raw entries, including the dropped 1, while blanks holds just the two objects.
    // Positions start at one and count dropped entries too, so the first kept blank is at 2.
    EXPECT_EQ(e.blankEntries, 3);
    ASSERT_EQ(e.blanks.size(), 2);
    EXPECT_EQ(e.blanks[0].position, 2);
    EXPECT_EQ(e.blanks[0].firstAnswer, u""_s); // a null answer reads as the empty text
    // No answers at all stays distinct from the empty text that a null answer gives.
    EXPECT_EQ(e.blanks[1].firstAnswer, std::nullopt);

    EXPECT_TRUE(StructuredExtra::read(std::nullopt).options.isEmpty());
    // This is a JSON string value, not parsed text; a root that is no object reads as empty.
    EXPECT_TRUE(StructuredExtra::read(platform::Json("text")).blanks.isEmpty());
}

} // namespace
} // namespace bw

/*
 * Checks the rules that turn generated questions into notes and cards: how many of each type to
 * ask for, what the container and the notes are called, and which cards an item becomes. These
 * rules are called as plain static functions and compared with literal results, with no database
 * or model involved. The last test covers AiState, whose tasks are replaced by making changed
 * copies of the state.
 */
#include <QDateTime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/ai/domain/ai_import_rules.h"
#include "app/features/ai/domain/ai_state.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

TEST(AiImportRules, CountsAreNormalisedInTheirGivenOrder)
{
    struct Case
    {
        const char* name;
        std::optional<NoteTypeCounts> counts;
        NoteTypeCounts expected;
    };
    // Keys are trimmed and lower-cased, then unknown types and counts of zero or less are dropped,
    // so " QA " becomes qa while essay disappears. A count of 99 is cut to 50. For choice 1, qa 2,
    // CHOICE 7, the last count wins but the first place is kept. When nothing is left, or no
    // counts were given, the fallback type is used with 10.
    const Case cases[] = {
        {"mixed keys", NoteTypeCounts{{u" QA "_s, 3}, {u"choice"_s, 0}, {u"essay"_s, 5}}, {{u"qa"_s, 3}}},
        {"clamped", NoteTypeCounts{{u"qa"_s, 99}}, {{u"qa"_s, 50}}},
        {"order kept, not sorted",
         NoteTypeCounts{{u"fill_blank"_s, 2}, {u"choice"_s, 1}, {u"qa"_s, 4}},
         {{u"fill_blank"_s, 2}, {u"choice"_s, 1}, {u"qa"_s, 4}}},
        {"repeat keeps first place",
         NoteTypeCounts{{u"choice"_s, 1}, {u"qa"_s, 2}, {u"CHOICE"_s, 7}},
         {{u"choice"_s, 7}, {u"qa"_s, 2}}},
        {"empty", NoteTypeCounts{}, {{u"choice"_s, 10}}},
        {"none", std::nullopt, {{u"choice"_s, 10}}},
        {"nothing valid", NoteTypeCounts{{u"qa"_s, -1}, {u"x"_s, 3}}, {{u"choice"_s, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AiImportRules::normalizeCounts(c.counts, u"choice"_s), c.expected);
    }
}

TEST(AiImportRules, ContainerIsNamedAfterTheLocalMinute)
{
    // Seconds are dropped, not rounded: 09:05:59 stays 09:05. Month, day and hour are padded to
    // two digits.
    EXPECT_EQ(AiImportRules::containerName(QDateTime(QDate(2026, 1, 3), QTime(9, 5, 59))), u"AI分析 01.03 09:05"_s);
    EXPECT_EQ(AiImportRules::containerName(QDateTime(QDate(2026, 12, 31), QTime(23, 0))), u"AI分析 12.31 23:00"_s);
}

TEST(AiImportRules, NoteTitleCollapsesWhiteSpaceAndCutsAtSixty)
{
    const QString sixty = QString(60, u'字');
    const QString emoji = u"😀"_s; // two UTF-16 units
    struct Case
    {
        const char* name;
        QString stem;
        QString expected;
    };
    // The limit counts UTF-16 units, and the ellipsis comes on top of it. In the emoji case a cut
    // after 60 units would fall between the two halves of the pair, so the whole emoji goes and 59
    // letters remain before the ellipsis.
    const Case cases[] = {
        {"white space", u"  什么是\n\t记忆\u3000曲线？ "_s, u"什么是 记忆 曲线？"_s},
        {"sixty stays", sixty, sixty},
        {"sixty-one is cut", sixty + u"多"_s, sixty + u"…"_s},
        {"pair at the cut is kept whole", QString(59, u'a') + emoji + u"b"_s, QString(59, u'a') + u"…"_s},
        {"blank only", u" \n \r\n "_s, u"AI 生成笔记"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AiImportRules::noteTitleOf(c.stem), c.expected);
    }
}

TEST(AiImportRules, CardsFollowTheItemsType)
{
    GeneratedItem qa;
    qa.noteType = u"qa"_s;
    qa.stem = u"问"_s;
    // A qa item gives two cards, the question first. The item has no answer set, and the answer
    // card is still made, with an empty text. Comparing ordered_json values also compares the
    // order of the keys.
    const std::vector<ordered_json> qaCards = AiImportRules::cardInputsOf(qa);
    ASSERT_EQ(qaCards.size(), 2u);
    EXPECT_EQ(qaCards[0], ordered_json::parse(R"({"title":"问题","answer":"问","cardType":"question","extra":null})"));
    EXPECT_EQ(qaCards[1], ordered_json::parse(R"({"title":"答案","answer":"","cardType":"answer","extra":null})"));

    GeneratedItem choice;
    choice.noteType = u"choice"_s;
    choice.stem = u"选"_s;
    // A choice item gives a single card, and its options and correct key travel in extra.
    choice.extra = ordered_json::parse(R"({"options":[],"correct":"A","analysis":""})");
    const std::vector<ordered_json> choiceCards = AiImportRules::cardInputsOf(choice);
    ASSERT_EQ(choiceCards.size(), 1u);
    EXPECT_EQ(choiceCards[0]["title"], "题目");
    EXPECT_EQ(choiceCards[0]["cardType"], "choice");
    EXPECT_EQ(choiceCards[0]["extra"]["correct"], "A");
}

TEST(AiState, TasksKeepTheirRegistrationOrderWhenReplaced)
{
    AiState state;
    AiTaskState a;
    a.id = u"a"_s;
    AiTaskState b;
    b.id = u"b"_s;
    state = state.copyWith({.tasks = state.withTask(a)});
    state = state.copyWith({.tasks = state.withTask(b)});
    // The task is matched by its id and swapped in place. Removing and appending it would put b
    // first and fail the checks below.
    state = state.copyWith({.tasks = state.withTask(a.copyWith({.progress = 50}))});
    ASSERT_EQ(state.tasks.size(), 2);
    EXPECT_EQ(state.tasks[0].id, u"a"_s);
    EXPECT_EQ(state.tasks[0].progress, 50);
    EXPECT_EQ(state.focusTask(), nullptr);
}

} // namespace
} // namespace bw

/*
 * Covers what the note lists and the review screen show: rows joined with task data, the chance of
 * recall computed from them, titles and previews drawn from Markdown, and the order of a folder's
 * children. Both row readers put defaults in place of missing values and refuse wrongly typed
 * ones. Recall depends on the task's algorithm type, and one test makes sure both view models
 * agree on it. The order test compares the key-based order with sorting the notes on their own.
 */
#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "app/features/notes/domain/note_text_resolvers.h"
#include "app/features/review/domain/review_task_vo.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/algorithm/domain/fsrs7_scheduler.h"
#include "platform/core/time_units.h"
#include "tests/support/deep_card_texts.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::FolderPlanTaskVo;
using bw::ReviewTaskVO;
using bw::platform::Json;

namespace {

// A fixed clock handed to each call that depends on time, so the expected recall values do not
// drift.
constexpr qint64 now = 1718000000000;
constexpr qint64 day = bw::platform::dayMs;

Json row(const char* text)
{
    return Json::parse(text);
}

} // namespace

TEST(FolderPlanTaskVo, RowWithoutTaskReadsDefaults)
{
    // A note without a task has null in its task columns, and the defaults must carry it: stage 0,
    // algorithm type 1, stability 1.0 and difficulty 0.3. With no review recorded, recall counts
    // as full.
    const FolderPlanTaskVo vo = FolderPlanTaskVo::fromRow(row(
        R"({"id":"n1","parent_id":null,"type":1,"title":null,"task_id":null,"plan_id":null,"plan_name":null,"stages":null,
            "current_stage":null,"last_review_time":null,"next_review_time":null,"algorithm_type":null,"stability":null,
            "stability_fast":null,"difficulty":null,"review_count":null,"lapse_count":null,"note_amount":null})"));
    EXPECT_FALSE(vo.taskId);
    EXPECT_EQ(vo.title, u"无标题笔记"_s);
    EXPECT_EQ(vo.currentStage, 0);
    EXPECT_EQ(vo.algorithmType, 1);
    EXPECT_EQ(vo.stability, 1.0);
    EXPECT_EQ(vo.difficulty, 0.3);
    EXPECT_EQ(vo.reviewCount, 0);
    EXPECT_EQ(vo.noteAmount, 0);
    EXPECT_FALSE(vo.hasAiCards);
    EXPECT_TRUE(vo.stages.isEmpty());
    EXPECT_EQ(vo.retrievability(now), 1.0);
}

TEST(FolderPlanTaskVo, ReaderTable)
{
    struct Case
    {
        const char* input;
        std::function<void(const FolderPlanTaskVo&)> check;
    };
    // A folder's title (type 0) is kept as stored, while a note's is resolved from Markdown, which
    // passes over the image line and strips the markers. Stages must be JSON text: an array is not
    // accepted, and one bad entry empties the whole list. The same holds for ancestors, where an
    // array gives none. The image address is percent-decoded for a local path.
    const Case cases[] = {
        {R"({"type":0,"title":null})", [](const auto& v) { EXPECT_EQ(v.title, u""_s); }},
        {R"({"type":0,"title":"**名**"})", [](const auto& v) { EXPECT_EQ(v.title, u"**名**"_s); }},
        {R"({"type":1,"title":"![](a.png)\n# **标题**"})", [](const auto& v) { EXPECT_EQ(v.title, u"标题"_s); }},
        {R"({"stages":"x"})", [](const auto& v) { EXPECT_TRUE(v.stages.isEmpty()); }},
        {R"({"stages":"[1]"})", [](const auto& v) { EXPECT_TRUE(v.stages.isEmpty()); }},
        {R"({"stages":"[{\"value\":1,\"unit\":\"day\"},{\"value\":\"x\"}]"})",
         [](const auto& v) { EXPECT_TRUE(v.stages.isEmpty()); }},
        {R"({"stages":[{"value":1,"unit":"day"}]})", [](const auto& v) { EXPECT_TRUE(v.stages.isEmpty()); }},
        {R"({"stages":"[{\"value\":2,\"unit\":\"day\"}]"})",
         [](const auto& v) {
             EXPECT_EQ(v.stages, (QList<bw::PlanStages>{{2, u"day"_s}}));
         }},
        {R"({"ancestors":"x"})", [](const auto& v) { EXPECT_FALSE(v.ancestors); }},
        {R"({"ancestors":["a"]})", [](const auto& v) { EXPECT_FALSE(v.ancestors); }},
        {R"({"ancestors":"[\"a\",1]"})",
         [](const auto& v) {
             // Elements that are not text are turned into text, so the number 1 becomes "1".
             EXPECT_EQ(v.ancestors, (QStringList{u"a"_s, u"1"_s}));
         }},
        {R"({"ai_card_count":2})", [](const auto& v) { EXPECT_TRUE(v.hasAiCards); }},
        {R"({"ai_card_count":0})", [](const auto& v) { EXPECT_FALSE(v.hasAiCards); }},
        {R"({"stability":2})", [](const auto& v) { EXPECT_EQ(v.stability, 2.0); }},
        {R"({"type":"note","title":"x"})", [](const auto& v) { EXPECT_EQ(v.type, bw::ContentType::note); }},
        {R"({"preview":"# 标题\n正文"})", [](const auto& v) { EXPECT_EQ(v.preview, u"标题 正文"_s); }},
        {R"j({"image_content":"![a](C:/x%20y.png)"})j", [](const auto& v) { EXPECT_EQ(v.imageUrl, u"C:/x y.png"_s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        c.check(FolderPlanTaskVo::fromRow(row(c.input)));
    }
    // A wrong type in a plain column fails the whole read, unlike broken stages or ancestors,
    // which are merely dropped.
    for (const char* bad : {R"({"current_stage":"1"})", R"({"id":5})", R"({"stability":"1"})", R"({"create_time":1.5})",
                            R"({"title":3})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)FolderPlanTaskVo::fromRow(row(bad)), bw::platform::JsonReadError);
    }
}

TEST(FolderPlanTaskVo, RetrievabilityTable)
{
    struct Case
    {
        std::optional<qint64> last;
        double stability;
        double expected;
    };
    // Recall is e to the power of minus days over stability: two days at stability 4 give
    // e^(-0.5), about 0.607. A stability of zero or below gives 0 and so never reaches the
    // division. At 0.0005 the exponent is -1000, too small for a double, so that expected value is
    // itself 0. A review time in the future counts as zero days elapsed.
    const Case cases[] = {
        {std::nullopt, 1.0, 1.0},
        {now - day, 1.0, std::exp(-1.0)}, // about 0.368
        {now - day, 0.0, 0.0},
        {now - day, -1.0, 0.0},
        {now - day, 0.0005, std::exp(-1000.0)},
        {now - 2 * day, 4.0, std::exp(-0.5)},
        {now + day, 1.0, 1.0}, // a review ahead of the clock counts as just now
    };
    // SM-19 and fixed-stage tasks (any algorithm type but FSRS-7's) keep e^(-t/S).
    for (const qint64 algorithmType : {0, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << algorithmType << " " << c.stability);
            FolderPlanTaskVo vo;
            vo.algorithmType = algorithmType;
            vo.lastReviewTime = c.last;
            vo.stability = c.stability;
            EXPECT_DOUBLE_EQ(vo.retrievability(now), c.expected);
        }
    }
    // Stability is left at its initial 1.0, so one day gives e^(-1).
    FolderPlanTaskVo reviewed;
    reviewed.algorithmType = 0;
    reviewed.lastReviewTime = now - day;
    EXPECT_NEAR(reviewed.retrievability(now), 0.3679, 1e-4);
}

// An FSRS-7 task shows the recall of the curve that scheduled it: after a
// first Good (S 3.92) it was due at 90 %, and five days on it stands near
// there, not at the 28 % of e^(-5 / 3.92).
TEST(TaskRetrievability, AnFsrs7TaskFollowsTheModelsOwnForgettingCurve)
{
    // No earlier memory state and zero elapsed days make this a first grading, and 0.9 is the
    // recall aimed at. Taking the state from the scheduler keeps all three values consistent with
    // each other.
    const bw::Fsrs7MemoryState good =
        bw::Fsrs7Scheduler::nextStatesWithElapsedDays(bw::fsrs7DefaultWeights, std::nullopt, 0.0, 0.9).good.state;
    // The recall figures below hold for this stability, so the test stops here if the default
    // weights give another.
    ASSERT_NEAR(good.S, 3.92, 0.01);

    FolderPlanTaskVo browsed;
    browsed.algorithmType = 1;
    browsed.lastReviewTime = now - 5 * day;
    browsed.stability = good.S;
    browsed.stabilityFast = good.S_fast;
    browsed.difficulty = good.D;
    EXPECT_NEAR(browsed.retrievability(now), 0.898, 0.001);

    // This view model computes recall while reading, from the now passed in, and keeps it as a
    // field; the other one computes it on demand. The same state has to give the same figure on
    // both roads.
    const ReviewTaskVO pending = ReviewTaskVO::fromRow(Json{{"algorithm_type", 1},
                                                            {"stability", good.S},
                                                            {"stability_fast", good.S_fast},
                                                            {"difficulty", good.D},
                                                            {"last_review_time", now - 5 * day}},
                                                       now);
    EXPECT_NEAR(pending.retrievability, 0.898, 0.001);

    // The same state on SM-19 keeps the old figure.
    browsed.algorithmType = 0;
    // Five days over 3.92 is about 1.28, and e^(-1.28) is about 0.28.
    EXPECT_NEAR(browsed.retrievability(now), 0.28, 0.005);

    // Without a review, or with no stability, as before; without a stored
    // fast stability the curve takes 0.8 S, as the grading does.
    browsed.algorithmType = 1;
    browsed.lastReviewTime.reset();
    EXPECT_EQ(browsed.retrievability(now), 1.0);
    browsed.lastReviewTime = now - 5 * day;
    browsed.stability = 0.0;
    EXPECT_EQ(browsed.retrievability(now), 0.0);
    browsed.stability = good.S;
    browsed.stabilityFast.reset();
    // With the fast stability unset, the result must equal a direct call that passes 0.8 times the
    // stability, about 3.14 here.
    EXPECT_DOUBLE_EQ(browsed.retrievability(now),
                     bw::taskRetrievability(1, now - 5 * day, good.S, 0.8 * good.S, good.D, now));
}

TEST(ReviewTaskVO, ReaderTable)
{
    // Mixes null columns with absent ones such as stability, and both lead to defaults. A missing
    // title gets a placeholder, while a missing parent or plan name becomes empty text.
    const ReviewTaskVO missing = ReviewTaskVO::fromRow(
        row(R"({"id":"t","folder_id":"n","note_title":null,"parent_folder_id":null,"plan_name":null,"last_review_time":null})"),
        now);
    EXPECT_EQ(missing.noteTitle, u"未命名笔记"_s);
    EXPECT_EQ(missing.parentFolderId, u""_s);
    EXPECT_EQ(missing.planName, u""_s);
    EXPECT_EQ(missing.stability, 1.0);
    EXPECT_EQ(missing.difficulty, 0.3);
    EXPECT_EQ(missing.algorithmType, 1);
    EXPECT_EQ(missing.retrievability, 1.0);

    // The last review lies exactly one day before now, so stability 2 with algorithm type 0 gives
    // e^(-1/2), about 0.607. The integer 2 is accepted for a real number.
    const ReviewTaskVO reviewed = ReviewTaskVO::fromRow(
        row(R"({"folder_id":null,"note_title":"**名**","stability":2,"last_review_time":1717913600000,"stability_fast":0.5,
                "algorithm_type":0})"),
        now);
    EXPECT_EQ(reviewed.noteTitle, u"**名**"_s); // stored name, unchanged
    EXPECT_EQ(reviewed.folderId, u""_s);
    EXPECT_EQ(reviewed.stabilityFast, 0.5);
    EXPECT_DOUBLE_EQ(reviewed.retrievability, std::exp(-0.5));

    // Times must be integers here, so a date given as text is refused like any other wrong type.
    for (const char* bad : {R"({"review_count":1.5})", R"({"note_title":1})", R"({"difficulty":"x"})",
                            R"({"next_review_time":"2024-06-10"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)ReviewTaskVO::fromRow(row(bad), now), bw::platform::JsonReadError);
    }
}

TEST(NoteTitleResolver, Table)
{
    struct Case
    {
        const char* input;
        std::optional<QString> expected;
    };
    // No value means that no title can be made, which is different from an empty title. The blank
    // Braille character U+2800 counts as nothing, and the wide spaces U+3000 are trimmed before
    // the bold markers come off. Only the first line is used when it can serve as a title.
    const Case cases[] = {
        {"", std::nullopt},          {"  \n ", std::nullopt},
        {"# 标题\n正文", u"标题"_s}, {"![](a.png)", u"[图片]"_s}, // no title line: the whole text's plain form
        {"\u2800", std::nullopt},    {"\u3000**粗体**\u3000", u"粗体"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(bw::NoteTitleResolver::fromMarkdown(QString::fromUtf8(c.input)), c.expected);
    }
}

TEST(NotePreviewResolver, PreviewTable)
{
    // Exactly the longest preview that is kept whole; one more character brings the cut and the
    // ellipsis.
    const QString sixty(60, u'字');
    struct Case
    {
        QString input;
        QString expected;
    };
    // Images vanish, links keep their label, and markers, line breaks, bars and hyphens end up as
    // single spaces or nothing. U+2800 is removed, so "a" and "b" join, while a run of wide spaces
    // becomes one space. The emoji takes two UTF-16 units at positions 60 and 61, so a cut at 60
    // would split it; the text is cut at 59 instead.
    const Case cases[] = {
        {u""_s, u""_s},
        {u"![图](a.png)"_s, u""_s},
        {u"看 [链接](http://x) 吧"_s, u"看 链接 吧"_s},
        {u"# 标题\n\n> 引用 *强调* `代码` a|b x-y"_s, u"标题 引用 强调 代码 a b x y"_s},
        {u"a\u2800b\u3000\u3000c"_s, u"ab c"_s},
        {sixty, sixty},
        {sixty + u"多"_s, sixty + u"…"_s},
        {QString(59, u'a') + u"😀b"_s, QString(59, u'a') + u"…"_s}, // no half emoji
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(bw::NotePreviewResolver::preview(c.input), c.expected);
    }
}

// Titles and previews of notes and review rows, over cards nested far
// deeper than any reader walks: a title keeps the words below the markers,
// a preview stays within its length.
TEST(NoteTextResolvers, DeeplyNestedCardsGiveATitleAndAPreview)
{
    for (const bw::test::DeepCardText& deep : bw::test::deepCardTexts()) {
        SCOPED_TRACE(deep.name);
        const std::optional<QString> title = bw::NoteTitleResolver::fromMarkdown(deep.text);
        // Stops the test before the title is dereferenced below.
        ASSERT_TRUE(title.has_value());
        EXPECT_TRUE(title->contains(deep.innermost));
        // 60 units of text plus the ellipsis.
        EXPECT_LE(bw::NotePreviewResolver::preview(deep.text).size(), 61);
        // These texts hold no image, so the search has to come to an end with an empty result.
        EXPECT_EQ(bw::NotePreviewResolver::firstImageUrl(deep.text), QString());
    }
}

TEST(NotePreviewResolver, FirstImageUrlTable)
{
    struct Case
    {
        const char* input;
        const char* expected;
    };
    // A local path is decoded, so "my%20pic.png" becomes the file name with a space, while a web
    // address keeps its escapes. Spaces around the source are trimmed.
    const Case cases[] = {
        {"", ""},
        {"no image", ""},
        {"![a](  ) ![b](b.png)", ""},    // a blank first source ends the search
        {"![a]() ![b](b.png)", "b.png"}, // an empty source does not match
        {"x ![a]( C:/my%20pic.png ) ![b](b.png)", "C:/my pic.png"},
        {"![a](https://h/a%20b.png)", "https://h/a%20b.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(bw::NotePreviewResolver::firstImageUrl(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
    }
}

// The folders where they are, then the notes: by next review (unscheduled
// last) or by update time, else creation time, latest first (none last);
// equal times keep the folder's order, in a few rows and in many.
TEST(FolderChildKey, ShownOrderBothOrders)
{
    // Takes the times in the order creation, update, next review; the rows below are hard to read
    // without this.
    const auto key = [](const char* id, bw::ContentType type, std::optional<qint64> create,
                        std::optional<qint64> update, std::optional<qint64> next) {
        bw::FolderChildKey k;
        k.id = QString::fromLatin1(id);
        k.type = type;
        k.createTime = create;
        k.updateTime = update;
        k.nextReviewTime = next;
        return k;
    };
    const auto ids = [](const QList<bw::FolderChildKey>& keys) {
        QStringList out;
        for (const bw::FolderChildKey& k : keys)
            out << k.id;
        return out;
    };
    using enum bw::ContentType;
    // F1 has a review time and F2 has none, yet both keep their places in front. The ties are
    // deliberate: n2 and n5 share review time 100, n1 and n3 share 200, and n4 and n6 have none.
    const QList<bw::FolderChildKey> few{
        key("F1", folder, 9, 9, 1),  key("n1", note, 1, 50, 200), key("n2", note, 50, {}, 100),
        key("F2", folder, 1, 1, {}), key("n3", note, 1, 60, 200), key("n4", note, {}, {}, {}),
        key("n5", note, 1, 50, 100), key("n6", note, 1, 70, {}),
    };
    EXPECT_EQ(ids(bw::shownOrder(few, true)), u"F1 F2 n2 n5 n1 n3 n4 n6"_s.split(u' '));
    // n2 has no update time, so its creation time 50 ties it with n1 and n5, and the three keep
    // their list order. n4 has neither time and goes last.
    EXPECT_EQ(ids(bw::shownOrder(few, false)), u"F1 F2 n6 n3 n1 n2 n5 n4"_s.split(u' '));

    // Many rows on few times: the places of equal ones are kept, as the rows' own sort keeps them.
    QList<bw::FolderChildKey> many;
    // The remainders leave just a few distinct times over 200 rows, so ties are common, and they
    // place gaps among them. Row 35, for example, is a note without update or review time: it
    // ranks by creation time 2 in one order and among the unscheduled in the other.
    for (int i = 0; i < 200; ++i) {
        // The temporary byte array lives until the end of the full expression, so its pointer
        // stays valid while the key copies the text.
        many << key(QString::number(i).toLatin1().constData(), i % 17 == 0 ? folder : note, i % 3,
                    i % 5 == 0 ? std::nullopt : std::optional<qint64>(i % 4),
                    i % 7 == 0 ? std::nullopt : std::optional<qint64>(i % 6));
    }
    for (const bool byReviewTime : {true, false}) {
        QList<bw::FolderChildKey> folders;
        QList<bw::FolderChildKey> notes;
        for (const bw::FolderChildKey& k : many)
            (k.type == folder ? folders : notes) << k;
        // The expected order is built separately: the notes are sorted alone and put behind the
        // folders, which stay as they were met. This ties shownOrder to sortNotes, so a change to
        // the ordering of one has to be made in the other.
        bw::sortNotes(notes, byReviewTime);
        EXPECT_EQ(ids(bw::shownOrder(many, byReviewTime)), ids(folders + notes)) << byReviewTime;
    }
}

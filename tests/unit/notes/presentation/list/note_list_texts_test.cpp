/*
 * Checks the helpers that turn rows, times and widths into what the note list shows: texts,
 * orders, grid columns, drop answers, fitted crumbs and plan arguments. No widget is built here.
 * Rows come from note() and times from at(), and "now" is handed to each helper that needs it, so
 * results do not hang on the moment the tests run. The larger rules are tables of cases, and a new
 * edge case is one more row.
 */
#include <QFontMetrics>

#include <gtest/gtest.h>

#include "app/components/app_font.h"
#include "app/features/notes/presentation/list/note_drag_payload.h"
#include "app/features/notes/presentation/list/note_list_texts.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

// Read as local time, because the expected texts name local hours and days: at(4, 18, 23, 10) has
// to come back as "23:10".
qint64 at(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// Sets no createTime or updateTime; the ordering test fills them in where they matter.
FolderPlanTaskVo note(const QString& id, std::optional<qint64> next, std::optional<qint64> last = std::nullopt)
{
    FolderPlanTaskVo vo;
    vo.id = id;
    vo.type = ContentType::note;
    vo.nextReviewTime = next;
    vo.lastReviewTime = last;
    return vo;
}

TEST(NoteListTexts, RelativeTimeCountsElapsedTime)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(at(4, 19, 8, 10));
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // The day words count blocks of 24 hours, not calendar days. 47 hours before 08:10 on 19 April
    // is 09:10 on the 17th, yet the text is "昨天", while 9 hours ago is "今天" although midnight lies
    // between.
    const struct
    {
        std::optional<qint64> time;
        QString expected;
    } cases[] = {
        {std::nullopt, QString()},
        {nowMs + 60'000, u"刚刚"_s}, // in the future
        {nowMs - 59'000, u"刚刚"_s},
        {nowMs - 59 * 60'000, u"59 分钟前"_s},
        {at(4, 18, 23, 10), u"今天 23:10"_s}, // 9 hours ago, on the previous calendar day
        {nowMs - 47 * 3'600'000LL, u"昨天 09:10"_s},
        {nowMs - 29 * 86'400'000LL, u"29 天前"_s},
        {at(3, 5, 8, 0), u"3/5"_s}, // 45 days ago
    };
    for (const auto& c : cases)
        EXPECT_EQ(noteRelativeTime(c.time, now), c.expected) << c.expected.toStdString();
}

TEST(NoteListTexts, StatusTagsAndOverdueDays)
{
    // Due at 23:00, this note is 1.5 hours late at 00:30 and 24.5 hours late at 23:30 the same
    // day. That gives 0 and then 1 overdue days, so passing midnight alone adds none.
    const qint64 yesterday23 = at(4, 18, 23, 0);
    // Notes b and c were both reviewed at 07:00 today. b is next due on the 26th and counts as
    // reviewed; c is due again at 20:00 today, and that wins over the review already done.
    const struct
    {
        FolderPlanTaskVo row;
        qint64 now;
        QString expected;
    } cases[] = {
        {note(u"a"_s, yesterday23), at(4, 19, 0, 30), u"已逾期 0 天"_s},
        {note(u"a"_s, yesterday23), at(4, 19, 23, 30), u"已逾期 1 天"_s},
        {note(u"b"_s, at(4, 26, 9, 0), at(4, 19, 7, 0)), at(4, 19, 10, 0), u"今日已复习"_s},
        {note(u"c"_s, at(4, 19, 20, 0), at(4, 19, 7, 0)), at(4, 19, 10, 0), u"今日待复习"_s},
        {note(u"d"_s, std::nullopt), at(4, 19, 10, 0), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(noteStatusTag(c.row, QDateTime::fromMSecsSinceEpoch(c.now)).text, c.expected);
}

TEST(NoteListTexts, CountsTakeOnlyNotesDueToday)
{
    FolderPlanTaskVo folder;
    folder.id = u"f"_s;
    folder.type = ContentType::folder;
    folder.nextReviewTime = at(4, 19, 20, 0); // a folder never counts as due
    // The total takes all five rows, folders included. Of the notes, "late" was due two days ago
    // and "none" has no time, so only "due" is left for today's number.
    const QList<FolderPlanTaskVo> rows{folder, folder, note(u"due"_s, at(4, 19, 20, 0)),
                                       note(u"late"_s, at(4, 17, 9, 0)), note(u"none"_s, std::nullopt)};
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(at(4, 19, 10, 0));
    EXPECT_EQ(noteListCountsText(rows, now), u"共 5 项 · 今日待复习 1"_s);
    EXPECT_EQ(noteListCountsText({}, now), u"共 0 项 · 今日待复习 0"_s);
}

QStringList ids(const QList<FolderPlanTaskVo>& rows)
{
    QStringList out;
    // A row without an id gives an empty string instead of being left out, so the list keeps one
    // entry for each row.
    for (const FolderPlanTaskVo& r : rows)
        out << r.id.value_or(QString());
    return out;
}

TEST(NoteListTexts, BothOrders)
{
    FolderPlanTaskVo unscheduled = note(u"none"_s, std::nullopt);
    unscheduled.createTime = 500; // never updated: placed by its creation time
    FolderPlanTaskVo early = note(u"early"_s, 100);
    early.updateTime = 300;
    FolderPlanTaskVo late = note(u"late"_s, 200);
    late.updateTime = 400;
    FolderPlanTaskVo bare = note(u"bare"_s, std::nullopt);
    const QList<FolderPlanTaskVo> rows{unscheduled, late, bare, early};
    // By review time the earliest comes first (100, 200), and notes without a time go to the end.
    EXPECT_EQ(ids(sortedNotes(rows, true)), (QStringList{u"early"_s, u"late"_s, u"none"_s, u"bare"_s}));
    // By update time the newest comes first: 500 from the creation time, then 400 and 300. "bare"
    // has neither time and goes last.
    EXPECT_EQ(ids(sortedNotes(rows, false)), (QStringList{u"none"_s, u"late"_s, u"early"_s, u"bare"_s}));
}

TEST(NoteListTexts, GridColumns)
{
    EXPECT_EQ(noteGridColumns(1100, 600), (NoteGridColumns{1, 600}));
    // Two columns of 340 with 20 between them fill the 700.
    EXPECT_EQ(noteGridColumns(1100, 700), (NoteGridColumns{2, 340}));
    EXPECT_EQ(noteGridColumns(1000, 700), (NoteGridColumns{1, 700})); // narrow window
}

TEST(NoteListTexts, FolderCardDropTable)
{
    FolderPlanTaskVo outer;
    outer.id = u"outer"_s;
    // Set but empty means known to lie at the top level, which is not the same as the unset
    // ancestors of "unknown" below.
    outer.ancestors = QStringList{};
    FolderPlanTaskVo inner;
    inner.id = u"inner"_s;
    inner.parentId = u"outer"_s;
    inner.ancestors = QStringList{u"outer"_s};
    FolderPlanTaskVo unknown; // nested, with ancestors that could not be read
    unknown.id = u"unknown"_s;
    unknown.parentId = u"outer"_s;
    FolderPlanTaskVo other;
    other.id = u"other"_s;
    other.ancestors = QStringList{};
    FolderPlanTaskVo noId;
    noId.type = ContentType::note;
    const FolderPlanTaskVo aNote = note(u"n"_s, std::nullopt);

    // A folder is refused when it is the card itself or among the card's ancestors, as outer is
    // for inner. inner on outer is accepted although outer is already its parent: this rule does
    // not look at whether a move would change anything. A row without an id is refused.
    const struct
    {
        FolderPlanTaskVo card;
        FolderPlanTaskVo dragged;
        bool accepted;
    } cases[] = {
        {outer, outer, false},   // itself
        {inner, outer, false},   // into its own sub-folder
        {outer, inner, true},    // up to its parent
        {other, outer, true},    // a folder outside
        {unknown, other, false}, // unknown ancestors refuse folders
        {unknown, aNote, true},  // a note goes anywhere
        {inner, aNote, true},    {outer, noId, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folderAcceptsDrop(c.card, c.dragged), c.accepted)
            << c.card.id.value_or(u"-"_s).toStdString() << " <- " << c.dragged.id.value_or(u"-"_s).toStdString();
}

TEST(NoteListTexts, CrumbsFitAnyWidthKeepingTheEndsAndTwoCharactersOfACutMiddle)
{
    // Names of wide characters only: a cut leaves whole characters and no narrow digit.
    const QStringList names{u"我的笔记"_s,
                            u"高中生物必修一分子与细胞"_s,
                            u"第二章组成细胞的分子"_s,
                            u"第三节蛋白质是生命活动的主要承担者"_s,
                            u"氨基酸及其种类"_s,
                            u"脱水缩合与肽键的形成过程"_s,
                            u"蛋白质结构多样性的原因"_s,
                            u"蛋白质的功能举例"_s,
                            u"课后练习与易错题整理"_s,
                            u"期末复习重点难点归纳总结"_s};
    const QFontMetrics normal(appFont(13));
    // The last crumb has a font of its own, so it must be measured with its own metrics.
    const QFontMetrics last(appFont(13, 600));
    const int separator = normal.horizontalAdvance(u"›"_s) + 1 + 12;
    const int n = int(names.size());
    // Tries 56 widths, from 120 to 1385, so that heavy cutting and light cutting are both met.
    for (int available = 120; available <= 1400; available += 23) {
        SCOPED_TRACE(available);
        const QList<CrumbPiece> pieces = fitCrumbs(names, normal, last, separator, available);
        // Stops the test here, since front() and back() on an empty list are undefined.
        ASSERT_GE(pieces.size(), 2);
        EXPECT_EQ(pieces.front().index, 0);
        EXPECT_EQ(pieces.back().index, n - 1);
        // Separators stand only between pieces: three pieces take two.
        int width = int(pieces.size() - 1) * separator;
        int previous = -1;
        QString shown;
        for (const CrumbPiece& piece : pieces) {
            width += piece.width;
            shown += piece.text + u" › "_s;
            // A negative index marks the gap that replaces left-out crumbs. It has no name to
            // compare, and names[-1] would be out of range.
            if (piece.index < 0) {
                EXPECT_EQ(piece.text, u"…"_s);
                continue;
            }
            // Strictly growing indexes mean that no crumb is shown twice or out of order. previous
            // starts at -1 so that index 0 passes.
            EXPECT_GT(piece.index, previous);
            previous = piece.index;
            const bool isEnd = piece.index == 0 || piece.index == n - 1;
            if (piece.text != names[piece.index]) {
                EXPECT_TRUE(piece.text.endsWith(u"…"_s)) << piece.text.toStdString();
                // The size includes the "…", so 2 means one kept character and 3 means two.
                EXPECT_GE(piece.text.size(), isEnd ? 2 : 3)
                    << "a cut keeps a character of an end, two of a middle crumb: " << piece.text.toStdString();
            }
        }
        EXPECT_LE(width, available) << shown.toStdString();
    }
}

TEST(NoteListTexts, PlanArguments)
{
    ReviewPlan sm19;
    sm19.id = u"p-sm"_s;
    sm19.planType = u"sm19"_s;
    ReviewPlan custom; // a plan that has no id yet
    custom.planType = u"ebbinghaus"_s;
    // An sm19 plan gives 0, no time and the plan's id. The other plan gives 1 and the time passed
    // in, and its missing id becomes an empty string.
    EXPECT_EQ(notePlanArguments(sm19, 1234), (NotePlanArguments{0, std::nullopt, u"p-sm"_s}));
    EXPECT_EQ(notePlanArguments(custom, 1234), (NotePlanArguments{1, 1234, QString()}));
}

} // namespace
} // namespace bw

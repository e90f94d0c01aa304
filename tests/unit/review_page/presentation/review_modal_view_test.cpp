// What the review modal shows for a task and its cards, and the grade bar.
#include "app/features/review_page/presentation/review_modal.h"

#include <QLabel>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/review_page/presentation/grade_bar.h"
#include "app/features/review_page/presentation/review_markdown_view.h"
#include "app/components/review_buttons.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/tool_tip.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// Fills just the three fields these tests read. With no extra the field stays nullopt, which is
// how a plain text card differs from one with options, a hint or blanks.
NoteCard card(const QString& type, const QString& answer, std::optional<Json> extra = std::nullopt)
{
    NoteCard c;
    c.cardType = type;
    c.answer = answer;
    c.extra = std::move(extra);
    return c;
}

// Each test gets a new modal whose four callbacks do nothing but append to m_calls. A click is
// therefore checked by the list of calls and changes nothing on screen: to see a revealed or
// graded modal a test has to call buildReviewModal again with that input.
class ReviewModalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the modal is built and shown, so that no entrance is still running when a
        // test reads sizes and colours.
        platform::AnimationScale::setFactor(0);
        m_modal = std::make_unique<ReviewModal>(
            ReviewModalActions{.reveal = [this] { m_calls << u"reveal"_s; },
                               .grade = [this](int g) { m_calls << u"grade "_s + QString::number(g); },
                               .next = [this] { m_calls << u"next"_s; },
                               .closeModal = [this] { m_calls << u"close"_s; }});
        m_modal->resize(1280, 820);
        m_modal->show();
        // A fatal failure here keeps the test body from running, so no test measures a window that
        // never came up.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_modal.get()));
    }

    // Rebuilds the one modal in place, so a test can call it several times and look at each
    // result. The input is a queue of one task with a fixed id; a test that needs another index,
    // total or grade fills its own ReviewModalInput.
    void build(const QList<NoteCard>& cards, bool revealed = false, int algorithmType = 0)
    {
        ReviewModalInput in;
        in.task.id = u"t1"_s;
        in.task.noteTitle = u"笔记"_s;
        in.task.algorithmType = algorithmType;
        in.cards = cards;
        in.total = 1;
        in.revealed = revealed;
        m_modal->buildReviewModal(in);
        QTest::qWait(0); // the covers follow their bodies after layout
        QTest::qWait(0);
    }
    // Gives the section titles in child order, with a star where an answer cover lies inside, as
    // in "答案*". Sections left over from an earlier build would be listed too, so an exact match
    // also shows that a rebuild took the old ones away.
    [[nodiscard]] QStringList sections() const
    {
        QStringList out;
        for (QWidget* s : m_modal->findChildren<QWidget*>(u"reviewSection"_s)) {
            const bool covered = s->findChild<QWidget*>(u"answerCover"_s) != nullptr;
            out << s->property("sectionTitle").toString() + (covered ? u"*"_s : QString());
        }
        return out;
    }
    // Joins what a section shows with "|": first its labels, without the title and the cover's
    // text, then its markdown blocks, whatever their places on screen. A hint "提示：李白" above the
    // body "背" gives "提示：李白|背". The documents of one block are joined by line breaks, and an
    // unknown title gives a null string.
    [[nodiscard]] QString sectionText(const QString& title) const
    {
        for (QWidget* s : m_modal->findChildren<QWidget*>(u"reviewSection"_s)) {
            if (s->property("sectionTitle").toString() != title)
                continue;
            QStringList texts;
            for (QLabel* l : s->findChildren<QLabel*>())
                if (l->objectName() != u"sectionTitle"_s && l->objectName() != u"coverText"_s)
                    texts << l->text();
            for (MarkdownTextBlock* text : s->findChildren<MarkdownTextBlock*>(u"markdownText"_s)) {
                QStringList pieces;
                for (QTextDocument* document : text->documents())
                    pieces << document->toPlainText();
                texts << pieces.join(u'\n');
            }
            return texts.join(u'|');
        }
        return {};
    }

    std::unique_ptr<ReviewModal> m_modal;
    // The callbacks fired so far, in order; a grade carries its value, as in "grade 3".
    QStringList m_calls;
};

// The table runs unrevealed, so the stars tell which section hides the answer. A question card
// decides for question and answer wherever it stands in the list, and the same pair is the
// fallback when there are no cards. An item hides its own content. A supplement gets an open
// section of its own beside an item or a choice, but not in the question and answer form.
TEST_F(ReviewModalTest, SectionsFollowTheTypeWorkedOutFromTheCards)
{
    // One option and its key in an array under "correct", enough for the card to count as a
    // structured choice.
    const Json choice = {{"options", Json::array({Json{{"key", "A"}, {"text", "甲"}}})}, {"correct", {"A"}}};
    struct Case
    {
        const char* name;
        QList<NoteCard> cards;
        QStringList sections; // "*": covered
    };
    const QList<Case> cases = {
        {"qa", {card(u"question"_s, u"问"_s), card(u"answer"_s, u"答"_s)}, {u"问题"_s, u"答案*"_s}},
        {"a question wins over a choice card",
         {card(u"choice"_s, u"选"_s, choice), card(u"question"_s, u"问"_s)},
         {u"问题"_s, u"答案*"_s}},
        {"no question", {card(u"answer"_s, u"答"_s), card(u"supplement"_s, u"补"_s)}, {u"问题"_s, u"答案*"_s}},
        {"no cards", {}, {u"问题"_s, u"答案*"_s}},
        {"item", {card(u"item"_s, u"背"_s), card(u"supplement"_s, u"补"_s)}, {u"背诵内容*"_s, u"补充"_s}},
        {"choice",
         {card(u"choice"_s, u"选"_s, choice), card(u"supplement"_s, u"补"_s)},
         {u"题目"_s, u"答案*"_s, u"补充"_s}},
        {"fill-in, blank supplement",
         {card(u"fill_blank"_s, u"填"_s), card(u"supplement"_s, u"  "_s)},
         {u"题目"_s, u"答案*"_s}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since the rows share one expectation.
        SCOPED_TRACE(c.name);
        build(c.cards);
        EXPECT_EQ(sections(), c.sections);
    }

    build({card(u"choice"_s, u"选"_s, choice), card(u"question"_s, u"问"_s)}, true);
    EXPECT_EQ(sectionText(u"答案"_s), u"选"_s); // the choice card is one of the answers
    // Two fallbacks in one build: with no question card a placeholder stands under the question
    // title, and the supplement moves into the answer section under its own caption.
    build({card(u"answer"_s, u" \n "_s), card(u"supplement"_s, u"补"_s)}, true);
    EXPECT_EQ(sectionText(u"问题"_s), u"（该笔记还没有问题内容）"_s);
    EXPECT_EQ(sectionText(u"答案"_s), u"补充|补"_s); // caption and text; the blank answer is left out
    // The hint comes as a label of its own before the text to recite, with its prefix added by the
    // modal.
    build({card(u"item"_s, u"背"_s, Json{{"hint", "李白"}})}, true);
    EXPECT_EQ(sectionText(u"背诵内容"_s), u"提示：李白|背"_s);
    EXPECT_EQ(sections(), QStringList{u"背诵内容"_s}); // revealed: no cover anywhere
}

// A cover at least 80 high shows its text and the key hint; a lower one keeps the text and drops
// the hint. The two builds put one cover on each side of that limit.
TEST_F(ReviewModalTest, CoversShowTheirTextsByHeight)
{
    build({card(u"question"_s, u"问"_s), card(u"answer"_s, u"答"_s)});
    auto* tall = m_modal->findChild<QWidget*>(u"answerCover"_s);
    ASSERT_NE(tall, nullptr);
    EXPECT_GE(tall->height(), 80);
    EXPECT_TRUE(tall->findChild<QWidget*>(u"coverText"_s)->isVisible());
    EXPECT_TRUE(tall->findChild<QWidget*>(u"kbd"_s)->isVisible());

    // A choice's answer section is at least 120 high: its body 58.
    build({card(u"choice"_s, u"选"_s, Json{{"options", Json::array({Json{{"key", "A"}}})}})});
    // Looked up again, because the rebuild replaced the sections and the first cover went with
    // them.
    auto* low = m_modal->findChild<QWidget*>(u"answerCover"_s);
    ASSERT_NE(low, nullptr);
    // Pins the height to 56 up to 79 before the visibility checks, so that a layout change which
    // makes the cover taller fails here and not at the key hint. The expected 58 lies inside.
    ASSERT_GE(low->height(), 56);
    ASSERT_LT(low->height(), 80);
    EXPECT_TRUE(low->findChild<QWidget*>(u"coverText"_s)->isVisible());
    EXPECT_FALSE(low->findChild<QWidget*>(u"kbd"_s)->isVisible());

    // The callback just records, so the cover stays; what counts is that one click asks for one
    // reveal.
    QTest::mouseClick(low, Qt::LeftButton);
    EXPECT_EQ(m_calls, QStringList{u"reveal"_s});
}

// Each case is built twice for the same task, ungraded and then graded. The banner must appear
// with the second build, and the progress must count the current task only once it is graded:
// index 2 of 5 goes from 2/5 to 3/5.
TEST_F(ReviewModalTest, TheDoneBannerAndTheCounter)
{
    struct Case
    {
        int index;
        int total;
        int algorithmType;
        int grade;
        QString text;
        QString button;
        QString counter;
    };
    // The index counts from zero and the counter from one, so index 2 of 5 reads "3 / 5" with 5 -
    // 2 - 1 = 2 left. Grade 4 is not among the values the four-button bar sends, so under
    // algorithm 1 it is named as on the six-grade scale. With nothing left, both the text and the
    // button change to the end of the round.
    const Case cases[] = {
        {2, 5, 1, 3, u"已记录：Good · 还剩 2 个"_s, u"继续复习下一个"_s, u"3 / 5  剩余 2"_s},
        {0, 3, 1, 4, u"已记录：轻松回忆 · 还剩 2 个"_s, u"继续复习下一个"_s, u"1 / 3  剩余 2"_s},
        {0, 1, 0, 5, u"本轮复习完成"_s, u"回到天空视图"_s, u"1 / 1  剩余 0"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ReviewModalInput in;
        in.task.id = u"t"_s + QString::number(c.index);
        in.task.algorithmType = c.algorithmType;
        in.index = c.index;
        in.total = c.total;
        in.revealed = true;
        m_modal->buildReviewModal(in);
        EXPECT_EQ(m_modal->findChild<QWidget*>(u"doneBanner"_s), nullptr);
        EXPECT_DOUBLE_EQ(m_modal->progress(), double(c.index) / c.total);
        in.graded = true;
        in.lastGrade = c.grade;
        m_modal->buildReviewModal(in);
        EXPECT_EQ(m_modal->findChild<QLabel*>(u"doneText"_s)->text(), c.text);
        EXPECT_EQ(m_modal->findChild<GradientButton*>(u"gradientButton"_s)->label(), c.button);
        EXPECT_EQ(m_modal->findChild<QLabel*>(u"counter"_s)->property("plainText").toString(), c.counter);
        EXPECT_DOUBLE_EQ(m_modal->progress(), double(c.index + 1) / c.total);
    }
    // The last case's button is still up. It sends "next" although no task is left, so ending the
    // round is up to the receiver. The single entry also shows that the six builds called nothing.
    QTest::mouseClick(m_modal->findChild<GradientButton*>(u"gradientButton"_s), Qt::LeftButton);
    EXPECT_EQ(m_calls, QStringList{u"next"_s});
}

// The header's note title is cut to the header's width, again at each resize.
TEST_F(ReviewModalTest, TheNoteTitleIsElidedAgainWhenTheHeaderWidens)
{
    // Doubled so that it cannot fit a modal 420 wide.
    const QString title = u"细胞呼吸与光合作用的能量转换过程以及两者在植物体内的相互联系和区别"_s.repeated(2);
    ReviewModalInput in;
    in.task.id = u"t1"_s;
    in.task.noteTitle = title;
    in.total = 1;
    m_modal->resize(420, 700);
    m_modal->buildReviewModal(in);
    auto* label = m_modal->findChild<QLabel*>(u"noteTitle"_s);
    // The text is cut once the layout has given the label its width, so the ellipsis is waited for
    // and not read straight after the build.
    ASSERT_TRUE(QTest::qWaitFor([label] { return label->text().endsWith(u'…'); }, 30000));
    const qsizetype narrow = label->text().size();

    m_modal->resize(1280, 820);
    ASSERT_TRUE(QTest::qWaitFor([label, narrow] { return label->text().size() > narrow; }, 30000));
    // Longer is not enough: the new text must still fit the label.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    // Dropping the last character takes off the ellipsis, and what is left must be the start of
    // the title. The check also holds if the whole title fits, as a title less its last character
    // is still its start.
    EXPECT_TRUE(title.startsWith(label->text().chopped(1)));
}

// The page beneath shows, dimmed, from the first frame on, and the last page given stays.
TEST_F(ReviewModalTest, TheBackdropShowsAtOnceAndTheLastOneGivenStays)
{
    build({card(u"question"_s, u"问"_s)});
    // A page of one flat colour in the modal's size, so a single pixel tells which page is
    // showing.
    const auto page = [this](Qt::GlobalColor colour) {
        QImage image(m_modal->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        return image;
    };
    // A spot near the top left, outside the card, where the backdrop shows. The limits used below
    // are far under 255 because the page is dimmed.
    const auto corner = [this] { return m_modal->grab(QRect(4, 4, 2, 2)).toImage().pixelColor(0, 0); };
    m_modal->setBackdrop(page(Qt::red));
    // Read with no turn of the event loop after setBackdrop, so the colour cannot depend on a
    // worker's result having arrived.
    EXPECT_GT(corner().red(), 50);
    m_modal->setBackdrop(page(Qt::green));
    EXPECT_GT(corner().green(), 50);
    QTest::qWait(200); // the workers have scaled both
    // If the result for the red page were still taken after the green one was given, red would
    // rise here and green would fall.
    EXPECT_GT(corner().green(), 50);
    EXPECT_LT(corner().red(), 30);
}

// The entrance draws a kept picture of the card: cards that come while it
// plays must show in it, not the card as it was when the entrance began.
TEST_F(ReviewModalTest, CardsThatComeDuringTheEntranceShowInIt)
{
    build({card(u"question"_s, u"问"_s)});
    platform::AnimationScale::setFactor(6); // long enough to look at it half-way
    m_modal->playEntrance();
    QTest::qWait(300);
    // Counts the pixels of the card's area brighter than 60 of 255. Text is light on a dark card,
    // so more text means a higher count.
    const auto litPixels = [this] {
        const QImage shot = m_modal->grab(m_modal->card()->geometry()).toImage();
        int lit = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                lit += qGray(shot.pixel(x, y)) > 60 ? 1 : 0;
        return lit;
    };
    const int before = litPixels();
    // The effect is there while the entrance plays. It is checked after both counts: had the
    // entrance ended in between, the second picture would show the live card and prove nothing.
    ASSERT_NE(m_modal->card()->graphicsEffect(), nullptr); // still entering
    const QString paragraph = u"光合作用分为光反应与暗反应两个阶段。"_s.repeated(4) + u"\n\n"_s;
    build({card(u"question"_s, paragraph.repeated(6))});
    QTest::qWait(50);
    const int after = litPixels();
    ASSERT_NE(m_modal->card()->graphicsEffect(), nullptr);
    // More than double plus 500, since the entrance moving on between the two shots may light some
    // pixels by itself. Six long paragraphs in place of one character must exceed that by far.
    EXPECT_GT(after, 2 * before + 500) << before << " -> " << after;
    // The scale is shared by the whole process, so it is put back for the tests that follow.
    platform::AnimationScale::setFactor(0);
}

TEST_F(ReviewModalTest, OnlyTheCloseButtonCloses)
{
    build({card(u"question"_s, u"问"_s)});
    // A click beside the card must not count as closing, so a stray click cannot end a review.
    QTest::mouseClick(m_modal.get(), Qt::LeftButton, {}, QPoint(5, 5)); // the dimmed area
    EXPECT_TRUE(m_calls.isEmpty());
    auto* close = m_modal->findChild<HoverButton*>(u"closeButton"_s);
    EXPECT_EQ(platform::ToolTip::textOf(close), u"关闭（Esc）"_s);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(m_calls, QStringList{u"close"_s});
}

// The bar has two scales: four buttons under FSRS-7 and six otherwise. setState switches the
// scale, the chosen grade and whether clicks are sent, on the same bar.
TEST(GradeBar, PositionsSendTheirValuesAndADisabledBarStillExplains)
{
    platform::AnimationScale::setFactor(0);
    QList<int> sent;
    QWidget window; // room below the bar for the hint
    window.resize(700, 300);
    GradeBar bar(
        true, std::nullopt, [&sent](int g) { sent << g; }, true, &window);
    bar.setGeometry(0, 0, 700, 70);
    window.show();
    // Searched anew at each call, because setState can change the number of buttons.
    auto buttons = [&bar] { return bar.findChildren<HoverButton*>(u"rateButton"_s); };
    ASSERT_EQ(buttons().size(), 4);
    for (HoverButton* b : buttons())
        QTest::mouseClick(b, Qt::LeftButton);
    // Under FSRS-7 a button sends a value on the common scale of 0 to 5, not its position: the
    // second sends 2 and the fourth 5. That all four arrive also shows that the bar does not lock
    // itself after the first click.
    EXPECT_EQ(sent, (QList<int>{0, 2, 3, 5}));
    EXPECT_EQ(platform::ToolTip::textOf(buttons()[3]), u"Easy · < 2 周"_s);

    struct Selected
    {
        bool isFsrs7;
        std::optional<int> grade;
        int selectedPosition; // 0: none
    };
    // Positions count from one, so grade 0 on the six-button bar is position 1 and grade 4 is
    // position 5. Under FSRS-7 grade 5 is position 4, while 1 and 4 have no button and select
    // none. No grade is nullopt, as 0 is a real grade.
    const Selected cases[] = {{true, std::nullopt, 0}, {true, 1, 0}, {true, 4, 0}, {true, 5, 4},
                              {false, 4, 5},           {false, 0, 1}};
    for (const Selected& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isFsrs7 << " " << c.grade.value_or(-1));
        bar.setState(true, c.grade, c.isFsrs7);
        int selected = 0;
        for (HoverButton* b : buttons())
            if (b->property("selected").toBool())
                selected = b->property("number").toInt();
        EXPECT_EQ(selected, c.selectedPosition);
    }

    // Emptied so that the clicks on the disabled bar are judged alone.
    sent.clear();
    bar.setState(false, std::nullopt, false);
    ASSERT_EQ(buttons().size(), 6);
    // On the six-button bar the value is the index, 0 to 5.
    EXPECT_EQ(buttons()[5]->property("gradeValue").toInt(), 5);
    for (HoverButton* b : buttons()) {
        QTest::mouseClick(b, Qt::LeftButton);
        // A disabled bar marks its buttons inactive and gives them the plain arrow, and the clicks
        // go nowhere; their hints must still work, as the next checks show.
        EXPECT_FALSE(b->isActive());
        EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor);
    }
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(platform::ToolTip::textOf(buttons()[0]), u"完全忘记 · < 10 分钟"_s);
    QTest::mouseMove(buttons()[0]);
    // Brings the hint up at once instead of after the hover delay.
    platform::ToolTip::showNow(buttons()[0]);
    // Looked for from the window, because the hint is not a child of the bar, which would clip it.
    auto* tip = bar.window()->findChild<QLabel*>(u"toolTip"_s);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    // Both tops are taken in window coordinates: the hint must start at least 40 below the
    // button's top, so that it does not cover what it explains.
    EXPECT_GE(tip->mapTo(bar.window(), QPoint(0, 0)).y(), buttons()[0]->mapTo(bar.window(), QPoint(0, 0)).y() + 40);
}

} // namespace
} // namespace bw

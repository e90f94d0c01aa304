/*
 * Checks three sides of an editor card: how its characters are counted, how it is painted, and
 * what its type and save state show. The counting tests hold a CardCharacterCounter that lives
 * across many texts against countCardCharacters, which gets nothing but the text and so serves as
 * the reference. The painting tests grab a window as images and compare them pixel by pixel, once
 * with Qt's opacity effect as the reference and once with a full grab as the reference for partial
 * ones. The last test pins fixed texts and heights.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <QGraphicsOpacityEffect>
#include <QImage>

#include "app/features/notes/presentation/editor/editor_cards.h"
#include "app/shared/card_markdown/card_markdown.h"
#include "app/shared/editor/editor_state.h"
#include "platform/ui/animation_scale.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

TEST(EditorCardsTest, TheCountDropsMarkupAndWhiteSpace)
{
    struct Case
    {
        QString markdown;
        int count;
    };
    const Case cases[] = {
        {u"\u2800\n"_s, 0},
        {u"abc\n![](http://x/y.png)\n"_s, 3}, // an image is no characters
        {u"# 标题\n\n**粗体** 与 <u>下划线</u>\n"_s, 8},
        {u"a b\u3000c\td\n"_s, 4},
        {u"😀"_s, 2}, // UTF-16 units
        // Shown as the editor shows them: a run of stars is a divider, escaped ones are stars.
        {QString(40'019, u'*'), 0},
        {u"\\*\\*\\*"_s, 3},
        {u"1 * 2 = 2"_s, 5},
        // One counter goes through the cases in turn, keeping the lines it saw.
        {u"abc\n# 标题\n\n**粗体** 与 <u>下划线</u>\n"_s, 11},
        {u"abc\n# 标题\n\n**粗体** 与 <u>下划线</u>\nabc\n"_s, 14},
        {u"abc\n"_s, 3},
    };
    CardCharacterCounter counter;
    // The last text takes the total from 14 back to 3, so lines the counter kept must stop
    // counting once they have left the text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown.toStdString());
        EXPECT_EQ(countCardCharacters(c.markdown), c.count);
        EXPECT_EQ(counter.count(c.markdown), c.count);
    }
}

// A counter kept across edits anywhere in a long text counts as a count from scratch.
TEST(EditorCardsTest, ACountKeptAcrossEditsIsTheCountOfTheWholeText)
{
    const QString pieces[] = {u"a"_s,  u"细胞"_s, u"\n"_s,  u"\n\n"_s, u"# "_s, u"**"_s,  u"*"_s, u"***"_s,
                              u"- "_s, u"1. "_s,  u"|a|"_s, u"|-|"_s,  u"`"_s,  u"$x$"_s, u" "_s, u"![](u.png)"_s};
    QString text;
    // There are 16 pieces and an extra line break after every seventh step; as 7 and 16 share no
    // factor, each piece comes to stand before an added break within the first 112 steps.
    for (int i = 0; i < 300; ++i)
        text += pieces[i % std::size(pieces)] + (i % 7 == 0 ? u"\n"_s : QString());
    // The fixed seed makes the edits the same on every run, so the edit number in a failure is
    // enough to reach it again.
    std::mt19937 random(7);
    // Yields 0 to n - 1. The max turns n = 0 into 1, so an empty range gives 0 and not a modulo by
    // zero.
    const auto below = [&random](qsizetype n) { return qsizetype(random() % std::max<qsizetype>(1, n)); };
    CardCharacterCounter counter;
    for (int edit = 0; edit < 400; ++edit) {
        // The + 1 lets an edit land at the very end of the text too.
        const qsizetype at = below(text.size() + 1);
        // Every third edit removes up to 11 units, held to what is left behind at. Every fifth
        // inserts nothing, so edit 1 only inserts, edit 15 can only delete, and edit 5 counts an
        // unchanged text again.
        const qsizetype cut = edit % 3 == 0 ? std::min(text.size() - at, below(12)) : 0;
        text.replace(at, cut, edit % 5 == 0 ? QString() : pieces[below(std::size(pieces))]);
        SCOPED_TRACE(edit);
        // Stops at the first difference, since the counter carries what it kept into each later
        // edit.
        ASSERT_EQ(counter.count(text), countCardCharacters(text));
    }
    // From a long text straight to an empty one: no kept line may still add to the total.
    ASSERT_EQ(counter.count(QString()), 0);
    ASSERT_EQ(counter.count(u"ab\ncd"_s), 4);
}

TEST(EditorCardsTest, AnInactiveCardIsFadedAsQtsOpacityEffectFadesItWholeOrInPart)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += u"线粒体是有氧呼吸的主要场所，**内膜向内折叠**形成嵴。\n\n"_s;
    EditorState state(markdownToCompatibleDocument(text));
    QWidget window;
    window.resize(640, 480);
    // The window owns the section. The state is declared before the window and so is destroyed
    // after it, which keeps it alive for as long as the section.
    auto* section = new CardSection(state, u"c1"_s, u"answer"_s, QString(), false, false, {}, &window);
    section->setGeometry(0, -120, 640, 1600); // taller than the window, as a long card
    window.show();
    ASSERT_FALSE(section->isActive());
    const QRect part(37, 51, 233, 149);
    // Both images must be taken before the effect is set: setGraphicsEffect deletes any effect the
    // section already holds, and later grabs go through Qt's.
    const QImage whole = window.grab().toImage();
    const QImage inPart = window.grab(part).toImage();
    // Qt's own effect, which draws the whole card offscreen every time.
    section->setGraphicsEffect(new QGraphicsOpacityEffect(section));
    auto* reference = static_cast<QGraphicsOpacityEffect*>(section->graphicsEffect());
    reference->setOpacity(0.7);
    EXPECT_EQ(whole, window.grab().toImage());
    EXPECT_EQ(inPart, window.grab(part).toImage());
}

TEST(EditorCardsTest, ALongCardPaintedInPartShowsThePixelsOfItPaintedWhole)
{
    // A part is drawn with the card's outline cut short beyond it: about
    // its rounded ends, in its middle, faded or lit with its glow.
    platform::AnimationScale::setFactor(0); // lit or faded at once
    EditorState state(markdownToCompatibleDocument(u"线粒体\n"_s));
    QWidget window;
    window.resize(640, 480);
    auto* section = new CardSection(state, u"c1"_s, u"answer"_s, QString(), false, false, {}, &window);
    window.show();
    struct Case
    {
        const char* name;
        int top; // of the card in the window
        bool active;
    };
    // The card is 1600 high. At top 20 its upper end shows, at -700 neither end does, and at -1150
    // its lower end stands at row 450 of the window's 480.
    const Case cases[] = {
        {"its top", 20, false},     {"its middle", -700, false},     {"its bottom", -1150, false},
        {"its top, lit", 20, true}, {"its middle, lit", -700, true}, {"its bottom, lit", -1150, true},
    };
    // The first two reach over the card's upper end at row 20, the last over its lower end at row
    // 450; the third lies near the middle of the window.
    const QRect parts[] = {{0, 0, 640, 40}, {30, 10, 200, 24}, {0, 200, 640, 36}, {0, 300, 640, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        section->setGeometry(0, c.top, 640, 1600);
        section->setActive(c.active);
        // Grabbed anew for each case, after the section has moved and changed state, since the
        // parts are cut from this image.
        const QImage whole = window.grab().toImage();
        for (const QRect& part : parts) {
            SCOPED_TRACE(part.y());
            EXPECT_EQ(window.grab(part).toImage(), whole.copy(part));
        }
    }
}

TEST(EditorCardsTest, EachCardTypeHasItsLabelPlaceholderAndHeight)
{
    struct Case
    {
        const char* type;
        const char* label;
        const char* placeholder;
        int minHeight;
    };
    // A type outside the named ones, here anything, gets the values of supplement.
    const Case cases[] = {
        {"question", "问题", "写下你想记住的问题…", 110},
        {"answer", "答案", "写下答案或要点…", 190},
        {"choice", "题目", "写下选择题题干…", 120},
        {"fill_blank", "题目", "写下填空题干，可用 ___ 表示空格…", 120},
        {"item", "背诵内容", "写下需要整段背诵的内容…", 190},
        {"supplement", "补充", "写下补充内容…", 90},
        {"anything", "补充", "写下补充内容…", 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const CardVisualStyle style = CardVisualStyle::of(QString::fromUtf8(c.type));
        EXPECT_EQ(style.label, QString::fromUtf8(c.label));
        EXPECT_EQ(style.placeholder, QString::fromUtf8(c.placeholder));
        EXPECT_EQ(style.minHeight, c.minHeight);
    }
    // The order counts too, as the lists are compared item by item.
    EXPECT_EQ(AddCardMenu::kinds(), (QStringList{u"补充"_s, u"原理解析"_s, u"例题"_s, u"易错点"_s}));
    EXPECT_EQ(SaveStatusIndicator::textOf(EditorSaveStatus::saved), u"已保存"_s);
    EXPECT_EQ(SaveStatusIndicator::textOf(EditorSaveStatus::dirty), u"未保存"_s);
    EXPECT_EQ(SaveStatusIndicator::textOf(EditorSaveStatus::saving), u"保存中…"_s);
    EXPECT_EQ(SaveStatusIndicator::textOf(EditorSaveStatus::failed), u"保存失败"_s);
}

} // namespace
} // namespace bw

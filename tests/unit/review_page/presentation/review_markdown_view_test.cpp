#include "app/features/review_page/presentation/review_markdown_view.h"

#include <algorithm>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include "app/components/images/image_box.h"
#include "platform/ui/animation_scale.h"
#include "tests/support/deep_card_texts.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

QString pngBase64(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// The text of each paragraph, a long one written as several blocks joined.
QStringList blocksOf(const MarkdownDark& view)
{
    QStringList out;
    bool continued = false;
    for (QTextDocument* doc : view.documents()) {
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            if (continued)
                out.back() += b.text();
            else
                out << b.text();
            continued = b.blockFormat().boolProperty(continuedBlockProperty);
        }
    }
    return out;
}

// The format of the first character of text in the view.
QTextCharFormat formatOf(const MarkdownDark& view, const QString& text)
{
    for (QTextDocument* doc : view.documents()) {
        QTextCursor found = doc->find(text);
        if (!found.isNull()) {
            found.setPosition(found.selectionStart() + 1);
            return found.charFormat();
        }
    }
    ADD_FAILURE() << "no " << text.toStdString();
    return {};
}

TEST(MarkdownDark, TextIsBuiltFromTheTreeAndNeverBecomesMarkup)
{
    struct Case
    {
        QString markdown;
        QStringList blocks;
    };
    const Case cases[] = {
        {u"一行\n二行"_s, {u"一行 二行"_s}}, // one paragraph: the lines are joined
        {u"一段\n\n二段"_s, {u"一段"_s, u"二段"_s}},
        {u"<u>下划线</u> 和 $x^2$"_s, {u"<u>下划线</u> 和 $x^2$"_s}},
        {u"<div>块</div>"_s, {u"<div>块</div>"_s}},
        {u"行一  \n行二"_s, {u"行一\u2028行二"_s}}, // a hard break stays a break
        {u"[链接](http://example.invalid)"_s, {u"链接"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown.toStdString());
        MarkdownDark view(c.markdown);
        EXPECT_EQ(blocksOf(view), c.blocks);
    }

    MarkdownDark styled(u"# 大\n## 中\n### 小\n_斜_ **粗** `码`\n\n> 引\n\n[链](http://example.invalid)"_s);
    EXPECT_TRUE(formatOf(styled, u"斜"_s).fontItalic());
    EXPECT_FALSE(formatOf(styled, u"斜"_s).fontUnderline());
    EXPECT_EQ(formatOf(styled, u"粗"_s).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatOf(styled, u"码"_s).foreground().color(), QColor(0xFFFBBF24));
    EXPECT_EQ(formatOf(styled, u"链"_s).foreground().color(), QColor(0xFF93C5FD));
    EXPECT_EQ(formatOf(styled, u"引"_s).foreground().color(), QColor(0xFFCBD5E1));
    EXPECT_EQ(formatOf(styled, u"引"_s).font().pixelSize(), 16);
    const int sizes[] = {formatOf(styled, u"大"_s).font().pixelSize(), formatOf(styled, u"中"_s).font().pixelSize(),
                         formatOf(styled, u"小"_s).font().pixelSize()};
    EXPECT_EQ(sizes[0], 22);
    EXPECT_EQ(sizes[1], 19);
    EXPECT_EQ(sizes[2], 17);
}

// A stored card may nest far deeper than the editor writes (an import, a
// download). The view walks a hundred levels and shows what lies deeper as
// the text it is; indents stop growing, so that text stays in the column.
TEST(MarkdownDark, DeeplyNestedCardsShowTheRestAsText)
{
    for (const test::DeepCardText& deep : test::deepCardTexts()) {
        SCOPED_TRACE(deep.name);
        const MarkdownDark view(deep.text);
        EXPECT_TRUE(blocksOf(view).join(u'\n').contains(deep.innermost));
        for (QTextDocument* doc : view.documents()) {
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
                EXPECT_LE(b.blockFormat().leftMargin(), 8 * 14 + 7 * 22); // eight levels of quote and of list
        }
    }
    // The hundred-and-first quote on, as written.
    const MarkdownDark quotes(QString(20000, u'>') + u" 深处"_s);
    ASSERT_FALSE(blocksOf(quotes).isEmpty());
    EXPECT_EQ(blocksOf(quotes).back(), QString(19900, u'>') + u" 深处"_s);
    const MarkdownDark lines(u"> a\n>> b\n"_s + QString(200, u'>') + u" c\n"_s + QString(200, u'>') + u" d"_s);
    EXPECT_EQ(blocksOf(lines).back(), QString(100, u'>') + u" c\u2028"_s + QString(200, u'>') + u" d"_s);
}

// How much ink a font puts down for a line of Chinese text.
double inkOf(const QFont& font)
{
    const QString text = u"记忆曲线复习间隔"_s;
    QImage image(QFontMetrics(font).horizontalAdvance(text) + 8, QFontMetrics(font).height() + 8,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(4, 4 + QFontMetrics(font).ascent(), text);
    p.end();
    double ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qAlpha(image.pixel(x, y));
    return ink;
}

// The faces the screens ship with decide what a weight looks like: each
// heading must be drawn heavier than the body text of its size.
TEST(MarkdownDark, HeadingsAreDrawnHeavierThanTheBody)
{
    MarkdownDark view(u"### 三级\n\n正文"_s);
    const QFont body = formatOf(view, u"正文"_s).font();
    const QFont heading = formatOf(view, u"三级"_s).font();
    ASSERT_EQ(heading.pixelSize(), body.pixelSize());
    EXPECT_GT(inkOf(heading), 1.1 * inkOf(body));
}

// A card far longer than the view, of wide letters: the height guessed from
// its text is a poor one, so what is shown depends on the guesses giving way
// to what was measured.
QString longCard()
{
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += u"%1 "_s.arg(i) + u"WWWWWWWWWW "_s.repeated(12) + u"\n\n"_s;
    return text + u"# 末尾的标题"_s;
}

struct ScrolledView
{
    explicit ScrolledView(const QString& text)
        : view(new MarkdownDark(text))
    {
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setFrameShape(QFrame::NoFrame);
        QPalette dark = area.palette();
        dark.setColor(QPalette::Window, Qt::black);
        area.viewport()->setPalette(dark);
        area.viewport()->setAutoFillBackground(true);
        area.setWidget(view);
        area.resize(660, 500);
        area.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        QTest::qWait(20);
    }
    QImage shown() const { return area.viewport()->grab().toImage(); }

    QScrollArea area;
    MarkdownDark* view;
};

// A long card is laid out only where it is shown: its end is reached by
// scrolling and drawn there, and a new width lays the shown text out again.
TEST(MarkdownDark, ALongCardIsLaidOutWhereItIsShown)
{
    ScrolledView scrolled(longCard());
    QScrollArea& area = scrolled.area;
    MarkdownDark* view = scrolled.view;
    const QList<QTextDocument*> pieces = view->documents();
    ASSERT_GT(pieces.size(), 10);
    auto laidOutAt = [&](int width) {
        return std::count_if(pieces.begin(), pieces.end(), [&](QTextDocument* d) { return d->textWidth() == width; });
    };
    EXPECT_LE(laidOutAt(view->width()), 2);

    // The text below the view is laid out as it comes into view, and the
    // scroll range follows what it measures.
    auto scrollToTheEnd = [&] {
        QScrollBar* bar = area.verticalScrollBar();
        for (int i = 0; i < 20 && !(bar->value() == bar->maximum() && i > 2); ++i) {
            bar->setValue(bar->maximum());
            QTest::qWait(10);
        }
        QTest::qWait(20);
    };
    auto endIsShown = [&] {
        // The heading is drawn at the bottom of the view, white on black.
        const QImage shown = scrolled.shown();
        int ink = 0;
        for (int y = shown.height() - 60; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                ink += qGray(shown.pixel(x, y)) > 160 ? 1 : 0;
        return ink > 100;
    };
    scrollToTheEnd();
    EXPECT_EQ(pieces.back()->textWidth(), view->width());
    EXPECT_TRUE(endIsShown());
    EXPECT_LE(laidOutAt(view->width()), 4);
    EXPECT_EQ(blocksOf(*view).back(), u"末尾的标题"_s);

    const int wideHeight = view->height();
    area.resize(420, 500);
    scrollToTheEnd();
    EXPECT_EQ(pieces.back()->textWidth(), view->width());
    EXPECT_GT(view->height(), wideHeight);
    EXPECT_TRUE(endIsShown());
}

// Scrolling up from the middle of a long card: each piece measured above
// the top of the view moves nothing that is shown.
TEST(MarkdownDark, ScrollingUpALongCardKeepsWhatIsShownInPlace)
{
    ScrolledView scrolled(longCard());
    QScrollBar* bar = scrolled.area.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QTest::qWait(50);
    constexpr int step = 200;
    int moved = 0;
    for (int i = 0; i < 40; ++i) {
        const QImage before = scrolled.shown();
        bar->setValue(bar->value() - step);
        QTest::qWait(30);
        const QImage after = scrolled.shown();
        // What was at the top is now a step further down.
        if (after.copy(0, step, after.width(), after.height() - step)
            != before.copy(0, 0, before.width(), before.height() - step))
            ++moved;
    }
    EXPECT_EQ(moved, 0);
}

class MarkdownImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_window.resize(700, 900);
        m_window.show();
    }
    MarkdownDark* show(const QString& markdown)
    {
        auto* view = new MarkdownDark(markdown, &m_window);
        view->setGeometry(0, 0, 600, 800);
        view->show();
        return view;
    }
    static bool settled(const MarkdownDark* view)
    {
        return QTest::qWaitFor(
            [view] {
                for (ImageBox* image : view->images())
                    if (image->status() == ImageBox::Status::loading)
                        return false;
                return true;
            },
            30'000);
    }

    QTemporaryDir m_dir;
    QWidget m_window;
};

TEST_F(MarkdownImageTest, ImagesByTheirSourceAndTheFailureBox)
{
    const QString spaced = m_dir.filePath(u"my picture.png"_s);
    ASSERT_TRUE(QImage::fromData(QByteArray::fromBase64(pngBase64(30, 20).toLatin1())).save(spaced));
    const QString data = pngBase64(40, 10);
    struct Case
    {
        QString source;
        ImageBox::Status status;
    };
    const Case cases[] = {
        {u"data:image/png;base64,"_s + data, ImageBox::Status::loaded},
        {u"data:image/png;base64,@@@"_s, ImageBox::Status::failed},
        {u"data:"_s + data, ImageBox::Status::failed}, // no comma: the whole text is no Base64
        {QString(spaced).replace(u' ', u"%20"_s), ImageBox::Status::loaded},
        {m_dir.filePath(u"missing.png"_s), ImageBox::Status::failed},
        {u"//host/share/x.png"_s, ImageBox::Status::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.left(60).toStdString());
        MarkdownDark* view = show(u"前\n\n![图]("_s + c.source + u")\n\n后"_s);
        ASSERT_TRUE(settled(view));
        ASSERT_EQ(view->images().size(), 1);
        ImageBox* image = view->images().front();
        EXPECT_EQ(image->status(), c.status);
        if (c.status == ImageBox::Status::failed) {
            EXPECT_EQ(image->height(), 72);
        }
        EXPECT_EQ(blocksOf(*view), (QStringList{u"前"_s, u"后"_s})); // the text around it renders
        delete view;
    }
}

TEST_F(MarkdownImageTest, ALoadedImageKeepsItsSizeWithinTheColumn)
{
    MarkdownDark* small = show(u"![](data:image/png;base64,"_s + pngBase64(40, 10) + u")"_s);
    MarkdownDark* wide = show(u"![](data:image/png;base64,"_s + pngBase64(1200, 300) + u")"_s);
    ASSERT_TRUE(settled(small));
    ASSERT_TRUE(settled(wide));
    EXPECT_EQ(small->images().front()->size(), QSize(40, 10));
    EXPECT_EQ(wide->images().front()->size(), QSize(600, 150));
    // Decoded for the column, not at its own 1200 pixels.
    EXPECT_EQ(wide->images().front()->image().width(), qRound(600 * wide->devicePixelRatioF()));
}

TEST(MarkdownColumn, CaptionsAndAiTags)
{
    auto make = [](const QString& type, std::optional<QString> title, bool ai) {
        NoteCard c;
        c.cardType = type;
        c.title = std::move(title);
        c.answer = u"内容"_s;
        c.isAiGenerated = ai;
        return c;
    };
    QWidget window;
    window.resize(600, 600);
    std::unique_ptr<QWidget> column(
        buildMarkdownColumn({make(u"answer"_s, std::nullopt, true), make(u"supplement"_s, std::nullopt, false),
                             make(u"supplement"_s, u"例句"_s, true)},
                            u"空"_s, &window));
    column->setGeometry(0, 0, 600, 600);
    window.show();
    QStringList captions;
    for (QLabel* l : column->findChildren<QLabel*>(u"supplementCaption"_s))
        captions << l->text();
    EXPECT_EQ(captions, (QStringList{u"补充"_s, u"例句"_s}));
    const QList<QWidget*> tags = column->findChildren<QWidget*>(u"aiTag"_s);
    ASSERT_EQ(tags.size(), 2);
    EXPECT_GT(tags[0]->mapTo(column.get(), QPoint(0, 0)).x(), 400); // the answer's tag: right-aligned
    const QLabel* example = column->findChildren<QLabel*>(u"supplementCaption"_s)[1];
    const int captionMiddle = example->mapTo(column.get(), example->rect().center()).y();
    EXPECT_NEAR(tags[1]->mapTo(column.get(), tags[1]->rect().center()).y(), captionMiddle, 3); // one row
    EXPECT_GT(tags[1]->mapTo(column.get(), QPoint(0, 0)).x(), example->mapTo(column.get(), QPoint(0, 0)).x());

    std::unique_ptr<QWidget> empty(buildMarkdownColumn({}, u"（暂无补充内容）"_s));
    EXPECT_EQ(static_cast<QLabel*>(empty.get())->text(), u"（暂无补充内容）"_s);
}

} // namespace
} // namespace bw

/*
 * Shows the card editor in fixed states: with every block kind, with selections, menus and dialogs
 * open, empty, and with images. A build step makes an editor harness from Markdown text, and the
 * settle step casts the widget back to that harness to place the caret, send keys or hover. The
 * settle steps address blocks by number, so they depend on the order of blocks in the sample
 * texts. The image screen also runs a local server and its own image cache, which have to stay
 * alive as long as the window.
 */
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "app/components/editor/cached_resizable_image.h"
#include "app/components/editor/editor_toolbar.h"
#include "app/components/images/brindlewick_image_cache.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/tool_tip.h"
#include "tests/support/images/image_server.h"
#include "tools/card-editor-harness/card_editor_harness.h"
#include "tools/screenshot/screen_data.h"
#include "tools/screenshot/screenshot_screens.h"

using namespace Qt::StringLiterals;

namespace bw::tools {

namespace {

// The screens below count on this order: blocks 0 to 2 are the headings, 3 is the paragraph with
// its soft line break, 4 is the empty paragraph and 5 the first bulleted item. A block added
// before these shifts the numbers in the settle steps. The character U+2800 stands for an empty
// paragraph, which Markdown itself cannot express.
const QString everyBlock =
    u"# 第一章 细胞\n\n## 细胞的结构\n\n### 细胞膜\n\n"
    u"细胞膜由 **磷脂双分子层** 构成，_具有流动性_，<u>选择透过性</u>，~~全透性~~，见 `membrane`。\n"
    u"第二行是软换行。\n\n\u2800\n\n"
    u"* 线粒体：**有氧呼吸**的主要场所\n\t* 内膜向内折叠形成嵴\n\n"
    u"1. 分离\n\n1. 染色\n\n"
    u"- [x] 复习细胞器\n\n- [ ] 完成练习题\n\n"
    u"> 细胞是生命活动的基本单位。\n\n---\n\n"
    u"|结构|功能|\n|-|-|\n|核糖体|合成蛋白质|\n\n"
    u"公式 $E=mc^2$ 与 [链接](https://example.com)\n"_s;

// Draws a small landscape and returns it as a data: address, so the text carries its own picture.
// Positions scale with the size: at 480 by 270 the sun is centred at (360, 81) with a radius of
// 37.8, and the hill peaks at (168, 108).
QString pictureSource(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(0x38, 0xBD, 0xF8));
    sky.setColorAt(1, QColor(0x81, 0x8C, 0xF8));
    // Covers the whole image, which matters because a new QImage starts with undefined pixels.
    p.fillRect(picture.rect(), sky);
    p.setBrush(QColor(0xFD, 0xE0, 0x47));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(width * 0.75, height * 0.3), height * 0.14, height * 0.14);
    p.setBrush(QColor(0x16, 0x65, 0x34));
    p.drawPolygon(QPolygonF({QPointF(0, height), QPointF(width * 0.35, height * 0.4), QPointF(width * 0.7, height)}));
    // The painter has to finish before the picture is encoded.
    p.end();
    return u"data:image/png;base64,"_s + pngBase64(picture);
}

// Gives three blocks with the image as number 1, which both screens using this text rely on.
QString imageBetweenParagraphs()
{
    return u"第一段\n\n![]("_s + pictureSource(480, 270) + u")\n\n第二段\n"_s;
}

// An image server whose one picture never arrives, for the loading face.
struct LoadingFixture
{
    // Comes before the cache, whose settings are made from this path in the constructor.
    QTemporaryDir dir;
    test::ImageServer server;
    std::shared_ptr<BrindlewickImageCacheManager> cache;

    LoadingFixture()
    {
        // Set up before the editor is built, so the request for this path is left open from the
        // first load and the image stays in its loading state.
        server.hang("/slow.png");
        cache = std::make_shared<BrindlewickImageCacheManager>(
            BrindlewickImageCacheManager::defaultSettings(dir.path()));
    }
};

// Lives as long as the screen it serves.
class LoadingFixtureHolder final : public QObject
{
public:
    explicit LoadingFixtureHolder(QObject* parent)
        : QObject(parent)
    {
    }
    std::unique_ptr<LoadingFixture> fixture = std::make_unique<LoadingFixture>();
};

CardEditorHarness* harness(QWidget* window, const QString& text)
{
    auto* screen = new CardEditorHarness(text, window);
    return screen;
}

// Turns a block number and an offset within the block into a position in the whole document. A
// number past the last block is not caught: Qt then reports position 0, and the caret lands near
// the start.
void placeCaret(CardEditorHarness* screen, int blockNumber, int offset)
{
    const int at = screen->state().textDocument()->findBlockByNumber(blockNumber).position() + offset;
    screen->state().setSelection(EditorSelection::caret(at));
    screen->editor()->setFocus();
}

// Sends the enter event directly, so hovering works without moving a real pointer. The event is
// handled before sendEvent returns, which is why it can live on the stack.
void hover(QWidget* target)
{
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(target, &enter);
}

} // namespace

std::vector<ScreenshotScreen> editorScreens()
{
    return {
        {u"card-editor"_s, u"a card editor with every block kind, the toolbar with active and hovered buttons"_s,
         [](platform::ProviderScope&, QWidget* window) -> QWidget* { return harness(window, everyBlock); },
         [](QWidget* screen) {
             // The cast holds because the build step of the same entry returned a harness; the two
             // steps of an entry have to change together.
             auto* h = static_cast<CardEditorHarness*>(screen);
             // The item starts with four plain characters, so its bold run lies between offsets 4
             // and 8 and 6 falls in the middle.
             placeCaret(h, 5, 6); // inside the bold text of the bulleted item
             h->toolbar()->button(EditorToolbar::Action::italic)->setHovered(true);
         }},
        {u"card-editor-selection"_s, u"a range across blocks selected, and a toolbar tooltip"_s,
         [](platform::ProviderScope&, QWidget* window) -> QWidget* { return harness(window, everyBlock); },
         [](QWidget* screen) {
             auto* h = static_cast<CardEditorHarness*>(screen);
             const QTextDocument* text = h->state().textDocument();
             // Runs from offset 3 in the paragraph to offset 4 in the first bulleted item, and so
             // takes in the whole empty paragraph between them.
             h->state().setSelection(
                 EditorSelection{text->findBlockByNumber(3).position() + 3, text->findBlockByNumber(5).position() + 4});
             h->editor()->setFocus();
             platform::ToolTip::showNow(h->toolbar()->button(EditorToolbar::Action::bold));
         }},
        {u"card-editor-slash-menu"_s, u"the block menu a slash opens at the start of an empty paragraph"_s,
         [](platform::ProviderScope&, QWidget* window) -> QWidget* { return harness(window, everyBlock); },
         [](QWidget* screen) {
             auto* h = static_cast<CardEditorHarness*>(screen);
             // The caret must be in the empty block before the key is sent, since the menu opens
             // for a slash at the start of such a paragraph.
             placeCaret(h, 4, 0);
             QTest::keyClick(h->editor(), Qt::Key_Slash);
         }},
        {u"card-editor-link"_s, u"Ctrl+K on a selection: the link dialog"_s,
         [](platform::ProviderScope&, QWidget* window) -> QWidget* { return harness(window, everyBlock); },
         [](QWidget* screen) {
             auto* h = static_cast<CardEditorHarness*>(screen);
             const int start = h->state().textDocument()->findBlockByNumber(3).position();
             // Covers the first four characters of the paragraph. It is set before the shortcut,
             // which acts on the current selection.
             h->state().setSelection(EditorSelection{start, start + 4});
             h->editor()->setFocus();
             QTest::keyClick(h->editor(), Qt::Key_K, Qt::ControlModifier);
         }},
        {u"card-editor-empty"_s,
         u"a new card: empty paragraphs show the placeholder, no selection"_s,
         [](platform::ProviderScope&, QWidget* window) -> QWidget* { return harness(window, u"\u2800\n\n\u2800\n"_s); },
         {}},
        {u"card-editor-images"_s, u"image blocks: left, centred with handles, right; loading and failing"_s,
         [](platform::ProviderScope& scope, QWidget* window) -> QWidget* {
             // A child of the window, so the server and the cache directory outlast this build
             // step and go when the window does.
             auto* holder = new LoadingFixtureHolder(window);
             LoadingFixture& loading = *holder->fixture;
             // The override comes before the editor is made, so that its images load through this
             // cache.
             scope.overrideWithValue(brindlewickImageCacheManager, loading.cache);
             const QString picture = pictureSource(480, 270);
             QString text = u"左对齐、居中、右对齐：\n\n"_s;
             const QString image = u"![]("_s + picture + u")\n\n"_s;
             // The same picture three times as blocks 1 to 3; alignment and width are set per
             // block below. The slow image becomes block 4 and the missing one block 5.
             text += image + image + image;
             text += u"![]("_s + QString::fromStdString(loading.server.url("/slow.png")) + u")\n\n"_s;
             text += u"![](/nowhere/missing.png)\n"_s;
             auto* h = harness(window, text);
             h->state().updateAttributes(1, [](Block& b) {
                 b.align = ImageAlign::left;
                 b.width = 240;
             });
             // Sets just the width, so this block keeps the default alignment, which is the
             // centred one of the three.
             h->state().updateAttributes(2, [](Block& b) { b.width = 320; });
             h->state().updateAttributes(3, [](Block& b) {
                 b.align = ImageAlign::right;
                 b.width = 200;
             });
             return h;
         },
         [](QWidget* screen) {
             auto* h = static_cast<CardEditorHarness*>(screen);
             // The lookup may give no widget, in which case the picture is taken without the hover
             // handles.
             if (QWidget* centred = h->editor()->blockComponent(2))
                 hover(centred);
         }},
        {u"card-editor-image-selected"_s, u"a range from the first paragraph over the image below it"_s,
         [](platform::ProviderScope&, QWidget* window) -> QWidget* {
             return harness(window, imageBetweenParagraphs());
         },
         [](QWidget* screen) {
             auto* h = static_cast<CardEditorHarness*>(screen);
             const int image = h->state().textDocument()->findBlockByNumber(1).position();
             // The first paragraph has three characters and a separator, so the image block starts
             // at 4 and the range is 0 to 5, one position into the image.
             h->state().setSelection(EditorSelection{0, image + 1});
             h->editor()->setFocus();
         }},
        {u"card-editor-image-caret"_s, u"the caret on an image, where a click on it puts it: a cover over the image"_s,
         [](platform::ProviderScope&, QWidget* window) -> QWidget* {
             return harness(window, imageBetweenParagraphs());
         },
         [](QWidget* screen) {
             // The cover is drawn only while the editor has the keyboard.
             screen->window()->activateWindow();
             // Activation is asynchronous, so it is awaited before the caret is placed and the
             // editor takes the focus. If it fails, a message is printed and the picture is still
             // taken, without the cover.
             if (!QTest::qWaitForWindowActive(screen->window()))
                 std::fprintf(stderr, "screenshot: the window did not become active\n");
             placeCaret(static_cast<CardEditorHarness*>(screen), 1, 1);
         }},
    };
}

} // namespace bw::tools

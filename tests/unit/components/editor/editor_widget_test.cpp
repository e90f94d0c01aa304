/*
 * Drives the rich text editor, its toolbar and its image block with key, mouse and input method
 * events, and checks the stored Markdown, the document's blocks or the painted pixels. The
 * EditorState is at the centre: editor and toolbar are views of it, so a test sets a selection on
 * the state, acts on a widget and reads the state back. EditorFixture shows an editor in a window,
 * where pictures load while the test waits; ToolbarFixture binds a toolbar to a state without an
 * editor. Where an action must be one edit, the tests count transactionApplied or undo once and
 * compare.
 */
#include "app/shared/editor/rich_text_editor.h"

#include <cstdlib>
#include <functional>

#include <QAbstractTextDocumentLayout>
#include <QBackingStore>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/components/editor/cached_image_block_component_builder.h"
#include "app/components/editor/cached_resizable_image.h"
#include "app/components/editor/editor_toolbar.h"
#include "app/components/images/cached_image.h"
#include "app/shared/card_markdown/card_markdown.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/animation_scale.h"
#include "tests/support/images/image_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/toast_text.h"

using namespace Qt::StringLiterals;
using namespace bw;
using Action = EditorToolbar::Action;

namespace {

// What would be saved for the document. Anything the format does not hold, such as the width of an
// image, is missing from it.
QString stored(const EditorState& state)
{
    return documentToCompatibleMarkdown(state.document());
}

// An editor of 600 by 300 in a visible window of 600 by 400. The order of the members matters:
// window and state exist before the editor that uses them and outlive it. The editor is a child of
// the window but also a member, so it must be destroyed first, or the window would delete it.
struct EditorFixture
{
    explicit EditorFixture(const QString& text)
        : state(EditorState::documentFromStoredText(text))
        , editor(state, &root)
    {
        // With a factor of 0 no test has to wait for an animation. The factor is static and is not
        // set back here.
        platform::AnimationScale::setFactor(0);
        root.resize(600, 400);
        editor.setGeometry(0, 0, 600, 300);
        // Makes image blocks appear as CachedResizableImage, the type the image tests cast to.
        editor.registerBlockComponent(BlockType::image, CachedImageBlockComponentBuilder::builder(editor));
        root.show();
        editor.setFocus();
    }
    // Runs before the members are destroyed, so the pool is idle while the widgets still exist.
    ~EditorFixture() { platform::workerPool().waitForDone(); }

    QWidget root;
    EditorState state;
    RichTextEditor editor;
};

} // namespace

// Each case types into an empty paragraph, which is stored as a single U+2800. A marker becomes
// block formatting as soon as it is complete: "[] a" is stored as "- [ ] a", and in "---x" the
// third dash makes the divider, so the x lands in a paragraph after it.
TEST(RichTextEditor, KeySequencesEditBlocksAsInABlockEditor)
{
    struct Case
    {
        const char* name;
        std::function<void(QWidget*)> keys;
        QString expected;
    };
    // A heading at the end is stored without a final newline, unlike the other last blocks here.
    const Case cases[] = {
        {"heading", [](QWidget* w) { QTest::keyClicks(w, u"# title"_s); }, u"# title"_s},
        {"bullet", [](QWidget* w) { QTest::keyClicks(w, u"* a"_s); }, u"* a\n"_s},
        {"numbered", [](QWidget* w) { QTest::keyClicks(w, u"1. a"_s); }, u"1. a\n"_s},
        {"to-do", [](QWidget* w) { QTest::keyClicks(w, u"[] a"_s); }, u"- [ ] a\n"_s},
        {"quote", [](QWidget* w) { QTest::keyClicks(w, u"> a"_s); }, u"> a\n"_s},
        {"divider", [](QWidget* w) { QTest::keyClicks(w, u"---x"_s); }, u"---\n\nx\n"_s},
        {"bold",
         [](QWidget* w) {
             QTest::keyClicks(w, u"a"_s);
             // Without a range the shortcut sets the style for what is typed next, so the a before
             // it stays plain.
             QTest::keyClick(w, Qt::Key_B, Qt::ControlModifier);
             QTest::keyClicks(w, u"b"_s);
         },
         u"a**b**\n"_s},
        {"enter and backspace",
         [](QWidget* w) {
             QTest::keyClicks(w, u"* a"_s);
             QTest::keyClick(w, Qt::Key_Return);
             QTest::keyClicks(w, u"b"_s);
             // Backspace must come at the start of the item; behind the b it would delete the
             // letter.
             QTest::keyClick(w, Qt::Key_Home);
             QTest::keyClick(w, Qt::Key_Backspace); // the item becomes a paragraph
         },
         u"* a\n\nb\n"_s},
        {"tab nests",
         [](QWidget* w) {
             QTest::keyClicks(w, u"* a"_s);
             QTest::keyClick(w, Qt::Key_Return);
             QTest::keyClicks(w, u"b"_s);
             QTest::keyClick(w, Qt::Key_Tab);
         },
         u"* a\n\t* b\n"_s},
        {"soft break",
         [](QWidget* w) {
             QTest::keyClicks(w, u"a"_s);
             // Stays in the same block, so the text is stored with one newline and not with the
             // blank line between two paragraphs.
             QTest::keyClick(w, Qt::Key_Return, Qt::ShiftModifier);
             QTest::keyClicks(w, u"b"_s);
         },
         u"a\nb\n"_s},
        {"undo",
         [](QWidget* w) {
             QTest::keyClicks(w, u"a"_s);
             QTest::keyClick(w, Qt::Key_Return);
             // Takes back the split alone: Return is an undo step of its own and the typed a
             // stays.
             QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
         },
         u"a\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f(u"\u2800\n"_s);
        // The click puts the caret into the text; the next line ends the test early if it did not,
        // since the keys would then go nowhere useful.
        QTest::mouseClick(f.editor.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(f.state.selection().has_value());
        c.keys(&f.editor);
        EXPECT_EQ(stored(f.state), c.expected);
    }
}

TEST(RichTextEditor, InputMethodTextIsTypedOnCommitOnly)
{
    EditorFixture f(u"\u2800\n"_s);
    f.state.setSelection(EditorSelection::caret(0));
    QSignalSpy transactions(&f.state, &EditorState::transactionApplied);

    // A composition shows in the editor but is no edit and fires no shortcut.
    QInputMethodEvent composing(u"# "_s, {});
    QApplication::sendEvent(&f.editor, &composing);
    EXPECT_EQ(transactions.count(), 0);
    EXPECT_EQ(f.state.document().blocks.front().type, BlockType::paragraph);

    // A commit carries no composition text, so it ends the composition and the "# " shown before
    // is gone. The two characters arrive as one edit, and the caret stands behind them at 2.
    QInputMethodEvent commit;
    commit.setCommitString(u"中文"_s);
    QApplication::sendEvent(&f.editor, &commit);
    EXPECT_EQ(transactions.count(), 1);
    EXPECT_EQ(stored(f.state), u"中文\n"_s);
    EXPECT_EQ(f.state.selection(), EditorSelection::caret(2));
}

TEST(RichTextEditor, PasteTakesPlainTextOnlyAndEscLeavesEditing)
{
    EditorFixture f(u"a\n"_s);
    f.state.setSelection(EditorSelection::caret(1));
    // The clipboard takes ownership in setMimeData, so this is not deleted here.
    auto* pasted = new QMimeData;
    // The HTML offers a style and a picture from a local path; neither may reach the document. Of
    // the plain text "x\ny", the x joins the paragraph of the caret and the y becomes a paragraph
    // of its own.
    pasted->setHtml(u"<b style='color:red'>x</b><img src='file:///etc/passwd'>"_s);
    pasted->setText(u"x\ny"_s);
    QApplication::clipboard()->setMimeData(pasted);
    QTest::keyClick(&f.editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(stored(f.state), u"ax\n\ny\n"_s);

    // A copy inside the application keeps blocks and styles.
    EditorFixture source(u"# h\n\n**bold** plain\n\n* item\n"_s);
    // The heading's h is at 0 and its block end at 1, so 2 is the start of the bold paragraph.
    // characterCount() includes the end of the last block, so one less is the end of the text.
    source.state.setSelection(EditorSelection{2, source.state.textDocument()->characterCount() - 1});
    QTest::keyClick(&source.editor, Qt::Key_C, Qt::ControlModifier);
    f.state.setSelection(EditorSelection::caret(1));
    QTest::keyClick(&f.editor, Qt::Key_V, Qt::ControlModifier);
    // The caret stood between a and x. The first copied block joins the a, the item stays a block,
    // and the x behind the caret moves to a paragraph after it.
    EXPECT_EQ(stored(f.state), u"a**bold** plain\n\n* item\n\nx\n\ny\n"_s);

    QSignalSpy left(&f.editor, &RichTextEditor::leftEditing);
    QTest::keyClick(&f.editor, Qt::Key_Escape);
    EXPECT_FALSE(f.state.selection().has_value());
    EXPECT_EQ(left.count(), 1);
}

// The limit counts UTF-16 units. The emoji takes two, so 199,999 letters and one emoji make
// 200,001 units; a cut at 200,000 would leave half a pair, so the whole emoji goes and the toast
// names 199,999.
TEST(RichTextEditor, AnOverlongPasteIsCutAtWholeCharactersAndSaysHowManyWereKept)
{
    struct Case
    {
        const char* name;
        QString pasted;
        QString kept;
        QString toast;
    };
    const QString limit(200'000, u'字');
    const Case cases[] = {
        {"at the limit", limit, limit, QString()},
        {"over it", limit + u"多"_s, limit, u"粘贴内容过长，只保留了前 200000 个字符"_s},
        {"a pair of surrogates across it", QString(199'999, u'a') + u"😀"_s, QString(199'999, u'a'),
         u"粘贴内容过长，只保留了前 199999 个字符"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToastUtils::hideLoading();
        EditorFixture f(u"\u2800\n"_s);
        f.state.setSelection(EditorSelection::caret(0));
        auto* pasted = new QMimeData;
        pasted->setText(c.pasted);
        QApplication::clipboard()->setMimeData(pasted);
        QTest::keyClick(&f.editor, Qt::Key_V, Qt::ControlModifier);
        // The pasted text has no newline, so all of it is expected in the first block.
        EXPECT_EQ(f.state.document().blocks.front().plainText(), c.kept);
        EXPECT_EQ(test::toastText(), c.toast);
    }
}

// A toolbar bound to a state of three blocks, the last one a bullet.
struct ToolbarFixture
{
    ToolbarFixture()
    {
        platform::AnimationScale::setFactor(0);
        toolbar.bind(&state);
        toolbar.show();
    }

    // Declared before the toolbar, so the state still exists when the toolbar bound to it is
    // destroyed.
    EditorState state{markdownToCompatibleDocument(u"one\n\ntwo\n\n* three\n"_s)};
    EditorToolbar toolbar;
};

// Nothing is selected at first, so the trigger itself has to place a caret, at the end of the last
// block. Bold is then only pending: the button shows it, and the x typed next gets it while the
// item's own text stays plain.
TEST(EditorToolbar, BoldWithoutASelectionGoesToTheEndAndBoldsWhatIsTypedNext)
{
    ToolbarFixture f;
    EXPECT_FALSE(f.toolbar.isActive(Action::bold));
    f.toolbar.trigger(Action::bold);
    EXPECT_TRUE(f.toolbar.button(Action::bold)->isActive());
    f.state.insertText(u"x"_s);
    EXPECT_EQ(stored(f.state), u"one\n\ntwo\n\n* three**x**\n"_s);
}

TEST(EditorToolbar, BulletOverAParagraphAndABulletIsInactiveAndBulletsBothWithoutTogglingBack)
{
    ToolbarFixture f;
    const int twoStart = f.state.textDocument()->findBlockByNumber(1).position();
    // "one" and its block end take 0 to 3, so "two" starts at 4 and the range ends at 10, two
    // letters into "three". It covers a paragraph and a bullet only in part, yet both blocks count
    // as a whole.
    f.state.setSelection(EditorSelection{twoStart, twoStart + 6});
    EXPECT_FALSE(f.toolbar.button(Action::bulletedList)->isActive());
    f.toolbar.trigger(Action::bulletedList);
    EXPECT_TRUE(f.toolbar.button(Action::bulletedList)->isActive());
    f.toolbar.trigger(Action::bulletedList);
    EXPECT_EQ(stored(f.state), u"one\n\n* two\n\n* three\n"_s);
}

// With the caret after the o of "one", the block is not split: the divider goes behind it,
// followed by an empty paragraph, stored as U+2800. One undo removes both.
TEST(EditorToolbar, TheDividerGoesAfterTheCaretsBlockAndIsUndoneInOneStep)
{
    ToolbarFixture f;
    f.state.setSelection(EditorSelection::caret(1));
    const QString before = stored(f.state);
    f.toolbar.trigger(Action::divider);
    EXPECT_EQ(stored(f.state), u"one\n\n---\n\n\u2800\n\ntwo\n\n* three\n"_s);
    f.state.undo();
    EXPECT_EQ(stored(f.state), before);
}

// The toolbar inserts nothing itself. It only calls the action, which finds the caret where the
// user left it.
TEST(EditorToolbar, TheImageButtonRunsTheActionAndLeavesTheCaretAlone)
{
    ToolbarFixture f;
    int inserted = 0;
    f.toolbar.setInsertImageAction([&] { ++inserted; });
    f.state.setSelection(EditorSelection::caret(1));
    const auto caret = f.state.selection();
    f.toolbar.trigger(Action::image);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(f.state.selection(), caret);
}

TEST(EditorToolbar, RebindingStopsFollowingTheFirstCard)
{
    EditorState first(markdownToCompatibleDocument(u"## a\n"_s));
    EditorState second(markdownToCompatibleDocument(u"b\n"_s));
    EditorToolbar toolbar;
    toolbar.show();
    toolbar.bind(&first);
    first.setSelection(EditorSelection::caret(1));
    EXPECT_TRUE(toolbar.button(Action::heading2)->isActive());

    toolbar.bind(&second);
    EXPECT_FALSE(toolbar.button(Action::heading2)->isActive());
    // The active button alone would not show needless work, so the count is kept: edits of the
    // first state must not rebuild the toolbar, while the edit of the second below must still
    // reach it.
    const int rebuilds = toolbar.rebuildCount();
    first.setSelection(EditorSelection::caret(0));
    first.formatNode(BlockType::quote);
    EXPECT_EQ(toolbar.rebuildCount(), rebuilds);
    second.setSelection(EditorSelection::caret(0));
    second.formatNode(BlockType::heading, 3);
    EXPECT_TRUE(toolbar.button(Action::heading3)->isActive());
}

// Each image starts 200 wide. Dragging a handle outwards by d adds d, or 2d when centred, because
// both sides move: centred, right handle, +50 gives 300. For the left handle outwards is negative,
// so -40 gives 240. The last case would come to -700 and stops at the smallest width, 30.
TEST(CachedResizableImage, HandlesResizeByTheDragArithmetic)
{
    struct Case
    {
        ImageAlign align;
        CachedResizableImage::Handle side;
        double dx;
        double expected;
    };
    using H = CachedResizableImage::Handle;
    const Case cases[] = {
        {ImageAlign::left, H::right, 50, 250},  {ImageAlign::center, H::right, 50, 300},
        {ImageAlign::left, H::left, 50, 150},   {ImageAlign::center, H::left, -25, 250},
        {ImageAlign::right, H::left, -40, 240}, {ImageAlign::left, H::left, 900, 30},
    };
    for (const Case& c : cases) {
        std::vector<double> reported;
        CachedResizableImage image(u"data:,"_s, 200, 100, c.align, true, [&](double w) { reported.push_back(w); });
        image.beginResize(c.side, 100);
        // The positions are absolute and the distance counts from the press at 100, so this
        // halfway step must not add to the final one.
        image.updateResize(100 + c.dx / 2);
        image.updateResize(100 + c.dx);
        EXPECT_EQ(image.shownWidth(), c.expected);
        // The width is reported at the end only, which is what lets a whole drag be one edit in
        // the editor.
        EXPECT_TRUE(reported.empty());
        image.endResize();
        EXPECT_EQ(image.imageWidth(), c.expected);
        // The distance has become part of the image's width, so a later drag starts from zero.
        EXPECT_EQ(image.moveDistance(), 0);
        EXPECT_EQ(reported, std::vector<double>{c.expected});
    }
}

TEST(CachedResizableImage, InAnEditorAResizeIsOneUndoStepAndReadOnlyHasNoHandles)
{
    const QString png = u"data:image/png;base64,"_s
        + QString::fromLatin1(QByteArray::fromStdString(test::pngBytes(80, 40, Qt::red)).toBase64());
    EditorFixture f(u"![]("_s + png + u")\n"_s);
    auto* image = qobject_cast<CachedResizableImage*>(f.editor.blockComponent(0));
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->imageView()->status() == ImageBox::Status::loaded; }, 30000));
    EXPECT_EQ(image->imageWidth(), f.root.width()); // no width: as wide as the window
    ASSERT_TRUE(image->handle(CachedResizableImage::Handle::right)->isVisible());

    // Counting starts after the picture has loaded, so only the drag is counted.
    QSignalSpy transactions(&f.state, &EditorState::transactionApplied);
    QWidget* right = image->handle(CachedResizableImage::Handle::right);
    // The positions count from the handle's own corner: from 2 to -48 is 50 pixels to the left.
    QTest::mousePress(right, Qt::LeftButton, {}, QPoint(2, 10));
    QTest::mouseMove(right, QPoint(-48, 10));
    QTest::mouseRelease(right, Qt::LeftButton, {}, QPoint(-48, 10));
    EXPECT_EQ(transactions.count(), 1);
    const double resized = f.state.document().blocks.front().width.value_or(0);
    EXPECT_EQ(resized, f.root.width() - 100);               // centred: twice the 50 pixels
    EXPECT_EQ(stored(f.state), u"![]("_s + png + u")\n"_s); // the width is not stored
    f.state.undo();
    // Undo brings back the absence of a width, not the number that was shown before.
    EXPECT_FALSE(f.state.document().blocks.front().width.has_value());

    f.state.setEditable(false);
    // Looked up again and not taken from the earlier pointer, as the block's component may be a
    // new one after the change to read-only.
    auto* readOnly = qobject_cast<CachedResizableImage*>(f.editor.blockComponent(0));
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(readOnly->handle(CachedResizableImage::Handle::left), nullptr);
    EXPECT_EQ(readOnly->handle(CachedResizableImage::Handle::right), nullptr);
}

// Painting a picture scaled from a far larger one took frames: it is decoded
// for the width shown, and again when the block is made narrower or wider.
TEST(CachedResizableImage, ThePictureIsDecodedForTheWidthShown)
{
    const QString png = u"data:image/png;base64,"_s
        + QString::fromLatin1(QByteArray::fromStdString(test::pngBytes(1200, 600, Qt::red)).toBase64());
    EditorFixture f(u"![]("_s + png + u")\n"_s);
    // Waits for the block's picture to be shown at a width that passes, decoded for it.
    const auto decodedForTheWidthShown = [&f](const std::function<bool(int)>& shownWidth) {
        return QTest::qWaitFor(
            [&] {
                // Looked up at each poll, because an edit may replace the component while this
                // waits.
                auto* block = qobject_cast<CachedResizableImage*>(f.editor.blockComponent(0));
                const ImageBox* view = block ? block->imageView() : nullptr;
                // The decoded image is measured in device pixels: a view 500 wide on a display
                // with ratio 2 needs 1000. One pixel of difference is left for rounding.
                return view && view->status() == ImageBox::Status::loaded && shownWidth(view->width())
                    && std::abs(view->image().width() - qRound(view->width() * view->devicePixelRatioF())) <= 1;
            },
            30000);
    };
    ASSERT_TRUE(decodedForTheWidthShown([](int width) { return width > 0 && width < 1200; }));
    auto* image = qobject_cast<CachedResizableImage*>(f.editor.blockComponent(0));
    // The size of the original stays known although the image held is smaller.
    EXPECT_EQ(image->imageView()->sourceSize(), QSize(1200, 600));
    const int wide = image->imageView()->width();

    QWidget* right = image->handle(CachedResizableImage::Handle::right);
    QTest::mousePress(right, Qt::LeftButton, {}, QPoint(2, 10));
    QTest::mouseMove(right, QPoint(-98, 10));
    QTest::mouseRelease(right, Qt::LeftButton, {}, QPoint(-98, 10));
    EXPECT_TRUE(decodedForTheWidthShown([wide](int width) { return width < wide; }));
    f.state.undo();
    // Undo makes the block wider again, so the picture decoded for the narrow width has to be
    // replaced and not just scaled up.
    EXPECT_TRUE(decodedForTheWidthShown([wide](int width) { return width == wide; }));
}

TEST(CachedResizableImage, AMissingFileShowsTheErrorViewWithoutReSigning)
{
    QTemporaryDir dir;
    // A path inside a new temporary directory, so the file surely does not exist.
    EditorFixture f(u"![]("_s + dir.filePath(u"gone.png"_s) + u")\n"_s);
    auto* image = qobject_cast<CachedResizableImage*>(f.editor.blockComponent(0));
    ASSERT_NE(image, nullptr);
    // A local path gets a plain image box, so this cast has to fail.
    EXPECT_EQ(qobject_cast<CachedImage*>(image->imageView()), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->imageView()->status() == ImageBox::Status::failed; }, 30000));
    EXPECT_EQ(image->sizeHint().height(), 100);
    ASSERT_NE(image->imageView()->errorView(), nullptr);
}

// The state lives on the heap so that it can be destroyed before the editor, the reverse of the
// fixture's order. Typing and painting afterwards must not reach for it, and the image component
// of block 0 is gone with it.
TEST(RichTextEditor, AViewWhoseStateWentFirstIsEmptyAndInert)
{
    auto state = std::make_unique<EditorState>(markdownToCompatibleDocument(u"![](data:,)\n\ntext\n"_s));
    QWidget root;
    RichTextEditor editor(*state, &root);
    editor.registerBlockComponent(BlockType::image, CachedImageBlockComponentBuilder::builder(editor));
    root.show();
    state.reset();
    QTest::keyClicks(&editor, u"x"_s);
    editor.repaint();
    EXPECT_TRUE(editor.isReadOnly());
    EXPECT_TRUE(editor.document()->isEmpty());
    EXPECT_EQ(editor.blockComponent(0), nullptr);
}

TEST(RichTextEditor, CtrlKSetsAndRemovesTheLinkOfTheSelection)
{
    EditorFixture f(u"see docs\n"_s);
    // Selects "docs", characters 4 to 8, and opens the link field with the shortcut. With apply it
    // enters the address; without, it clicks the first of the two buttons, which removes the link.
    // An ASSERT in here leaves only the lambda, so the test goes on to its own checks.
    const auto linkTo = [&](const QString& address, bool apply) {
        f.state.setSelection(EditorSelection{4, 8});
        QTest::keyClick(&f.editor, Qt::Key_K, Qt::ControlModifier);
        auto* field = f.root.findChild<QLineEdit*>(u"linkAddress"_s);
        ASSERT_NE(field, nullptr);
        if (!apply) {
            auto buttons = field->parentWidget()->findChildren<QPushButton*>();
            ASSERT_EQ(buttons.size(), 2);
            buttons.front()->click();
        } else {
            field->setText(address);
            QTest::keyClick(field, Qt::Key_Return);
        }
        // The next call searches by the same name, so the old field must be gone first or it would
        // be found again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.root.findChild<QLineEdit*>(u"linkAddress"_s) == nullptr; }, 30000));
    };
    // The spaces around the address are cut off. The inner space and the brackets are
    // percent-encoded, since a bare closing bracket could end the link's target in Markdown.
    linkTo(u" https://e.com/a b(1) "_s, true);
    EXPECT_EQ(stored(f.state), u"see [docs](https://e.com/a%20b%281%29)\n"_s);
    linkTo({}, false);
    EXPECT_EQ(stored(f.state), u"see docs\n"_s);
}

TEST(RichTextEditor, ClickingAToDoBoxTogglesItInOneTransaction)
{
    EditorFixture f(u"- [ ] task\n"_s);
    QSignalSpy transactions(&f.state, &EditorState::transactionApplied);
    // The layout gives the middle of the line; at x = 10 the click meets the box in front of the
    // text.
    const QRectF line = f.editor.document()->documentLayout()->blockBoundingRect(f.editor.document()->begin());
    QTest::mouseClick(f.editor.viewport(), Qt::LeftButton, {}, QPoint(10, qRound(line.center().y())));
    EXPECT_EQ(stored(f.state), u"- [x] task\n"_s);
    EXPECT_EQ(transactions.count(), 1);
    f.state.setEditable(false);
    // The same click on a read-only state must leave the box ticked.
    QTest::mouseClick(f.editor.viewport(), Qt::LeftButton, {}, QPoint(10, qRound(line.center().y())));
    EXPECT_EQ(stored(f.state), u"- [x] task\n"_s);
}

TEST(RichTextEditor, ASelectedImageIsCoveredByTheSelectionAndACaretOnItByACover)
{
    const QString png = u"data:image/png;base64,"_s
        + QString::fromLatin1(QByteArray::fromStdString(test::pngBytes(120, 60, Qt::red)).toBase64());
    EditorFixture f(u"a\n\n![]("_s + png + u")\n\nb\n"_s);
    auto* image = qobject_cast<CachedResizableImage*>(f.editor.blockComponent(1));
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->imageView()->status() == ImageBox::Status::loaded; }, 30000));
    QCoreApplication::processEvents(); // loaded, the picture takes the height of its pixels
    const QPoint centre = image->geometry().center();
    const auto colourAtCentre = [&] {
        // The grabbed image is in device pixels, so the point is scaled by the display's ratio.
        return f.editor.viewport()->grab().toImage().pixelColor(centre * f.editor.devicePixelRatioF());
    };
    // What the window shows once its updates are painted, not a fresh
    // rendering: the cover is painted again only where it changes.
    const auto shownAtCentre = [&] {
        QCoreApplication::processEvents();
        // Gives an invalid colour if the window is not painted into a QImage, and the comparisons
        // then fail.
        const auto* shown = dynamic_cast<const QImage*>(f.root.backingStore()->paintDevice());
        return shown ? shown->pixelColor(f.editor.viewport()->mapTo(&f.root, centre) * f.root.devicePixelRatioF())
                     : QColor();
    };
    // This is 2, after the a and its block end. The picture fills 2 to 3, its block end follows,
    // and b is at 4. The first range below is thus 0 to 4, and the last one, 3 to 5, starts right
    // behind the picture.
    const int objectAt = f.editor.document()->findBlockByNumber(1).position();

    f.state.setSelection(EditorSelection::caret(0));
    // The caret is in the first paragraph, so this is the picture without a cover, the reference
    // for the last check.
    const QColor uncovered = colourAtCentre();
    EXPECT_EQ(uncovered.blue(), 0); // the picture alone is red
    EXPECT_EQ(shownAtCentre(), uncovered);
    struct Case
    {
        const char* name;
        EditorSelection selection;
    };
    const Case cases[] = {
        {"range over it", {0, objectAt + 2}},
        {"the image alone", {objectAt, objectAt + 1}},
        {"caret after it", EditorSelection::caret(objectAt + 1)},
        {"caret before it", EditorSelection::caret(objectAt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.state.setSelection(c.selection);
        EXPECT_GT(colourAtCentre().blue(), 0); // the selection's blue lies over the picture
        EXPECT_EQ(shownAtCentre(), colourAtCentre());
    }
    // A range that only starts after it leaves it uncovered.
    f.state.setSelection(EditorSelection{objectAt + 1, objectAt + 3});
    EXPECT_EQ(colourAtCentre(), uncovered);
    EXPECT_EQ(shownAtCentre(), uncovered);
}

TEST(RichTextEditor, CtrlEndThenCtrlBackspaceWithTheToolbarBoundDeletesTheLastWordQuietly)
{
    EditorFixture f(u"one\n\ntwo three\n"_s);
    EditorToolbar toolbar;
    toolbar.show();
    toolbar.bind(&f.state, &f.editor);
    QStringList warnings;
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture the list
    // and reaches it through a static pointer.
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { sink->append(message); });
    // Goes to the end of "two three"; the next key deletes "three" and leaves "two " with its
    // space.
    QTest::keyClick(&f.editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&f.editor, Qt::Key_Backspace, Qt::ControlModifier);
    // Put back before the checks, so that no later message is written to the list once it is gone.
    qInstallMessageHandler(previous);
    // The space left at the paragraph's end is not stored: it would not read back.
    EXPECT_EQ(stored(f.state), u"one\n\ntwo\n"_s);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

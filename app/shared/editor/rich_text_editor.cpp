/*
 * Shows the document of an EditorState in a QTextEdit that grows with its content, and turns keys,
 * committed input method text, mouse presses, clipboard and drops into commands of the state, so
 * that the text edit does not change the document on its own. The selection lives in both the text
 * cursor and the state; two functions copy it across, and m_syncing stops one copy from setting
 * off the other. Object blocks are single characters that ObjectHandler sizes and paints, with
 * widgets from registered builders laid over them and a transparent cover above those. Placing
 * widgets and following the content height wait for the first resize (m_sized). Once the state
 * announces that it is closing, detach() swaps in an empty document and m_detached keeps the later
 * handlers away from the state.
 */
#include "app/shared/editor/rich_text_editor.h"

#include "app/shared/card_markdown/card_markdown.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/ui/overlay_host.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QHBoxLayout>
#include <QMenu>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextObjectInterface>

#include <utility>

namespace bw {

using namespace Qt::StringLiterals;

namespace {

const QColor textColour(0xF1, 0xF5, 0xF9);
const QColor mutedColour(0x94, 0xA3, 0xB8);
const QColor accentColour(0x60, 0xA5, 0xFA);

// The constructor registers a handler for these types, and detach() and the destructor unregister
// the same list, so a type added here is covered in all three places.
constexpr int objectTypes[] = {dividerObjectType, imageObjectType, tableObjectType, formulaObjectType};

// Copies inside the application carry the selection as card text.
const QString copyMimeType = QStringLiteral("application/x-brindlewick-card-text");

// Pastes larger than this are cut, so a stray paste cannot stall the editor.
constexpr qsizetype maximumPasteLength = 200'000;

// Decides whether a widget built for one set of attributes can go on serving a block that now has
// another. A different type rules it out, a BlockComponentView is asked, and other widgets are
// kept only if nothing differs.
bool keepsComponent(QWidget* widget, const Block& before, const Block& now)
{
    if (before.type != now.type)
        return false;
    // The view is asked even when the attributes are equal, so acceptAttributes must cope with
    // being called again with values it already has.
    if (auto* view = dynamic_cast<BlockComponentView*>(widget))
        return view->acceptAttributes(now);
    return before == now;
}

} // namespace

// Sizes and paints the object characters of dividers, images, tables and formulas.
class RichTextEditor::ObjectHandler final : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    // Owned by the editor as a QObject child, while the layout it is registered with belongs to
    // the state's document and can outlive the editor.
    explicit ObjectHandler(RichTextEditor& editor)
        : QObject(&editor)
        , m_editor(editor)
    {
    }

    // A formula is measured from its character format alone, since it sits inside a line of text.
    // The other objects fill a block of their own, so the position is needed to find that block
    // and its widget or table.
    QSizeF intrinsicSize(QTextDocument*, int position, const QTextFormat& format) override
    {
        if (format.objectType() == formulaObjectType)
            return formulaSize(format.toCharFormat());
        return m_editor.objectSize(position);
    }
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int position,
                    const QTextFormat& format) override
    {
        // The reported height is only the font's ascent, so the bottom of the rectangle is the
        // baseline and descenders hang below it as they do in the text around. The text starts one
        // pixel in, which uses half of the two pixels formulaSize adds to the width.
        if (format.objectType() == formulaObjectType) {
            const QTextCharFormat run = format.toCharFormat();
            // The painter is the one the layout goes on drawing the document with, so the font and
            // pen set here must not leak out.
            painter->save();
            painter->setFont(run.font());
            painter->setPen(run.foreground().color());
            painter->drawText(QPointF(rect.left() + 1, rect.bottom()), run.stringProperty(editor_property::formula));
            painter->restore();
            return;
        }
        m_editor.paintObject(painter, rect, position);
    }

private:
    // A formula is shown as its source, sitting on the line like text.
    static QSizeF formulaSize(const QTextCharFormat& run)
    {
        const QFontMetricsF metrics(run.font());
        return {metrics.horizontalAdvance(run.stringProperty(editor_property::formula)) + 2, metrics.ascent()};
    }

    RichTextEditor& m_editor;
};

// Drawn over the block components: the selection rectangle of a selected
// object and the cover of a caret on one.
class RichTextEditor::SelectionCover final : public QWidget
{
public:
    // A child of the viewport, as the components are, so the viewport coordinates that objectRect
    // returns can be painted without conversion.
    explicit SelectionCover(RichTextEditor& editor)
        : QWidget(editor.viewport())
        , m_editor(editor)
    {
        // Clicks fall through to the component or text beneath; without this the cover, which
        // spans the whole viewport, would swallow them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A state that went first is not read.
        if (m_editor.m_detached)
            return;
        const auto& selection = m_editor.m_state.selection();
        if (!selection)
            return;
        const QTextDocument* document = m_editor.document();
        const QTextBlock first = document->findBlock(selection->start());
        const QTextBlock last = document->findBlock(selection->end());
        QPainter painter(this);
        for (QTextBlock block = first; block.isValid() && block.blockNumber() <= last.blockNumber();
             block = block.next()) {
            // Text blocks are skipped because the text edit paints their highlight itself.
            if (!isObjectBlockType(blockAttributes(block.blockFormat()).type))
                continue;
            const QRect rect = m_editor.objectRect(block.blockNumber());
            // A collapsed selection has its start and end in one block, so at most one object gets
            // the caret look, and only while the editor has focus, like a blinking caret.
            if (selection->isCollapsed()) {
                if (!m_editor.hasFocus())
                    continue;
                painter.fillRect(rect, QColor(0x60, 0xA5, 0xFA, 0x33));
                painter.setPen(QPen(QColor(0x60, 0xA5, 0xFA, 0xCC), 2));
                // The two-pixel pen is centred on the outline, so moving the outline in by one
                // pixel keeps the whole stroke inside the rectangle.
                painter.drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
            } else if (block.position() >= selection->start() && block.position() < selection->end()) {
                // The object character stands at the block's first position, and the range counts
                // up to but not including its end. With a divider at position 10, a selection from
                // 5 to 10 stops before it and leaves it plain, while 5 to 11 takes it in.
                painter.fillRect(rect, QColor(0x60, 0xA5, 0xFA, 0x66));
            }
        }
    }

private:
    RichTextEditor& m_editor;
};

// The order matters: the document is set first, because the handlers and several connections below
// attach to document() and its layout, which until then are the text edit's own. The state is held
// by reference and must exist for as long as the view is not detached.
RichTextEditor::RichTextEditor(EditorState& state, QWidget* parent)
    : QTextEdit(parent)
    , m_state(state)
{
    // A text never shown in a view has no width yet: a null page keeps the
    // layout made for this view from laying the text out before it has one.
    QTextDocument* text = state.textDocument();
    if (text->pageSize().width() < 0)
        text->setPageSize(QSizeF(0, 0));
    setDocument(text);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bars, because followContentHeight makes the editor as tall as its text.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a fixed vertical policy a surrounding layout takes the height from sizeHint, which
    // reports the height set last.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAcceptRichText(false);
    // Tab has to arrive in keyPressEvent, where it indents, instead of moving the focus.
    setTabChangesFocus(false);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, textColour);
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Highlight, QColor(0x60, 0xA5, 0xFA, 0x66));
    colours.setColor(QPalette::HighlightedText, textColour);
    setPalette(colours);
    setCursorWidth(2);
    setReadOnly(!state.isEditable());

    // A child whose size hint changes makes Qt post a layout request to its parent, here the
    // viewport, and eventFilter picks it up there.
    viewport()->installEventFilter(this);
    m_objects = new ObjectHandler(*this);
    for (const int type : objectTypes)
        document()->documentLayout()->registerHandler(type, m_objects);

    // Both signals are followed because a bare caret that moves with nothing selected does not
    // count as a change of selection in the text edit.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { selectionFromCursor(); });
    connect(this, &QTextEdit::selectionChanged, this, [this] { selectionFromCursor(); });
    connect(&m_state, &EditorState::selectionChanged, this, [this] { cursorFromSelection(); });
    // The read-only flag is set before the sync, which compares it with the mode each widget was
    // built in and builds anew those that no longer match.
    connect(&m_state, &EditorState::editableChanged, this, [this](bool editable) {
        setReadOnly(!editable);
        syncComponents();
    });
    // The height goes first, so the components are then placed in an editor that already has its
    // new size.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        followContentHeight();
        placeComponents();
    });
    connect(document(), &QTextDocument::contentsChanged, this, [this] { syncComponents(); });
    connect(&m_state, &EditorState::closing, this, [this] { detach(); });
    m_cover = new SelectionCover(*this);
    // There has been no resize yet, so this can only raise the height to the minimum and does not
    // lay out the text.
    followContentHeight();
}

// Lets go of the state while it still exists. The handlers come off while document() is still the
// state's, and the widgets go next, since their builders were given the state. m_detached is set
// before setDocument, because swapping the document moves the cursor and would otherwise run
// selectionFromCursor against the closing state.
void RichTextEditor::detach()
{
    for (const int type : objectTypes)
        document()->documentLayout()->unregisterHandler(type, m_objects);
    for (auto& [number, component] : m_components)
        delete component.widget;
    m_components.clear();
    m_detached = true;
    disconnect(document(), nullptr, this, nullptr);
    // The replacement is a child of the editor and goes with it. It keeps document() valid for
    // painting, focus changes and scrolling that still arrive while the window closes.
    setDocument(new QTextDocument(this));
    // After detaching, keys go straight to the base class, which must not offer to edit the
    // stand-alone document.
    setReadOnly(true);
}

RichTextEditor::~RichTextEditor()
{
    // The state's document outlives this view, unless the state went first.
    if (!m_detached) {
        for (const int type : objectTypes)
            document()->documentLayout()->unregisterHandler(type, m_objects);
    }
}

// The text is drawn by paintEvent in each empty paragraph, not just in the first one, and is never
// part of the document. An empty string turns it off.
void RichTextEditor::setBlockPlaceholder(const QString& text)
{
    m_placeholder = text;
    viewport()->update();
}

// Takes effect at once. Before the first resize it can only make the editor taller; afterwards the
// height is worked out again and may also shrink.
void RichTextEditor::setMinimumContentHeight(int height)
{
    m_minimumContentHeight = height;
    followContentHeight();
}

// Replaces an earlier builder of the same type, then drops all widgets, also those of other types,
// and builds them again from the document. A component must not call this from one of its own
// handlers, because its widget is deleted immediately.
void RichTextEditor::registerBlockComponent(BlockType type, BlockComponentBuilder builder)
{
    m_builders[type] = std::move(builder);
    for (auto& [number, component] : m_components)
        delete component.widget;
    m_components.clear();
    syncComponents();
}

QWidget* RichTextEditor::blockComponent(int blockNumber) const
{
    const auto it = m_components.find(blockNumber);
    return it == m_components.end() ? nullptr : it->second.widget.data();
}

// Block numbers shift when blocks are inserted or removed above, and syncComponents files a reused
// widget under its new number. A component should therefore ask here when it needs its block
// instead of keeping the number it was built with; -1 means it is not a current component.
int RichTextEditor::blockNumberOf(const QWidget* component) const
{
    for (const auto& [number, kept] : m_components) {
        if (kept.widget == component)
            return number;
    }
    return -1;
}

bool RichTextEditor::eventFilter(QObject* watched, QEvent* event)
{
    // A component asks for another size (loaded, failed, dragged): lay its block out again.
    if (watched == viewport() && event->type() == QEvent::LayoutRequest && m_sized) {
        for (const auto& [number, component] : m_components) {
            // The wanted size is rounded with toSize() exactly as objectRect does. Once
            // placeComponents has given a widget that geometry the two agree, so the next request
            // does not lay the block out again.
            if (component.widget
                && component.widget->size() != objectSize(document()->findBlockByNumber(number).position()).toSize())
                relayoutBlock(number);
        }
        placeComponents();
    }
    return QTextEdit::eventFilter(watched, event);
}

// Makes the layout ask for the object's size again without editing the text, so no undo step
// arises. A number past the last block is ignored.
void RichTextEditor::relayoutBlock(int blockNumber)
{
    const QTextBlock block = document()->findBlockByNumber(blockNumber);
    if (!block.isValid())
        return;
    document()->markContentsDirty(block.position(), block.length());
}

// The height is the current one, because it follows the content rather than a preference;
// setFixedHeight decides it and the hint only passes it on.
QSize RichTextEditor::sizeHint() const
{
    return {QTextEdit::sizeHint().width(), height()};
}

QSize RichTextEditor::minimumSizeHint() const
{
    return {60, height()};
}

void RichTextEditor::followContentHeight()
{
    // Before its first resize the editor has no width of its own yet: the text
    // would be laid out whole at a width it never shows (for a long card, the
    // most costly step of opening it).
    if (!m_sized) {
        if (height() < m_minimumContentHeight)
            setFixedHeight(m_minimumContentHeight);
        return;
    }
    const int content = qCeil(document()->documentLayout()->documentSize().height());
    const int wanted = std::max(m_minimumContentHeight, content + 2);
    // Setting the height resizes the editor, which can lay out the text and lead back here;
    // stopping when nothing changed ends that round.
    if (height() != wanted)
        setFixedHeight(wanted);
}

// The base class goes first, since it gives the document its new width and the object sizes are
// derived from that width. The exchange lets the explicit height update run on the first resize
// only; later changes of height arrive through documentSizeChanged.
void RichTextEditor::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    if (!std::exchange(m_sized, true))
        followContentHeight();
    // Components without a width of their own follow the editor's width.
    for (const auto& [number, component] : m_components)
        relayoutBlock(number);
    placeComponents();
}

// The widgets lie in viewport coordinates with the scroll offset already subtracted, so a scroll
// makes their geometry stale.
void RichTextEditor::scrollContentsBy(int dx, int dy)
{
    QTextEdit::scrollContentsBy(dx, dy);
    placeComponents();
}

// Copies the text edit's cursor into the state, keeping anchor and position apart so that the
// direction of a selection survives. While m_syncing is set, the state's answering
// selectionChanged does not write the cursor back.
void RichTextEditor::selectionFromCursor()
{
    // Inside a command the cursor moves with the edits; the state says where it ends.
    if (m_syncing || m_detached || m_state.isApplying())
        return;
    const QTextCursor cursor = textCursor();
    m_syncing = true;
    m_state.setSelection(EditorSelection{cursor.anchor(), cursor.position()});
    m_syncing = false;
}

// Copies the state's selection into the text cursor. The flag matters most when the state has no
// selection: setTextCursor raises the cursor signals, and without it selectionFromCursor would
// turn "none" straight back into a caret.
void RichTextEditor::cursorFromSelection()
{
    if (m_syncing)
        return;
    m_syncing = true;
    QTextCursor cursor(document());
    if (const auto& selection = m_state.selection()) {
        // Placing the anchor first and then moving with KeepAnchor rebuilds a backward selection
        // as a backward one: anchor 8 and position 3 leave the caret at 3.
        cursor.setPosition(selection->anchor);
        cursor.setPosition(selection->position, QTextCursor::KeepAnchor);
    } else {
        // With no selection the caret stays where it was and only the highlight is dropped.
        cursor.setPosition(textCursor().position());
    }
    // The text control repaints the old and the new selection itself.
    setTextCursor(cursor);
    m_syncing = false;
    followCaretLook();
}

void RichTextEditor::followCaretLook()
{
    // A caret on an object is drawn as a cover over it, not as a line.
    const auto& selection = m_state.selection();
    const bool onObject = selection && selection->isCollapsed()
        && isObjectBlockType(blockAttributes(document()->findBlock(selection->position).blockFormat()).type);
    // Width zero hides the text edit's line on an object, where the cover marks the caret instead;
    // 2 restores the width set in the constructor.
    setCursorWidth(onObject ? 0 : 2);
    refreshCover();
}

// The rectangles of all objects in the blocks the selection touches. This may be more than the
// cover paints, as focus and the exact range are not checked; for a repaint region too much is
// harmless, too little would leave traces.
QRegion RichTextEditor::coverRegion() const
{
    QRegion region;
    // A state that went first is not read: a focus change as the window
    // closes can come after it.
    if (m_detached || !m_sized)
        return region;
    const auto& selection = m_state.selection();
    if (!selection)
        return region;
    const QTextBlock last = document()->findBlock(selection->end());
    for (QTextBlock block = document()->findBlock(selection->start());
         block.isValid() && block.blockNumber() <= last.blockNumber(); block = block.next()) {
        if (isObjectBlockType(blockAttributes(block.blockFormat()).type))
            region += objectRect(block.blockNumber());
    }
    return region;
}

void RichTextEditor::refreshCover()
{
    // The cover is made near the end of the constructor, after the connections, so it may not
    // exist yet.
    if (!m_cover)
        return;
    // Only where the cover drew or is to draw: the cover spans the whole
    // view, and all of it painted again paints every card beneath it.
    const QRegion covered = coverRegion();
    // The former region is included so that a cover drawn there is wiped when the selection moves
    // on.
    m_cover->update(covered | m_covered);
    m_covered = covered;
}

// The clipboard is filled first, because its contents are taken from the selection that
// removeSelection then empties.
void RichTextEditor::cutSelection()
{
    const auto& selection = m_state.selection();
    if (isReadOnly() || !selection || selection->isCollapsed())
        return;
    QApplication::clipboard()->setMimeData(createMimeDataFromSelection());
    m_state.removeSelection();
}

// Returns true when the key is dealt with, and keyPressEvent then keeps it from the base class.
// That includes keys marked with event->ignore(), which Qt passes on to the parent widget. False
// leaves the key, such as an arrow or copy, to the text edit.
bool RichTextEditor::handleCommandKey(QKeyEvent* event)
{
    const auto modifiers = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const int key = event->key();

    if (key == Qt::Key_Escape) {
        if (!m_state.selection()) {
            event->ignore(); // the note editor's own Esc
            return true;
        }
        // Giving up the selection comes before the focus moves, and leftEditing is sent last, so
        // listeners find the state without a selection.
        m_state.setSelection(std::nullopt);
        if (QWidget* outer = parentWidget())
            outer->setFocus(Qt::OtherFocusReason);
        else
            clearFocus();
        emit leftEditing();
        return true;
    }
    if (control && key == Qt::Key_S) {
        event->ignore(); // saving belongs to the note editor
        return true;
    }
    if (event->matches(QKeySequence::Undo)) {
        m_state.undo();
        return true;
    }
    if (event->matches(QKeySequence::Redo) || (control && key == Qt::Key_Y)) {
        m_state.redo();
        return true;
    }
    // What follows edits the document. A read-only editor stops here and leaves the key to the
    // base class for moving around and copying.
    if (isReadOnly())
        return false;
    // Ctrl together with Alt is excluded, since that combination is also AltGr and must still be
    // able to type a character further down.
    if (control && !alt) {
        const std::map<int, InlineAttribute> toggles = {{Qt::Key_B, InlineAttribute::bold},
                                                        {Qt::Key_I, InlineAttribute::italic},
                                                        {Qt::Key_U, InlineAttribute::underline},
                                                        {Qt::Key_E, InlineAttribute::code}};
        if (const auto toggle = toggles.find(key); toggle != toggles.end() && !shift) {
            m_state.toggleAttribute(toggle->second);
            return true;
        }
        if (key == Qt::Key_K && !shift) {
            openLinkDialog();
            return true;
        }
        if (shift && key == Qt::Key_X) {
            m_state.toggleAttribute(InlineAttribute::strikethrough);
            return true;
        }
    }
    if (control && alt) {
        switch (key) {
        case Qt::Key_0:
            m_state.formatNode(BlockType::paragraph);
            return true;
        case Qt::Key_1:
            m_state.formatNode(BlockType::heading, 1);
            return true;
        case Qt::Key_2:
            m_state.formatNode(BlockType::heading, 2);
            return true;
        case Qt::Key_3:
            m_state.formatNode(BlockType::heading, 3);
            return true;
        default:
            break;
        }
    }
    if (control && shift) {
        switch (key) {
        case Qt::Key_7:
            m_state.formatNode(BlockType::numberedList);
            return true;
        case Qt::Key_8:
            m_state.formatNode(BlockType::bulletedList);
            return true;
        case Qt::Key_9:
            m_state.formatNode(BlockType::todoList);
            return true;
        default:
            break;
        }
    }
    // Every deletion goes through the state: the text edit's own would join
    // text into object blocks.
    if (event->matches(QKeySequence::Cut)) {
        cutSelection();
        return true;
    }
    using Unit = EditorState::DeleteUnit;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift)
            m_state.insertSoftBreak();
        else
            m_state.splitBlock();
        return true;
    case Qt::Key_Backspace:
        // Ctrl or Alt widens the deletion from one character to a word, here and for Delete.
        m_state.deleteBackward(control || alt ? Unit::word : Unit::character);
        return true;
    case Qt::Key_Delete:
        m_state.deleteForward(control || alt ? Unit::word : Unit::character);
        return true;
    case Qt::Key_Tab:
        m_state.indent();
        return true;
    case Qt::Key_Backtab:
        m_state.outdent();
        return true;
    default:
        break;
    }
    if (event->matches(QKeySequence::DeleteEndOfLine) || event->matches(QKeySequence::DeleteCompleteLine)) {
        m_state.removeSelection();
        return true;
    }
    const QString text = event->text();
    // Ctrl+Alt is also AltGr, which types characters.
    if ((!control || alt) && !text.isEmpty() && text.at(0).isPrint()) {
        // Worked out before the insertion, since afterwards the block holds the slash and is no
        // longer empty. A slash typed in the middle of text, in a heading or over a selection is
        // just a character.
        const bool slash = text == QStringLiteral("/") && m_state.selection() && m_state.selection()->isCollapsed()
            && textCursor().block().text().isEmpty()
            && m_state.blockAt(textCursor().blockNumber()).type == BlockType::paragraph;
        m_state.insertText(text);
        if (slash)
            openSlashMenu();
        return true;
    }
    return false;
}

void RichTextEditor::keyPressEvent(QKeyEvent* event)
{
    if (m_detached)
        return QTextEdit::keyPressEvent(event);
    // The state's commands do nothing without a selection. An editor that got the focus without a
    // click has a cursor but perhaps no selection in the state, so the cursor is taken over first.
    if (!m_state.selection() && !isReadOnly())
        selectionFromCursor();
    if (handleCommandKey(event))
        return;
    QTextEdit::keyPressEvent(event);
    selectionFromCursor();
}

// Splits what an input method sends in two: the composition is a matter of the view and goes to
// the base class outside any transaction, while committed text is inserted through the state as if
// typed.
void RichTextEditor::inputMethodEvent(QInputMethodEvent* event)
{
    if (m_detached)
        return;
    // A composition that replaces selected text: the removal is an edit.
    if (!isReadOnly() && textCursor().hasSelection() && !event->preeditString().isEmpty()) {
        selectionFromCursor();
        m_state.removeSelection();
    }
    // Nothing has been committed, so the base class only updates the composition on display.
    if (isReadOnly() || event->commitString().isEmpty()) {
        m_state.withoutTransaction([&] { QTextEdit::inputMethodEvent(event); });
        return;
    }
    if (!m_state.selection())
        selectionFromCursor();
    // The committed text goes in as typed text (pending style, shortcuts);
    // the composition left, if any, is shown by the base class.
    QInputMethodEvent composition(event->preeditString(), event->attributes());
    // This copy of the event carries no commit string, so the base class cannot insert the text a
    // second time. When a composition "ni" is committed as one character, the copy has an empty
    // preedit and clears "ni", and insertText then adds the character.
    m_state.withoutTransaction([&] { QTextEdit::inputMethodEvent(&composition); });
    m_state.insertText(event->commitString());
    event->accept();
}

void RichTextEditor::mousePressEvent(QMouseEvent* event)
{
    if (m_detached)
        return QTextEdit::mousePressEvent(event);
    // The event is in viewport coordinates, the layout in document coordinates; the scroll offset
    // is the difference.
    const QPointF point = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (!isReadOnly() && event->button() == Qt::LeftButton) {
        // The box is 15 pixels wide and reacts 4 pixels beyond each edge, an area of 23 by 23. A
        // hit returns before the base class sees the press, so ticking an item does not place the
        // caret by the click.
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            if (m_state.blockAt(block.blockNumber()).type == BlockType::todoList
                && checkboxRect(block).adjusted(-4, -4, 4, 4).contains(point)) {
                const int number = block.blockNumber();
                m_state.updateAttributes(number, [](Block& item) { item.checked = !item.checked; });
                event->accept();
                return;
            }
        }
    }
    // A press on the selection may start moving it; the move is ours, so
    // that the text edit never removes the dragged text itself.
    const auto& selection = m_state.selection();
    // Shift is left out because a press with it extends the selection rather than picking it up.
    if (!isReadOnly() && event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ShiftModifier) && selection
        && !selection->isCollapsed()) {
        const auto* layout = document()->documentLayout();
        const int at = layout->hitTest(point, Qt::FuzzyHit);
        // The fuzzy hit gives the nearest position even for a press in the blank space beside a
        // line, so the exact hit is asked as well; without it, clicking next to selected text
        // would count as a press on it.
        if (at >= selection->start() && at <= selection->end() && layout->hitTest(point, Qt::ExactHit) != -1) {
            // From here until the release or the start of a drag, m_dragFrom being set tells the
            // move and release handlers that this press is not the text edit's.
            m_dragFrom = event->position().toPoint();
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
    selectionFromCursor();
}

void RichTextEditor::mouseMoveEvent(QMouseEvent* event)
{
    // Small movements are swallowed until the platform's drag distance is reached, so a slightly
    // shaky click neither starts a drag nor changes the selection.
    if (m_dragFrom) {
        if ((event->position().toPoint() - *m_dragFrom).manhattanLength() >= QApplication::startDragDistance())
            startMoveDrag();
        event->accept();
        return;
    }
    QTextEdit::mouseMoveEvent(event);
}

void RichTextEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragFrom) {
        // A click on the selection without a drag puts the caret there.
        m_dragFrom.reset();
        setTextCursor(cursorForPosition(event->position().toPoint()));
        selectionFromCursor();
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
    if (m_detached)
        return;
    selectionFromCursor();
}

// Runs the whole drag, since exec returns only after the drop. The press is forgotten first, so
// that a release arriving later is not taken for a click on the selection.
void RichTextEditor::startMoveDrag()
{
    m_dragFrom.reset();
    // A copy, not a reference, because a drop handled during exec may change the state's
    // selection.
    const auto selection = m_state.selection();
    auto* drag = new QDrag(this);
    drag->setMimeData(createMimeDataFromSelection());
    m_movedHere = false;
    const QPointer<RichTextEditor> self(this);
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // The drop's event loop may have destroyed or detached the editor, hence the guards. A drop
    // back into this editor has set m_movedHere and already moved the text; removing it here as
    // well would delete it from its new place. A copy removes nothing.
    if (!self || m_detached || m_movedHere || done != Qt::MoveAction || !selection)
        return;
    // Moved to another place: the text leaves this editor through the state.
    m_state.setSelection(selection);
    m_state.removeSelection();
}

void RichTextEditor::dropEvent(QDropEvent* event)
{
    // Clears the text edit's drop caret.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
    if (m_detached || isReadOnly() || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    // The position refers to the document before the move, which is what moveSelection expects.
    const int at = cursorForPosition(event->position().toPoint()).position();
    // A copy dropped inside the same editor, or a drag from elsewhere, takes the other branch: a
    // caret is put at the drop point and the data is inserted there like a paste.
    if (event->source() == this && event->dropAction() == Qt::MoveAction) {
        m_movedHere = true;
        m_state.moveSelection(at);
    } else {
        m_state.setSelection(EditorSelection::caret(at));
        insertFromMimeData(event->mimeData());
    }
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
}

void RichTextEditor::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!m_detached) {
        // The menu's edits run as the keys do, through the state.
        const std::pair<const char*, std::function<void()>> routes[] = {
            {"edit-undo", [this] { m_state.undo(); }},
            {"edit-redo", [this] { m_state.redo(); }},
            {"edit-cut", [this] { cutSelection(); }},
            {"edit-delete", [this] { m_state.removeSelection(); }},
        };
        for (const auto& [name, run] : routes) {
            // The entries are found by the object names Qt gives its standard actions. A read-only
            // text's menu lacks the editing ones, so a missing entry is skipped.
            if (auto* action = menu->findChild<QAction*>(QString::fromLatin1(name))) {
                // The text edit's own slot is taken off before the new one is connected; with both
                // in place one click would act twice.
                disconnect(action, &QAction::triggered, nullptr, nullptr);
                connect(action, &QAction::triggered, this, run);
            }
        }
    }
    menu->popup(event->globalPos());
}

// The cover of a caret on an object is painted only with focus, so gaining or losing focus has to
// repaint it.
void RichTextEditor::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    refreshCover();
}

void RichTextEditor::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    refreshCover();
}

// Called right after the slash was inserted. Shows the block kinds at the caret, and when one is
// chosen removes the slash and applies the kind to the block.
void RichTextEditor::openSlashMenu()
{
    // The caret stands just behind the slash: typed at position 12 it leaves the caret at 13, so
    // slashAt is 12 and the range 12 to 13 is removed later.
    const int slashAt = textCursor().position() - 1;
    struct Choice
    {
        const char* key;
        const char* label;
        BlockType type;
        std::optional<int> level;
    };
    // Static because the callback below reads the table after this function has returned.
    static const Choice choices[] = {
        {"text", "Text", BlockType::paragraph, std::nullopt},
        {"h1", "Heading 1", BlockType::heading, 1},
        {"h2", "Heading 2", BlockType::heading, 2},
        {"h3", "Heading 3", BlockType::heading, 3},
        {"bulleted", "Bulleted List", BlockType::bulletedList, std::nullopt},
        {"numbered", "Numbered List", BlockType::numberedList, std::nullopt},
        {"todo", "To-do List", BlockType::todoList, std::nullopt},
        {"quote", "Quote", BlockType::quote, std::nullopt},
        {"divider", "Divider", BlockType::divider, std::nullopt},
    };
    std::vector<platform::MenuEntry> entries;
    for (const Choice& choice : choices)
        entries.push_back(
            platform::MenuEntry::item(QString::fromLatin1(choice.key), QString::fromLatin1(choice.label)));
    const QPoint at = viewport()->mapTo(window(), cursorRect().bottomLeft() + QPoint(0, 4));
    QPointer<RichTextEditor> self(this);
    platform::OverlayHost::of(this).showMenu(
        at, std::move(entries),
        [self, slashAt](std::optional<QString> key) {
            // Without a key the menu was closed with no choice, and the slash stays as ordinary
            // text.
            if (!self || !key)
                return;
            const auto chosen = std::find_if(std::begin(choices), std::end(choices),
                                             [&](const Choice& c) { return *key == QLatin1String(c.key); });
            if (chosen == std::end(choices))
                return;
            EditorState& state = self->m_state;
            // The slash that opened the menu goes; the block becomes the chosen kind.
            QTextCursor slash(self->document());
            slash.setPosition(slashAt);
            slash.setPosition(slashAt + 1, QTextCursor::KeepAnchor);
            // The text may have changed while the menu was open, so the character is removed only
            // if it is still a slash; the chosen kind is applied either way.
            if (slash.selectedText() == QStringLiteral("/")) {
                state.setSelection(EditorSelection{slashAt, slashAt + 1});
                state.deleteBackward();
            }
            // A divider is inserted as an object and has no text to carry over, so it does not go
            // through formatNode.
            if (chosen->type == BlockType::divider)
                state.insertDivider();
            else
                state.formatNode(chosen->type, chosen->level);
            self->setFocus(Qt::OtherFocusReason);
        },
        180);
}

// Asks for an address for the selected text. The answer comes later through a callback: true
// applies the address, false removes the link, and none leaves everything as it was. Does nothing
// for a caret, which has no text to link.
void RichTextEditor::openLinkDialog()
{
    // Copied, because opening the dialog takes the focus away and the state's selection may be
    // another by the time of the answer; the callback sets this one again before linking.
    const auto selection = m_state.selection();
    if (!selection || selection->isCollapsed())
        return;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("linkDialog"));
    content->setStyleSheet(QStringLiteral(
        "#linkDialog { background: #1E293B; border: 1px solid rgba(255,255,255,0.15); border-radius: 12px; }"
        " QLabel { color: #E2E8F0; font-size: 14px; }"
        " QLineEdit { color: #F1F5F9; background: rgba(15,23,42,0.8); border: 1px solid rgba(255,255,255,0.2);"
        " border-radius: 6px; padding: 6px; min-width: 320px; }"
        " QPushButton { color: #E2E8F0; background: rgba(255,255,255,0.08); border-radius: 6px; padding: 6px 14px; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 18, 20, 18);
    column->addWidget(new QLabel(QStringLiteral("Link"), content));
    // Starts with the link already there, so it can be edited instead of typed anew.
    auto* address = new QLineEdit(m_state.linkAtSelection().value_or(QString()), content);
    address->setObjectName(QStringLiteral("linkAddress"));
    address->setPlaceholderText(QStringLiteral("https://"));
    column->addWidget(address);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* remove = new QPushButton(QStringLiteral("Remove Link"), content);
    auto* apply = new QPushButton(QStringLiteral("Apply"), content);
    buttons->addWidget(remove);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    // The address is read when answered: the dialog is gone when the answer arrives.
    const auto typed = std::make_shared<QString>();
    const auto accept = [content, address, typed] {
        // Characters that would end the stored link early are escaped.
        QString href = address->text().trimmed();
        // An address such as "a b(c)" is stored as "a%20b%28c%29".
        href.replace(u' ', QStringLiteral("%20"))
            .replace(u'(', QStringLiteral("%28"))
            .replace(u')', QStringLiteral("%29"));
        *typed = href;
        platform::OverlayHost::answer(content, true);
    };
    // The dialog content is the context of these connections, so they end when it is deleted.
    connect(apply, &QPushButton::clicked, content, accept);
    connect(address, &QLineEdit::returnPressed, content, accept);
    connect(remove, &QPushButton::clicked, content, [content] { platform::OverlayHost::answer(content, false); });
    QPointer<RichTextEditor> self(this);
    platform::OverlayHost::of(this).showDialog(content, [self, typed, selection](std::optional<bool> answer) {
        if (!self || !answer)
            return;
        const QString href = *typed;
        self->m_state.setSelection(selection);
        // Applying an empty address has the same effect as Remove Link: no address is passed and
        // the link is taken off.
        self->m_state.setLink(*answer && !href.isEmpty() ? std::optional<QString>(href) : std::nullopt);
        self->setFocus(Qt::OtherFocusReason);
    });
    address->setFocus();
}

// Also consulted by dropEvent, which refuses data that fails this test.
bool RichTextEditor::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasFormat(copyMimeType) || source->hasText();
}

// Takes both pastes and drops. Own copies come back as blocks, other text as plain paragraphs of
// limited length.
void RichTextEditor::insertFromMimeData(const QMimeData* source)
{
    if (m_detached)
        return;
    // Plain text only: markup would bring foreign styles and resource loads.
    if (isReadOnly() || !source->hasText())
        return;
    if (!m_state.selection())
        selectionFromCursor();
    // Our own copies keep their blocks and styles; they are card text.
    if (source->hasFormat(copyMimeType)) {
        const QByteArray copied = source->data(copyMimeType);
        // The limit counts UTF-16 units while this size is in UTF-8 bytes, so it is four times as
        // large, 800,000 bytes. A larger own copy is not cut, as that could break its markup; its
        // plain text is used instead.
        if (copied.size() <= maximumPasteLength * 4) {
            m_state.pasteDocument(EditorState::documentFromStoredText(QString::fromUtf8(copied)));
            return;
        }
    }
    const QString text = source->text();
    if (text.size() <= maximumPasteLength) {
        m_state.pastePlainText(text);
        return;
    }
    // A pair of surrogates is one character: it is kept whole or not at all.
    qsizetype cut = maximumPasteLength;
    // If the last unit kept, at index 199,999, is the first half of a pair, the cut moves back to
    // 199,999 units and leaves the pair out whole.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    const QStringView kept = QStringView(text).left(cut);
    m_state.pastePlainText(kept.toString());
    // A pair takes two units but reads as one character, so its second halves are subtracted:
    // 200,000 units with 10 pairs are reported as 199,990 characters.
    const qsizetype characters = cut
        - std::count_if(kept.begin(), kept.end(), [](QChar c) { return c.isLowSurrogate(); });
    ToastUtils::showInfo(this, u"粘贴内容过长，只保留了前 %1 个字符"_s.arg(characters));
}

// Serves copying, cutting and dragging. The data holds plain text for other programs and, while
// the state is still there, the selected blocks as card text for insertFromMimeData. The caller
// owns the result.
QMimeData* RichTextEditor::createMimeDataFromSelection() const
{
    auto* mime = new QMimeData;
    QString text = textCursor().selectedText();
    // QTextCursor returns block ends and soft breaks as special Unicode separators and objects as
    // a replacement character; other programs expect newlines and no placeholders.
    text.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    text.replace(QChar::LineSeparator, QChar(u'\n'));
    text.remove(QChar::ObjectReplacementCharacter);
    mime->setText(text);
    if (!m_detached) {
        const CardDocument selected = m_state.selectedDocument();
        if (!selected.blocks.empty())
            mime->setData(copyMimeType, documentToCompatibleMarkdown(selected).toUtf8());
    }
    return mime;
}

// In document coordinates, that is without the scroll offset that objectRect subtracts.
QRectF RichTextEditor::blockRect(int blockNumber) const
{
    return document()->documentLayout()->blockBoundingRect(document()->findBlockByNumber(blockNumber));
}

QRectF RichTextEditor::checkboxRect(const QTextBlock& block) const
{
    const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
    const qreal left = blockDepth(block.blockFormat()) * editorIndentStep;
    // A block not laid out yet has no line, and the height of the whole block then stands in.
    const QTextLine line = block.layout()->lineCount() > 0 ? block.layout()->lineAt(0) : QTextLine();
    const qreal lineHeight = line.isValid() ? line.height() : rect.height();
    return {left + 3, rect.top() + (lineHeight - 15) / 2, 15, 15};
}

// The one source of object sizes: the layout reserves this space, objectRect places the widget in
// it and eventFilter compares against it. A text width of 600 with a left margin of 24 and no
// right margin leaves 575; a very narrow or missing width still gives 40.
QSizeF RichTextEditor::objectSize(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const Block attributes = blockAttributes(block.blockFormat());
    const qreal available = std::max<qreal>(
        40, document()->textWidth() - block.blockFormat().leftMargin() - block.blockFormat().rightMargin() - 1);
    switch (attributes.type) {
    case BlockType::divider:
        return {available, 24};
    case BlockType::image:
        if (const QWidget* widget = blockComponent(block.blockNumber())) {
            // The widget's own hint is used but never exceeds the available width: a view asking
            // for 800 pixels gets 575 there, with the height it reports for that width if it can
            // tell one.
            const QSize hint = widget->sizeHint();
            const qreal shown = std::min<qreal>(available, hint.width());
            // A view narrower than it asked for keeps its proportions.
            if (shown < hint.width() && widget->hasHeightForWidth())
                return {shown, static_cast<qreal>(widget->heightForWidth(qFloor(shown)))};
            return {shown, static_cast<qreal>(hint.height())};
        }
        // Without a widget, for example when no builder is registered for images, the stored width
        // and height are used, or the full width and 150 pixels.
        return {std::min<qreal>(available, attributes.width.value_or(available)), attributes.height.value_or(150)};
    default: {
        const Block* table = m_state.keptBlockAt(block.blockNumber());
        // A table that cannot be found or has no rows still takes the height of one row. Three
        // rows give 3 * 32 + 1 = 97 pixels, the extra one leaving room for the bottom line.
        const int rows = std::max(1, table ? table->rowsLen : 1);
        return {available, rows * 32.0 + 1};
    }
    }
}

// Paints the objects that need no widget. An image draws nothing here, because its component lies
// over the space.
void RichTextEditor::paintObject(QPainter* painter, const QRectF& rect, int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const Block attributes = blockAttributes(block.blockFormat());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (attributes.type == BlockType::divider) {
        painter->setPen(QPen(QColor(255, 255, 255, 0x40), 1));
        // Half a pixel puts the one-pixel line in the middle of a pixel row; on a whole coordinate
        // antialiasing would smear it over two.
        const qreal y = std::floor(rect.center().y()) + 0.5;
        painter->drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
    } else if (attributes.type == BlockType::table) {
        // The table is kept whole; it is shown as a grid of its cells' text.
        const Block* table = m_state.keptBlockAt(block.blockNumber());
        if (table) {
            const int rows = std::max(1, table->rowsLen);
            const int cols = std::max(1, table->colsLen);
            const qreal cellWidth = rect.width() / cols;
            painter->setPen(QPen(QColor(255, 255, 255, 0x40), 1));
            // The row height of 32 must match objectSize, or the grid would not fit the space
            // reserved for it.
            for (int r = 0; r <= rows; ++r)
                painter->drawLine(QPointF(rect.left(), rect.top() + r * 32 + 0.5),
                                  QPointF(rect.right(), rect.top() + r * 32 + 0.5));
            for (int c = 0; c <= cols; ++c) {
                // The last line would fall outside the rectangle and is pulled back in. With three
                // columns over 300 pixels the lines stand at 0.5, 100.5, 200.5 and 299.5.
                const qreal x = std::min(rect.right() - 0.5, rect.left() + c * cellWidth + 0.5);
                painter->drawLine(QPointF(x, rect.top()), QPointF(x, rect.top() + rows * 32));
            }
            QFont font = painter->font();
            font.setPixelSize(15);
            painter->setFont(font);
            for (const auto& cell : table->children) {
                // Cells are placed by their own stored row and column, not by their order in the
                // list, with 8 pixels left free on either side.
                const QRectF box(rect.left() + cell.colPosition * cellWidth + 8, rect.top() + cell.rowPosition * 32,
                                 cellWidth - 16, 32);
                QString text;
                for (const auto& paragraph : cell.children)
                    text += paragraph.plainText();
                painter->setPen(cell.rowPosition == 0 ? textColour : QColor(0xCB, 0xD5, 0xE1));
                painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft, text);
            }
        }
    }
    painter->restore();
}

// Matches the component widgets to the document after a change. Old widgets are compared by type
// and attributes and not by block number, since an edit above shifts the numbers: with images in
// blocks 2 and 5, a new paragraph at the top makes them 3 and 6, and both widgets are kept with
// whatever they have loaded.
void RichTextEditor::syncComponents()
{
    if (m_detached)
        return;
    std::vector<Component> previous;
    for (auto& [number, component] : m_components)
        previous.push_back(component);
    m_components.clear();
    bool changed = false;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const Block attributes = blockAttributes(block.blockFormat());
        const auto builder = m_builders.find(attributes.type);
        if (builder == m_builders.end() || !isObjectBlockType(attributes.type))
            continue;
        const auto reuse = std::find_if(previous.begin(), previous.end(), [&](const Component& old) {
            // A widget built while the editor was editable does not serve a read-only one, nor the
            // other way round.
            return old.widget && old.editable == !isReadOnly()
                && keepsComponent(old.widget, old.attributes, attributes);
        });
        if (reuse != previous.end()) {
            Component kept = *reuse;
            kept.attributes = attributes;
            // Taken off the list so that two identical images cannot share one widget, and so that
            // the clean-up below does not delete it.
            previous.erase(reuse);
            m_components[block.blockNumber()] = kept;
            continue;
        }
        // The block number given here holds at the time of building; later edits can shift it, and
        // blockNumberOf gives the current one.
        const BlockComponentContext context{m_state, block.blockNumber(), attributes, !isReadOnly(),
                                            qRound(document()->textWidth())};
        QWidget* widget = builder->second(context, viewport());
        // A builder may decline. The block then has no component and is offered to the builder
        // again at the next sync.
        if (!widget)
            continue;
        // A child added to a viewport that is already visible stays hidden until it is shown.
        widget->show();
        m_components[block.blockNumber()] = Component{widget, attributes, !isReadOnly()};
        changed = true;
    }
    // What is left belonged to blocks that are gone or changed beyond reuse.
    for (auto& old : previous) {
        delete old.widget;
        changed = true;
    }
    // Before its first resize the editor lays its components out with the rest.
    if (changed && m_sized) {
        for (const auto& [number, component] : m_components)
            relayoutBlock(number);
    }
    placeComponents();
}

// Where an object appears in the viewport. Its character stands on the baseline of the block's
// first line, so the top is that line's ascent less the object's height. The result is empty for
// an invalid block or one without lines, and placeComponents then leaves the widget where it is.
QRect RichTextEditor::objectRect(int blockNumber) const
{
    const QTextBlock block = document()->findBlockByNumber(blockNumber);
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return {};
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QTextLine line = layout->lineAt(0);
    const QRectF rect = blockRect(blockNumber);
    const QSizeF size = objectSize(block.position());
    const qreal x = rect.left() + line.cursorToX(0);
    const qreal y = rect.top() + line.y() + line.ascent() - size.height();
    return QRect(QPoint(qRound(x), qRound(y)) - scroll, size.toSize());
}

void RichTextEditor::placeComponents()
{
    // A place asks for the text laid out up to it, at the width the editor has.
    if (!m_sized)
        return;
    for (const auto& [number, component] : m_components) {
        if (!component.widget)
            continue;
        const QRect rect = objectRect(number);
        if (rect.isValid())
            component.widget->setGeometry(rect);
    }
    // Widgets made since the last call lie above the cover, so it is raised again each time.
    if (m_cover) {
        m_cover->setGeometry(viewport()->rect());
        m_cover->raise();
    }
    refreshCover();
}

// Draws over the base class's text what is not part of it: bullets, numbers, check boxes, quote
// bars and placeholders. It walks from the first block even for a small repaint, because the
// number of a list item depends on the blocks before it.
void RichTextEditor::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    if (m_detached)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    std::map<int, int> numbering; // depth -> next number of the running list
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const Block attributes = blockAttributes(format);
        const int depth = blockDepth(format);
        // A shallower block ends the lists nested deeper, and a block of another kind ends the
        // list at its own depth, while deeper blocks do not interrupt it. Two items at depth 0, a
        // nested one and another at depth 0 are thus shown as 1, 2, 1, 3.
        for (auto it = numbering.begin(); it != numbering.end();)
            it = it->first > depth ? numbering.erase(it) : std::next(it);
        if (attributes.type != BlockType::numberedList)
            numbering.erase(depth);
        // Skipped only after the numbering was tidied, so that a block without lines still ends
        // the lists it interrupts.
        if (!block.layout() || block.layout()->lineCount() == 0)
            continue;
        const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
        const QTextLine line = block.layout()->lineAt(0);
        const qreal markerLeft = depth * editorIndentStep;
        const QRectF markerBox(markerLeft, rect.top() + line.y(), 28, line.height());
        QFont font = painter.font();
        font.setPixelSize(qRound(editorFontPixelSize));
        painter.setFont(font);
        switch (attributes.type) {
        case BlockType::bulletedList:
            painter.setPen(Qt::NoPen);
            painter.setBrush(textColour);
            painter.drawEllipse(QPointF(markerLeft + 10, markerBox.center().y()), 2.6, 2.6);
            break;
        case BlockType::numberedList: {
            const auto running = numbering.find(depth);
            // The first item of a run sets the start with its stored number, or 1 without one, and
            // later items count on whatever they have stored: a run starting at 3 shows 3, 4, 5.
            const int shown = running == numbering.end() ? attributes.number.value_or(1) : running->second;
            numbering[depth] = shown + 1;
            painter.setPen(textColour);
            painter.drawText(markerBox.adjusted(0, 0, -6, 0), Qt::AlignVCenter | Qt::AlignRight,
                             QStringLiteral("%1.").arg(shown));
            break;
        }
        case BlockType::todoList: {
            const QRectF box = checkboxRect(block);
            if (attributes.checked) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(accentColour);
                painter.drawRoundedRect(box, 3, 3);
                painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter.drawPolyline(QPolygonF({box.topLeft() + QPointF(3.5, 7.5), box.topLeft() + QPointF(6.5, 10.5),
                                                box.topLeft() + QPointF(11.5, 4.5)}));
            } else {
                painter.setPen(QPen(mutedColour, 1.5));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(box, 3, 3);
            }
            break;
        }
        case BlockType::quote:
            painter.fillRect(QRectF(markerLeft + 2, rect.top() + 3, 3, rect.height() - 6),
                             QColor(0x60, 0xA5, 0xFA, 0x80));
            break;
        case BlockType::paragraph:
            // Text still being composed is not in the block's text yet, so it is checked
            // separately; otherwise the placeholder would be drawn underneath it.
            if (!m_placeholder.isEmpty() && block.text().isEmpty() && block.layout()->preeditAreaText().isEmpty()) {
                painter.setPen(mutedColour);
                painter.drawText(
                    QRectF(rect.left() + format.leftMargin(), rect.top() + line.y(), rect.width(), line.height()),
                    Qt::AlignVCenter | Qt::AlignLeft, m_placeholder);
            }
            break;
        default:
            break;
        }
    }
}

} // namespace bw

#include "rich_text_editor.moc"

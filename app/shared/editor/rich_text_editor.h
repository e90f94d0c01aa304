#pragma once

// The editing surface of one card: a QTextEdit on the editor state's
// document, with block semantics for Enter, Backspace, Shift+Enter and Tab,
// the command keys, Markdown typing shortcuts, a slash menu, plain-text
// paste, painted block markers and block components (widgets laid over the
// object characters of blocks such as images). Its height follows the content.

#include <functional>
#include <map>
#include <optional>

#include <QPointer>
#include <QRegion>
#include <QTextEdit>

#include "app/shared/editor/editor_state.h"

namespace bw {

// What a block component is built from.
struct BlockComponentContext
{
    EditorState& state;
    int blockNumber;
    Block attributes;
    bool editable;
    int availableWidth;
};

// A block view that can follow new attributes of its block in place (a
// resized image keeps its picture); others are built again.
class BlockComponentView
{
public:
    virtual ~BlockComponentView() = default;
    // False when the view cannot show these attributes and must be rebuilt.
    [[nodiscard]] virtual bool acceptAttributes(const Block& attributes) = 0;
};

// Builds the view of a block; the editor owns, places and rebuilds it when
// the block's attributes or the editable flag change.
using BlockComponentBuilder = std::function<QWidget*(const BlockComponentContext& context, QWidget* parent)>;

class RichTextEditor final : public QTextEdit
{
    Q_OBJECT

public:
    explicit RichTextEditor(EditorState& state, QWidget* parent = nullptr);
    ~RichTextEditor() override;

    [[nodiscard]] EditorState& state() const { return m_state; }

    // Shown in grey in every empty paragraph.
    void setBlockPlaceholder(const QString& text);
    [[nodiscard]] const QString& blockPlaceholder() const { return m_placeholder; }
    void setMinimumContentHeight(int height);
    void registerBlockComponent(BlockType type, BlockComponentBuilder builder);
    // The view built for a block, if any.
    [[nodiscard]] QWidget* blockComponent(int blockNumber) const;
    // The block a view was built for; -1 when it is no longer shown.
    [[nodiscard]] int blockNumberOf(const QWidget* component) const;
    // Lays out again after a block component changed its size.
    void relayoutBlock(int blockNumber);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    // Esc with a selection: the selection is gone and focus is handed on.
    void leftEditing();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    [[nodiscard]] bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;

private:
    class ObjectHandler;
    class SelectionCover;

    bool handleCommandKey(QKeyEvent* event);
    void selectionFromCursor();
    void cursorFromSelection();
    void followCaretLook();
    void cutSelection();
    void startMoveDrag();
    // The rectangle of an object block's picture, divider or table, in viewport coordinates.
    [[nodiscard]] QRect objectRect(int blockNumber) const;
    void followContentHeight();
    void syncComponents();
    void placeComponents();
    // Where the cover draws the objects of the selection, in viewport coordinates.
    [[nodiscard]] QRegion coverRegion() const;
    void refreshCover();
    void openSlashMenu();
    void openLinkDialog();
    [[nodiscard]] QRectF blockRect(int blockNumber) const;
    [[nodiscard]] QRectF checkboxRect(const QTextBlock& block) const;
    [[nodiscard]] QSizeF objectSize(int position) const;
    void paintObject(QPainter* painter, const QRectF& rect, int position) const;

    void detach();

    EditorState& m_state;
    bool m_detached = false; // the state is gone: an empty, read-only view
    QString m_placeholder;
    int m_minimumContentHeight = 28;
    bool m_sized = false; // has had a resize event
    bool m_syncing = false;
    std::map<BlockType, BlockComponentBuilder> m_builders;
    struct Component
    {
        QPointer<QWidget> widget;
        Block attributes;
        bool editable = true;
    };
    std::map<int, Component> m_components; // by block number
    ObjectHandler* m_objects = nullptr;
    SelectionCover* m_cover = nullptr;
    QRegion m_covered;                // where the cover last drew
    std::optional<QPoint> m_dragFrom; // a press on the selection that may become a drag
    bool m_movedHere = false;         // the running drag was dropped on this editor
};

} // namespace bw

/*
 * Builds the side panel that shows the folder tree: a head row with the root chip and icon
 * buttons, a search field, a toolbar for the selection, and a scrolled canvas of rows. The widgets
 * hold little of their own; they pass clicks, typing and drops to one FolderTreePanelState, whose
 * changed signal leads back to refresh. Building waits until the panel has a parent, since the
 * provider scope is looked up from there. Until then only the pending folder id is kept, and the
 * members for the state and the widgets are not yet set.
 */
#include "app/features/notes/presentation/tree/folder_tree_panel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/features/notes/presentation/tree/folder_tree_panel_state.h"
#include "app/features/notes/presentation/tree/tree_canvas.h"
#include "app/features/notes/presentation/tree/tree_parts.h"
#include "app/features/notes/presentation/tree/tree_rows.h"
#include "app/features/notes/presentation/tree/tree_texts.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int wideWindow = 1280;
constexpr int wideWidth = 300;
constexpr int narrowWidth = 250;

// colour is pasted into the style sheet as it stands, so it must be valid there, such as #E2E8F0.
// The disabled rule comes last and replaces it with a faint white.
QPushButton* toolbarButton(const QString& text, const QString& colour, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(u"QPushButton { color: "_s + colour
                     + u"; background: rgba(255,255,255,0.06); border: 1px solid rgba(255,255,255,0.12);"
                       " border-radius: 8px; padding: 3px 10px; font-size: 12px; }"
                       " QPushButton:hover { background: rgba(255,255,255,0.12); }"
                       " QPushButton:disabled { color: rgba(255,255,255,0.3); }"_s);
    return b;
}

} // namespace

// "我的笔记" in the head row: opens the root and takes drops for the top level.
class TreeRootChip final : public QWidget
{
public:
    // The state is held by reference and must exist before the chip; build creates it first.
    explicit TreeRootChip(FolderTreePanelState& state, QWidget* parent)
        : QWidget(parent)
        , m_state(state)
    {
        setObjectName(u"treeRootChip"_s);
        setAcceptDrops(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(32);
        // The same font as in paintEvent. If one changes without the other, the measured width no
        // longer fits the drawn text. The 20 pixels leave 10 on each side.
        const QFontMetrics m(appFont(15, QFont::DemiBold));
        setFixedWidth(m.horizontalAdvance(tree_texts::rootName) + 20);
    }
    [[nodiscard]] bool isDropHovered() const { return m_dropHover; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_dropHover)
            paintDropHighlight(p, QRectF(rect()), 8);
        p.setFont(appFont(15, QFont::DemiBold));
        p.setPen(QColor(0xFFF1F5F9));
        p.drawText(rect(), Qt::AlignCenter, tree_texts::rootName);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Accepted for each button, so that a release on the chip does not travel on to the panel;
        // only the left one opens the root.
        event->accept();
        if (event->button() == Qt::LeftButton && m_state.callbacks().onOpenFolder)
            m_state.callbacks().onOpenFolder(std::nullopt, tree_texts::rootName);
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Foreign drags are turned away here. Qt sends no move or drop events to a widget that
        // ignored the enter event, which is why dragMoveEvent can accept without looking at the
        // data.
        if (!normalizeTreeDragData(draggedObjectOf(event->mimeData()))) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        setDropHover(true);
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dragLeaveEvent(QDragLeaveEvent*) override { setDropHover(false); }
    void dropEvent(QDropEvent* event) override
    {
        // Qt sends no leave event after a drop, so the highlight has to be cleared here, before
        // any early return.
        setDropHover(false);
        // The payload was not kept at enter time, so it is read again from the event.
        const std::optional<TreeDragData> payload = normalizeTreeDragData(draggedObjectOf(event->mimeData()));
        if (!payload) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        // No target id means the top level.
        m_state.acceptDrop(*payload, std::nullopt, tree_texts::rootName);
    }

private:
    void setDropHover(bool on)
    {
        m_dropHover = on;
        update();
    }

    FolderTreePanelState& m_state;
    bool m_dropHover = false;
};

// Leaves the dialogs and menus to defaultTreePanelUi, which build calls when it gets no ui.
FolderTreePanel::FolderTreePanel(std::optional<QString> currentFolderId,
                                 std::function<void(std::optional<QString> id, QString name)> onOpenFolder,
                                 std::function<void(QString noteId)> onOpenNote, std::function<void()> onCreateNote,
                                 std::function<void(std::optional<QString> folderId)> onCreateNoteAt, QWidget* parent)
    : QWidget(parent)
{
    start(std::move(currentFolderId),
          {std::move(onOpenFolder), std::move(onOpenNote), std::move(onCreateNote), std::move(onCreateNoteAt)},
          std::nullopt);
}

// Takes the caller's own ui, so that the panel opens those dialogs and menus instead of the
// default ones.
FolderTreePanel::FolderTreePanel(std::optional<QString> currentFolderId,
                                 std::function<void(std::optional<QString> id, QString name)> onOpenFolder,
                                 std::function<void(QString noteId)> onOpenNote, std::function<void()> onCreateNote,
                                 std::function<void(std::optional<QString> folderId)> onCreateNoteAt, TreePanelUi ui,
                                 QWidget* parent)
    : QWidget(parent)
{
    start(std::move(currentFolderId),
          {std::move(onOpenFolder), std::move(onOpenNote), std::move(onCreateNote), std::move(onCreateNoteAt)},
          std::move(ui));
}

FolderTreePanel::~FolderTreePanel()
{
    // The canvas outlives the levels by a little: it must not read them meanwhile.
    if (m_canvas)
        m_canvas->setTopLevel(nullptr);
}

// Builds at once under a parent, otherwise through a queued call once control is back in the event
// loop. The caller has until then to place the panel. The queued call is bound to this and is
// dropped if the panel is destroyed first.
void FolderTreePanel::start(std::optional<QString> currentFolderId, FolderTreeCallbacks callbacks,
                            std::optional<TreePanelUi> ui)
{
    setObjectName(u"folderTreePanel"_s);
    // Kept aside because setCurrentFolderId may still replace it before build reads it.
    m_pendingFolderId = std::move(currentFolderId);
    if (parentWidget()) {
        build(std::move(callbacks), std::move(ui));
        return;
    }
    // Without a parent yet, the scope is the one of the window the page puts it in.
    QMetaObject::invokeMethod(
        this, [this, callbacks = std::move(callbacks), ui = std::move(ui)] { build(callbacks, ui); },
        Qt::QueuedConnection);
}

void FolderTreePanel::build(FolderTreeCallbacks callbacks, std::optional<TreePanelUi> ui)
{
    // A second build would add a second set of widgets and a second state.
    if (m_state)
        return;
    std::optional<QString> currentFolderId = std::move(m_pendingFolderId);
    // Done here and not in start, so that an empty id set through setCurrentFolderId while waiting
    // becomes the root as well.
    if (currentFolderId && currentFolderId->isEmpty())
        currentFolderId.reset();
    platform::ProviderScope& scope = platform::ProviderScope::of(this);
    // Comes before the widgets, because the chip, the canvas and the top level each take a
    // reference to it.
    m_state = new FolderTreePanelState(scope, ui ? std::move(*ui) : defaultTreePanelUi(this), std::move(callbacks),
                                       std::move(currentFolderId), this);

    auto* outer = new QVBoxLayout(this);
    // The right margin is one pixel wider than the left to leave room for the line drawn in
    // paintEvent.
    outer->setContentsMargins(12, 12, 13, 8);
    outer->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->setSpacing(4);
    m_root = new TreeRootChip(*m_state, this);
    head->addWidget(m_root);
    head->addStretch(1);
    auto* collapse = new IconBtn(
        TreeGlyph::collapse, tree_texts::collapseAll, false, [this] { m_state->collapseAll(); }, this);
    collapse->setObjectName(u"treeCollapseAll"_s);
    auto* newFolder = new IconBtn(
        TreeGlyph::newFolder, tree_texts::newFolder, false, [this] { m_state->createFolder(); }, this);
    newFolder->setObjectName(u"treeNewFolder"_s);
    auto* newNote = new IconBtn(
        TreeGlyph::newNote, tree_texts::newNote, true,
        [this] {
            // The state exists by the time a button can be clicked, but the callback itself is
            // optional.
            if (m_state->callbacks().onCreateNote)
                m_state->callbacks().onCreateNote();
        },
        this);
    newNote->setObjectName(u"treeNewNote"_s);
    for (IconBtn* b : {collapse, newFolder, newNote})
        head->addWidget(b);
    outer->addLayout(head);

    m_search = new QLineEdit(this);
    m_search->setObjectName(u"tree_search"_s);
    m_search->setPlaceholderText(tree_texts::searchHint);
    QPixmap lens(16, 16);
    lens.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon; a pixmap
        // should not be copied while it is being painted on.
        QPainter p(&lens);
        paintTreeGlyph(p, TreeGlyph::magnifier, QRectF(0, 0, 16, 16), QColor(0xFF94A3B8));
    }
    m_search->addAction(QIcon(lens), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(u"QLineEdit { color: #F1F5F9; background: rgba(255,255,255,0.06);"
                            " border: 1px solid rgba(255,255,255,0.1); border-radius: 10px; padding: 6px 8px;"
                            " font-size: 13px; }"
                            " QLineEdit:focus { border: 1px solid rgba(96,165,250,0.7); }"_s);
    // Each edit goes straight to the state; the field keeps no search logic of its own.
    connect(m_search, &QLineEdit::textChanged, m_state, &FolderTreePanelState::setSearchText);
    outer->addWidget(m_search);

    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(u"treeSelectionToolbar"_s);
    auto* bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(2, 0, 0, 0);
    bar->setSpacing(6);
    m_selectedCount = new QLabel(m_toolbar);
    m_selectedCount->setObjectName(u"treeSelectedCount"_s);
    m_selectedCount->setStyleSheet(u"color: #CBD5E1; font-size: 12px;"_s);
    bar->addWidget(m_selectedCount);
    bar->addStretch(1);
    m_move = toolbarButton(tree_texts::move, u"#E2E8F0"_s, m_toolbar);
    m_move->setObjectName(u"treeSelectionMove"_s);
    m_delete = toolbarButton(tree_texts::remove, u"#F87171"_s, m_toolbar);
    m_delete->setObjectName(u"treeSelectionDelete"_s);
    m_exit = toolbarButton(tree_texts::exit, u"#E2E8F0"_s, m_toolbar);
    m_exit->setObjectName(u"treeSelectionExit"_s);
    for (QPushButton* b : {m_move, m_delete, m_exit})
        bar->addWidget(b);
    // The selection is read at the click, so the dialog gets the current ids. m_state as context
    // ends these connections together with the state.
    connect(m_move, &QPushButton::clicked, m_state, [this] { m_state->showMoveDialog(m_state->selectedIds()); });
    connect(m_delete, &QPushButton::clicked, m_state, [this] { m_state->deleteSelectedItems(); });
    connect(m_exit, &QPushButton::clicked, m_state, [this] { m_state->exitSelectionMode(); });
    outer->addWidget(m_toolbar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"treeScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        u" QScrollBar:vertical { background: transparent; width: 6px; }"
        u" QScrollBar::handle:vertical { background: rgba(255,255,255,0.18); border-radius: 3px; min-height: 30px; }"
        u" QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s);
    m_canvas = new TreeCanvas(*m_state);
    // The scroll area takes ownership of the canvas, which is why it was made without a parent.
    m_scroll->setWidget(m_canvas);
    // The panel owns the top level and the canvas gets only a plain pointer to it. The canvas must
    // exist first, as the level calls back into it to ask for a redraw.
    m_top = std::make_unique<TreeLevel>(*m_state, std::nullopt, 0, QStringList(),
                                        [canvas = m_canvas] { canvas->invalidate(); });
    m_canvas->setTopLevel(m_top.get());
    outer->addWidget(m_scroll, 1);

    // Connected last, because refresh uses the toolbar, the level and the canvas without null
    // checks. The direct call after it gives the panel its first content and hides the toolbar.
    connect(m_state, &FolderTreePanelState::changed, this, &FolderTreePanel::refresh);
    refresh();
}

// Before the build only the latest id is remembered; afterwards the state takes it over directly.
void FolderTreePanel::setCurrentFolderId(std::optional<QString> id)
{
    if (m_state)
        m_state->setCurrentFolderId(std::move(id));
    else
        m_pendingFolderId = std::move(id);
}

// A window of exactly 1280 already gets the wide panel: 1280 gives 300, 1279 gives 250.
int FolderTreePanel::panelWidth(int windowWidth)
{
    return windowWidth >= wideWindow ? wideWidth : narrowWidth;
}

// Null until the panel has been built.
QWidget* FolderTreePanel::treeArea() const
{
    return m_scroll ? m_scroll->widget() : nullptr;
}

// Also null before the build, so callers must test the result.
TreeRowBase* FolderTreePanel::showRow(const QString& id)
{
    return m_canvas ? m_canvas->showRow(id) : nullptr;
}

// Must not be called before build has finished.
void FolderTreePanel::refresh()
{
    const bool selecting = m_state->selectionMode();
    m_toolbar->setVisible(selecting);
    if (selecting) {
        const qsizetype n = m_state->selectedIds().size();
        m_selectedCount->setText(tree_texts::selectedCount(n));
        // Move and delete need at least one selected row and no running action. With nothing
        // selected both are grey, while exit stays usable unless the panel is busy.
        m_move->setEnabled(n > 0 && !m_state->busy());
        m_delete->setEnabled(n > 0 && !m_state->busy());
        m_exit->setEnabled(!m_state->busy());
    }
    // The level is brought up to date first, so that the canvas rebuilds from its new rows and not
    // from the old ones.
    m_top->refresh();
    m_canvas->rebuild();
}

void FolderTreePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A faint dividing line one pixel wide along the right edge: in a panel 300 wide it fills x =
    // 299.
    p.fillRect(QRect(width() - 1, 0, 1, height()), QColor(255, 255, 255, 20));
}

} // namespace bw

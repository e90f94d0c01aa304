/*
 * Holds the tree's data side and its row widgets. A TreeLevel watches one folder's list, sorts it
 * into folder nodes and notes, filters both by the search and keeps child levels below open
 * folders, so levels nest as the folders do. TreeRowBase shows one item and turns mouse input into
 * clicks, selection, menus and drags; folder rows add the chevron and take drops. A row widget can
 * be bound to one item after another, and refresh() then brings its look in line with the state.
 * While a drag runs, list changes wait, and the levels take them up when it ends.
 */
#include "app/features/notes/presentation/tree/tree_rows.h"

#include <utility>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHash>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include "app/components/app_font.h"
#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/presentation/tree/folder_tree_panel_state.h"
#include "app/features/notes/presentation/tree/tree_parts.h"
#include "app/features/notes/presentation/tree/tree_texts.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/animation_scale.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int chevronMs = 150;
// A list this long has its note titles folded on a worker: 100,000 of them
// would hold up the UI thread for a frame or more.
constexpr qsizetype foldAwayFrom = 5000;
constexpr double draggedOpacity = 0.35;
constexpr int checkboxSpace = 24;
const QColor tint = QColor::fromRgba(0x333B82F6);
const QColor titleColour(0xFFCBD5E1);
const QColor brightTitle(0xFFF8FAFC);
const QColor dimColour(0xFF64748B);

// A level of a hundred thousand notes is as many titles and rows to free
// when it closes or reloads: the UI thread does not wait for them.
void releaseLarge(std::optional<QList<FolderPlanTaskVo>>&& rows, std::vector<QString>&& folded)
{
    // Below the limit nothing is moved out: the lists stay with the caller and are freed there. So
    // 4999 rows go at once and 5000 go to the background.
    if (qsizetype(folded.size()) >= foldAwayFrom || (rows && rows->size() >= foldAwayFrom))
        platform::releaseInBackground(std::pair(std::move(rows), std::move(folded)));
}

} // namespace

TreeNode::TreeNode(FolderPlanTaskVo item, QStringList path)
    : m_path(std::move(path))
{
    setItem(std::move(item));
}

void TreeNode::setItem(FolderPlanTaskVo item)
{
    // Item and folded title change together, since the search compares the folded one. The child
    // level is not touched, which keeps an open folder open across a reload.
    m_item = std::move(item);
    m_foldedTitle = FolderTreePanelState::foldTitle(m_item.title);
}

TreeNode::~TreeNode() = default;

bool TreeNode::canDrop(const DraggedObject& dragged) const
{
    return canDropOnFolder(m_item, m_path, dragged);
}

TreeLevel::TreeLevel(FolderTreePanelState& state, std::optional<QString> parentId, int depth, QStringList path,
                     std::function<void()> onChanged)
    : QObject(&state) // the state leads to the window's scope
    , m_state(state)
    , m_parentId(std::move(parentId))
    , m_depth(depth)
    , m_path(std::move(path))
    , m_onChanged(std::move(onChanged))
{
    m_state.scope().watch(folderListProvider(m_parentId), this, [this] { listChanged(); });
    connect(&m_state, &FolderTreePanelState::dragEnded, this, [this] {
        if (std::exchange(m_listPending, false))
            listChanged();
    });
    // Takes up a list that is already there. This can run m_onChanged from inside the constructor,
    // before open() has stored the new level in its node.
    listChanged();
}

TreeLevel::~TreeLevel()
{
    releaseLarge(std::move(m_rows), std::move(m_foldedNoteTitles));
}

QString TreeLevel::messageText() const
{
    if (m_failed)
        return tree_texts::loadFailed;
    if (m_rows && m_shownFolders.isEmpty() && m_shownNotes.isEmpty() && !m_state.query().isEmpty())
        return tree_texts::noMatch;
    return {};
}

void TreeLevel::listChanged()
{
    // The dragged row must outlive its drag: the rows follow when it ends.
    if (m_state.dragging()) {
        m_listPending = true;
        return;
    }
    const FolderListState& list = m_state.scope().read(folderListProvider(m_parentId)).state();
    m_failed = list.hasError();
    ++m_foldTicket; // a fold on its way is for an older list
    // Told apart by their data, not row by row: the notifier sends on only a
    // list that differs from the one before.
    if (list.value && list.value->size() >= foldAwayFrom
        && (!m_rows || m_rows->constData() != list.value->constData() || m_rows->size() != list.value->size())) {
        foldAway(*list.value);
        return;
    }
    // A value is shown even beside an error. No value and nothing loading, as after a failed first
    // load, empties the level; no value while loading leaves the earlier rows in place.
    if (list.value)
        applyRows(*list.value);
    else if (!list.isLoading())
        applyRows({});
    m_loading = list.isLoading() && !list.value;
    refresh();
}

void TreeLevel::foldAway(const QList<FolderPlanTaskVo>& rows)
{
    // Each callback carries the ticket of its own list. If listChanged() raises m_foldTicket from
    // 7 to 8 meanwhile, applyFolded() gets 7 and drops the result. The rows travel along too, so
    // the titles meet the very list they were folded from.
    const std::uint64_t ticket = m_foldTicket;
    platform::runThen(
        this,
        [rows] {
            std::vector<QString> folded;
            for (const FolderPlanTaskVo& row : rows) {
                // Notes only and in list order, just as applyRows() collects them, so that the
                // titles match the notes by index.
                if (row.type == ContentType::note)
                    folded.push_back(FolderTreePanelState::foldTitle(row.title));
            }
            return folded;
        },
        [this, ticket, rows](std::vector<QString> folded) { applyFolded(ticket, rows, &folded); },
        [this, ticket, rows](const AppException&) { applyFolded(ticket, rows, nullptr); }); // folded here then
}

void TreeLevel::applyFolded(std::uint64_t ticket, const QList<FolderPlanTaskVo>& rows, std::vector<QString>* folded)
{
    if (ticket != m_foldTicket)
        return;
    // A drag may have begun while the worker was folding. The result is dropped, and listChanged()
    // starts over when the drag ends.
    if (m_state.dragging()) {
        m_listPending = true;
        return;
    }
    applyRows(rows, folded);
    m_loading = false;
    refresh();
}

// Makes rows the level's list and splits it into folder nodes and notes, leaving out other types.
// For folder A, note x, folder B, m_nodes becomes A and B, m_notes becomes x, and
// m_foldedNoteTitles holds one title at the same index as x. A new list leaves the shown lists
// empty, so the caller must go on to refresh().
void TreeLevel::applyRows(const QList<FolderPlanTaskVo>& rows, std::vector<QString>* folded)
{
    if (!folded && m_rows == rows) // a folded list was told apart already
        return;
    std::optional<QList<FolderPlanTaskVo>> oldRows = std::exchange(m_rows, rows);
    // The notes are the kept list's own rows, read through a const view so
    // that it never detaches: a folder of 100,000 notes is not copied.
    const QList<FolderPlanTaskVo>& kept = *m_rows;
    // Folders are kept by id, so a reload leaves open folders open.
    QHash<QString, std::unique_ptr<TreeNode>*> oldNodes;
    // The map points at the unique_ptrs inside m_nodes, so m_nodes must stay as it is until the
    // loop over the rows is done.
    for (std::unique_ptr<TreeNode>& n : m_nodes)
        oldNodes.insert(n->item().id.value_or(QString()), &n);
    QStringList childPath = m_path;
    if (m_parentId)
        childPath << *m_parentId;
    std::vector<std::unique_ptr<TreeNode>> nodes;
    std::vector<const FolderPlanTaskVo*> notes;
    std::vector<QString> foldedNoteTitles;
    notes.reserve(size_t(kept.size()));
    if (!folded)
        foldedNoteTitles.reserve(size_t(kept.size()));
    for (const FolderPlanTaskVo& row : kept) {
        if (row.type == ContentType::note) {
            notes.push_back(&row);
            if (!folded)
                foldedNoteTitles.push_back(FolderTreePanelState::foldTitle(row.title));
            continue;
        }
        if (row.type != ContentType::folder)
            continue;
        // take() removes the entry, so a second row with the same id finds nothing and gets a node
        // of its own.
        std::unique_ptr<TreeNode>* old = oldNodes.take(row.id.value_or(QString()));
        if (old && *old) {
            (*old)->setItem(row);
            nodes.push_back(std::move(*old));
        } else {
            nodes.push_back(std::make_unique<TreeNode>(row, childPath));
        }
    }
    // The shown lists hold bare pointers into the old nodes and rows, so they are emptied first.
    // Nodes that were not moved over are then destroyed with the levels open below them, and only
    // after m_notes is replaced may the old rows go.
    m_shownFolders.clear();
    m_shownNotes.clear();
    m_nodes = std::move(nodes);
    m_notes = std::move(notes);
    std::vector<QString> oldFolded = std::exchange(m_foldedNoteTitles,
                                                   folded ? std::move(*folded) : std::move(foldedNoteTitles));
    releaseLarge(std::move(oldRows), std::move(oldFolded));
}

// Filters nodes and notes by the search, brings the child levels in line with what is expanded,
// then reports the change. Child levels refresh and report too, so m_onChanged can run several
// times for one call.
void TreeLevel::refresh()
{
    m_shownFolders.clear();
    m_shownNotes.clear();
    for (const std::unique_ptr<TreeNode>& node : m_nodes) {
        // A folder the search leaves out keeps what is open below it, unseen.
        if (!m_state.matchesFoldedTitle(node->m_foldedTitle))
            continue;
        m_shownFolders << node.get();
        const std::optional<QString>& id = node->item().id;
        const bool expanded = id && m_state.isExpanded(*id);
        if (expanded && !node->m_child) {
            // Only a folder whose id is in expandedIds() gets its level at once. One that merely
            // counts as expanded waits for openInSight(), so its list is not read before it is
            // asked for.
            if (m_state.expandedIds().contains(*id))
                open(*node);
        } else if (!expanded && node->m_child) {
            // The level's list is released with it; opening again loads afresh.
            node->m_child.reset();
        } else if (node->m_child) {
            node->m_child->refresh();
        }
    }
    for (std::size_t i = 0; i < m_notes.size(); ++i) {
        if (m_state.matchesFoldedTitle(m_foldedNoteTitles[i]))
            m_shownNotes << m_notes[i];
    }
    if (m_onChanged)
        m_onChanged();
}

void TreeLevel::openInSight(const TreeNode& node)
{
    if (node.m_child || !node.item().id || !m_state.isExpanded(*node.item().id))
        return;
    for (const std::unique_ptr<TreeNode>& own : m_nodes) {
        if (own.get() == &node) {
            open(*own);
            return;
        }
    }
}

void TreeLevel::open(TreeNode& node)
{
    // The folders above, then this level's own: with m_path [a] and parent b the new level gets
    // [a, b], and adds the opened folder's id itself when it builds its nodes.
    QStringList childPath = m_path;
    if (m_parentId)
        childPath << *m_parentId;
    node.m_child = std::make_unique<TreeLevel>(m_state, node.item().id, m_depth + 1, childPath, m_onChanged);
}

TreeRowBase::TreeRowBase(FolderTreePanelState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_checkbox(new TreeSelectionCheckbox([this] { m_state.toggleItemSelection(m_item); }, this))
{
    setCursor(Qt::PointingHandCursor);
    m_checkbox->hide();
}

void TreeRowBase::bind(const FolderPlanTaskVo& item, int depth, const QStringList& path)
{
    if (item == m_item && depth == m_depth && path == m_path)
        return;
    m_item = item;
    m_depth = depth;
    m_path = path;
    setProperty("itemId", m_item.id.value_or(QString()));
    setAccessibleName(m_item.title); // painted; assistive tools (and the bundle walk) read it here
    // An empty look differs from any real one, so the next refresh() stores the new item's look.
    m_look.reset();
    update();
}

// A note gets one indent more than a folder of its level, so at depth 1 it starts where a folder
// of depth 2 does. Selection mode moves the content 24 to the right, and refresh() puts the check
// box into that gap.
int TreeRowBase::contentLeft() const
{
    int left = TreeLevel::indentPerDepth * m_depth + TreeLevel::folderIndent;
    if (m_item.type == ContentType::note)
        left += TreeLevel::indentPerDepth;
    return m_state.selectionMode() ? left + checkboxSpace : left;
}

bool TreeRowBase::isTinted() const
{
    if (!m_item.id)
        return false;
    if (m_state.selectionMode() && m_state.isSelected(*m_item.id))
        return true;
    return m_item.type == ContentType::folder && m_state.currentFolderId() == m_item.id;
}

void TreeRowBase::refresh()
{
    const bool selecting = m_state.selectionMode();
    if (selecting) {
        m_checkbox->move(contentLeft() - checkboxSpace, (height() - m_checkbox->height()) / 2);
        m_checkbox->setChecked(m_item.id && m_state.isSelected(*m_item.id));
    }
    // isVisibleTo(this) gives the box's own state even while the row is hidden; isVisible() would
    // be false then.
    if (m_checkbox->isVisibleTo(this) != selecting)
        m_checkbox->setVisible(selecting);
    // Only a row whose look changed is repainted.
    const Look look{selecting, isTinted(), m_item.id && m_state.currentFolderId() == m_item.id};
    if (look != m_look) {
        m_look = look;
        update();
    }
}

void TreeRowBase::paintTint(QPainter& p) const
{
    if (!isTinted())
        return;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 8, 8);
    p.restore();
}

void TreeRowBase::paintTitle(QPainter& p, int left, int right, bool bright) const
{
    const QFont font = appFont(m_item.type == ContentType::folder ? (m_depth == 0 ? 15 : 14) : 13,
                               bright ? QFont::Medium : QFont::Normal);
    p.setFont(font);
    p.setPen(bright ? brightTitle : titleColour);
    const QRect box(left, 0, std::max(0, right - left), height());
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(m_item.title, Qt::ElideRight, box.width()));
}

void TreeRowBase::activate(Qt::KeyboardModifiers modifiers)
{
    if (m_state.selectionMode() || modifiers.testFlag(Qt::ControlModifier))
        m_state.toggleItemSelection(m_item);
    else
        open();
}

void TreeRowBase::mousePressEvent(QMouseEvent* event)
{
    // A set m_pressAt means that a click or a drag may still follow. When handlePress() takes the
    // press, as for the chevron, it stays empty and neither does.
    m_pressAt.reset();
    if (event->button() == Qt::LeftButton && !handlePress(event->position().toPoint()))
        m_pressAt = event->position().toPoint();
    event->accept();
}

void TreeRowBase::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    const QPoint grabbedAt = *m_pressAt;
    // Cleared before the drag, which runs an event loop of its own, so that this press can't start
    // a second drag or count as a click.
    m_pressAt.reset();
    startDrag(grabbedAt);
}

void TreeRowBase::mouseReleaseEvent(QMouseEvent* event)
{
    const bool clicked = m_pressAt && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressAt.reset();
    event->accept();
    if (clicked)
        activate(event->modifiers());
}

void TreeRowBase::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    m_state.showRowMenu(m_item, mapTo(window(), event->pos()));
}

void TreeRowBase::startDrag(QPoint grabbedAt)
{
    const TreeDragData payload = m_state.createDragData(m_item);
    TreeDragFeedback chip(payload);
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeDataFor(payload));
    drag->setPixmap(chip.grab());
    // Holds the chip where the content was grabbed. With content starting at 40, a grab at x 65
    // gives 25 if the chip is that wide; one at x 10 is clamped to 0.
    drag->setHotSpot(QPoint(std::clamp(grabbedAt.x() - contentLeft(), 0, chip.width() - 1),
                            std::clamp(grabbedAt.y(), 0, chip.height() - 1)));
    // exec() returns only when the drag is over, and by then the row or the state may be gone, so
    // both are reached through guarded pointers.
    QPointer<TreeRowBase> self(this);
    QPointer<FolderTreePanelState> state(&m_state);
    m_dragging = true;
    m_state.setDragging(true);
    update();
    drag->exec(Qt::MoveAction);
    if (self) {
        m_dragging = false;
        update();
    }
    if (state)
        state->setDragging(false); // the levels catch up, this row's among them
}

TreeFolderRow::TreeFolderRow(FolderTreePanelState& state, QWidget* parent)
    : TreeRowBase(state, parent)
    , m_turn(new QVariantAnimation(this))
{
    setObjectName(u"treeFolderRow"_s);
    setFixedHeight(rowHeight);
    setAcceptDrops(true);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toDouble();
        update();
    });
}

void TreeFolderRow::bind(const FolderPlanTaskVo& item, int depth, const QStringList& path)
{
    // Compared before the base class overwrites m_item. Binding the same folder again keeps a
    // running turn and the drop highlight.
    const bool sameFolder = item.id == m_item.id;
    TreeRowBase::bind(item, depth, path);
    if (!sameFolder) {
        // Another folder in this widget: its chevron stands where it is, unturned.
        setExpanded(m_item.id && m_state.isExpanded(*m_item.id), false);
        m_dropHover = false;
    }
}

void TreeFolderRow::refresh()
{
    setExpanded(m_item.id && m_state.isExpanded(*m_item.id), true);
    TreeRowBase::refresh();
}

bool TreeFolderRow::canDrop(const DraggedObject& dragged) const
{
    return canDropOnFolder(m_item, m_path, dragged);
}

void TreeFolderRow::setExpanded(bool expanded, bool animate)
{
    const double target = expanded ? 90 : 0;
    // Nothing to do when the chevron rests at the target or is on its way there, so a refresh()
    // does not restart a turn. Otherwise it starts from the present angle: closing at 30 degrees
    // goes from 30 back to 0.
    if (m_turn->endValue().toDouble() == target
        && (m_turn->state() == QAbstractAnimation::Running || m_angle == target))
        return;
    m_turn->stop();
    m_turn->setDuration(platform::AnimationScale::scaled(chevronMs));
    m_turn->setStartValue(m_angle);
    m_turn->setEndValue(target);
    if (!animate || m_turn->duration() == 0 || !isVisible()) {
        m_angle = target;
        update();
        return;
    }
    m_turn->start();
}

QRect TreeFolderRow::chevronRect() const
{
    return {contentLeft(), (height() - 16) / 2, 16, 16};
}

void TreeFolderRow::open()
{
    if (m_state.callbacks().onOpenFolder && m_item.id)
        m_state.callbacks().onOpenFolder(m_item.id, m_item.title);
}

bool TreeFolderRow::handlePress(QPoint at)
{
    // The 16 × 16 chevron answers in an area of 24 × 28, so it is easier to hit. Returning true
    // keeps the press from also opening the folder.
    if (!chevronRect().adjusted(-4, -6, 4, 6).contains(at) || !m_item.id)
        return false;
    m_state.toggleExpand(*m_item.id);
    return true;
}

void TreeFolderRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (isDragging())
        p.setOpacity(draggedOpacity);
    p.setRenderHint(QPainter::Antialiasing);
    paintTint(p);
    if (m_dropHover)
        paintDropHighlight(p, QRectF(rect()).adjusted(4, 1, -4, -1), 8);
    if (m_item.id && m_state.currentFolderId() == m_item.id) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF60A5FA));
        p.drawEllipse(QPointF(8, height() / 2.0), 2.5, 2.5);
    }
    const int left = contentLeft();
    p.save();
    const QPointF c = QRectF(chevronRect()).center();
    // With the origin moved to the chevron's centre and the glyph drawn around it, the rotation
    // turns it in place: 0 points right, 90 down.
    p.translate(c);
    p.rotate(m_angle);
    paintTreeGlyph(p, TreeGlyph::chevron, QRectF(-8, -8, 16, 16), QColor(0xFF94A3B8));
    p.restore();
    const int iconSize = m_depth == 0 ? 18 : 16;
    paintTreeGlyph(p, TreeGlyph::folder, QRectF(left + 20, (height() - iconSize) / 2.0, iconSize, iconSize),
                   QColor(0xFF60A5FA));
    const QString count = QString::number(m_item.noteAmount);
    const QFont countFont = appFont(12);
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
    p.setFont(countFont);
    p.setPen(dimColour);
    p.drawText(QRect(width() - 12 - countWidth, 0, countWidth, height()), Qt::AlignVCenter | Qt::AlignRight, count);
    // At depth 0 the title starts at left + 46 (chevron 16, gap 4, icon 18, gap 8), deeper down at
    // left + 44. It ends 8 before the count, so a long title is cut rather than drawn over it.
    paintTitle(p, left + 20 + iconSize + 8, width() - 12 - countWidth - 8, isTinted());
}

void TreeFolderRow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!canDrop(draggedObjectOf(event->mimeData()))) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropHover(true);
}

void TreeFolderRow::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt sends moves only after an accepted enter, so the check made there is enough.
    event->acceptProposedAction();
}

void TreeFolderRow::dragLeaveEvent(QDragLeaveEvent*)
{
    setDropHover(false);
}

void TreeFolderRow::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the highlight has to be cleared here.
    setDropHover(false);
    const DraggedObject dragged = draggedObjectOf(event->mimeData());
    // acceptDrop() takes a batch, so a single row is passed on as a batch of one.
    const std::optional<TreeDragData> payload = normalizeTreeDragData(dragged);
    if (!payload || !canDrop(dragged)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_state.acceptDrop(*payload, m_item.id, m_item.title);
}

void TreeFolderRow::setDropHover(bool on)
{
    m_dropHover = on;
    update();
}

TreeNoteRow::TreeNoteRow(FolderTreePanelState& state, QWidget* parent)
    : TreeRowBase(state, parent)
{
    setObjectName(u"treeNoteRow"_s);
    setFixedHeight(rowHeight);
}

void TreeNoteRow::open()
{
    if (m_state.callbacks().onOpenNote && m_item.id)
        m_state.callbacks().onOpenNote(*m_item.id);
}

void TreeNoteRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (isDragging())
        p.setOpacity(draggedOpacity);
    p.setRenderHint(QPainter::Antialiasing);
    paintTint(p);
    const int left = contentLeft();
    paintTreeGlyph(p, TreeGlyph::document, QRectF(left, (height() - 15) / 2.0, 15, 15), QColor(0xFF94A3B8));
    // The title starts 23 after the icon's left edge, 15 for the icon and 8 for the gap.
    paintTitle(p, left + 15 + 8, width() - 12, isTinted());
}

} // namespace bw

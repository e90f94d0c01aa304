/*
 * Lays the open tree out as one flat list of lines, each with its y position, and keeps row
 * widgets only for the lines in or near the visible part of the scroll area. invalidate() marks
 * the list stale and posts one rebuild(), which walks the levels through addLevel() and then calls
 * placeRows(); scrolling and resizing call placeRows() alone. Row widgets that leave the range go
 * to free lists and are later bound to other items. Messages have no widget and are painted on the
 * canvas itself. The lines point straight into levels and nodes, so the list must be invalidated
 * whenever those change.
 */
#include "app/features/notes/presentation/tree/tree_canvas.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>

#include "app/components/app_font.h"
#include "app/components/spinner.h"
#include "app/features/notes/presentation/tree/folder_tree_panel_state.h"
#include "app/features/notes/presentation/tree/tree_rows.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int spinnerSize = 14;
// Leaves 6 pixels above and below the spinner, 26 in all.
constexpr int spinnerLineHeight = spinnerSize + 12;
// Rows placed beyond each edge of the view, so a short scroll finds them there.
constexpr int placedBeyond = 3 * TreeFolderRow::rowHeight;

int indentOf(int depth)
{
    return TreeLevel::indentPerDepth * depth + TreeLevel::folderIndent;
}

// The 8 extra pixels are the 4 above and 4 below the text that paintEvent() leaves free.
int messageLineHeight()
{
    return QFontMetrics(appFont(12)).height() + 8;
}

} // namespace

TreeCanvas::TreeCanvas(FolderTreePanelState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"treeContent"_s);
}

TreeCanvas::~TreeCanvas() = default;

QSize TreeCanvas::sizeHint() const
{
    return {width(), m_total};
}

// The old lines point into the previous level, so they are dropped at once and not at the next
// rebuild. Nothing is scheduled here; the next invalidate() or placeRows() fills the list again.
void TreeCanvas::setTopLevel(TreeLevel* top)
{
    m_top = top;
    m_lines.clear();
    m_dirty = true;
}

// Any number of calls before the event loop runs again lead to a single rebuild, since only the
// first one posts it.
void TreeCanvas::invalidate()
{
    m_dirty = true;
    if (std::exchange(m_rebuildPosted, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rebuildPosted = false;
            // placeRows() or showRow() may have rebuilt the list in the meantime, and then there
            // is nothing left to do.
            if (m_dirty)
                rebuild();
        },
        Qt::QueuedConnection);
}

void TreeCanvas::rebuild()
{
    // Cleared first, because placeRows() calls back into rebuild() while the flag is set, and the
    // new minimum height can trigger a resize that calls placeRows() too.
    m_dirty = false;
    m_lines.clear();
    int y = 0;
    if (m_top)
        addLevel(*m_top, y);
    if (y != m_total) {
        m_total = y;
        // The scroll area gives the canvas at least the view's height.
        setMinimumHeight(y);
        updateGeometry();
    }
    placeRows();
    // Message lines are painted by the canvas, so a changed text needs a repaint even when the
    // height stays the same.
    update();
}

// Appends the level's lines from y downwards and leaves y below the last one. A child level
// follows directly after its folder, so the list stays sorted by y without gaps, which
// linesWithin() relies on.
void TreeCanvas::addLevel(TreeLevel& level, int& y)
{
    const int depth = level.depth();
    if (level.isLoadingShown()) {
        m_lines.push_back({LineKind::spinner, &level, nullptr, depth, y, spinnerLineHeight});
        y += spinnerLineHeight;
    }
    if (!level.messageText().isEmpty()) {
        const int h = messageLineHeight();
        m_lines.push_back({LineKind::message, &level, nullptr, depth, y, h});
        y += h;
    }
    for (const TreeNode* node : level.shownFolders()) {
        m_lines.push_back({LineKind::folder, &level, node, depth, y, TreeFolderRow::rowHeight});
        y += TreeFolderRow::rowHeight;
        if (TreeLevel* child = node->childLevel())
            addLevel(*child, y);
    }
    // All notes of a level share one line, so a folder with thousands of them adds a single entry;
    // placeRows() and showRow() work out each note's position from its index.
    if (const int notes = int(level.shownNotes().size())) {
        m_lines.push_back({LineKind::notes, &level, nullptr, depth, y, notes * TreeNoteRow::rowHeight});
        y += notes * TreeNoteRow::rowHeight;
    }
}

// Returns the half-open index range of lines that overlap top up to, but not including, bottom.
// Two binary searches find it: with lines of height 40 at 0, 40 and 80, a top of 80 skips the
// second line, which ends exactly there, and starts at the third.
std::pair<std::size_t, std::size_t> TreeCanvas::linesWithin(int top, int bottom) const
{
    const auto first = std::partition_point(m_lines.begin(), m_lines.end(),
                                            [top](const Line& l) { return l.y + l.height <= top; });
    const auto last = std::partition_point(first, m_lines.end(), [bottom](const Line& l) { return l.y < bottom; });
    return {static_cast<std::size_t>(first - m_lines.begin()), static_cast<std::size_t>(last - m_lines.begin())};
}

TreeRowBase* TreeCanvas::takeRow(LineKind kind)
{
    if (kind == LineKind::folder)
        return m_freeFolders.isEmpty() ? new TreeFolderRow(m_state, this) : m_freeFolders.takeLast();
    return m_freeNotes.isEmpty() ? new TreeNoteRow(m_state, this) : m_freeNotes.takeLast();
}

// Binds widgets to the lines in range, reusing those already bound to the same id, and puts the
// rest back in the free lists.
void TreeCanvas::placeRows()
{
    if (m_dirty) {
        rebuild();
        return;
    }
    int top = 0;
    int viewHeight = height();
    if (const QWidget* view = parentWidget()) {
        // A scrolled canvas sits at a negative y in the view: at -500 in a view 400 high, the part
        // from 500 to 900 is visible.
        top = std::max(0, -y());
        viewHeight = view->height();
    }
    const int from = top - placedBeyond;
    const int to = top + viewHeight + placedBeyond;
    const auto [first, last] = linesWithin(from, to);
    // A row that stays in sight keeps its widget (a turning chevron, a drop
    // highlight under the pointer).
    QHash<QString, TreeRowBase*> previous = std::exchange(m_bound, {});
    qsizetype spinners = 0;
    QList<std::pair<TreeLevel*, const TreeNode*>> toOpen;
    const auto place = [&](LineKind kind, const FolderPlanTaskVo& item, int depth, const QStringList& path, int y,
                           int height, const QString& fallbackKey) {
        const bool folder = kind == LineKind::folder;
        // An item without an id gets a key from its place in the list, which is unique within this
        // pass but may belong to another item in the next.
        const QString key = item.id ? *item.id : fallbackKey;
        TreeRowBase* row = previous.take(key);
        // The same id now belongs to the other kind of row, so the widget cannot be reused. It
        // goes back under a changed key, and the loop at the end hides and recycles it.
        if (row && (qobject_cast<TreeFolderRow*>(row) != nullptr) != folder) {
            previous.insert(u"~"_s + key, row);
            row = nullptr;
        }
        if (!row)
            row = takeRow(kind);
        row->bind(item, depth, path);
        row->setGeometry(0, y, width(), height);
        row->refresh();
        // Asks about visibility relative to the canvas, because isVisible() would be false for
        // each row while the canvas itself is hidden.
        if (!row->isVisibleTo(this))
            row->show();
        m_bound.insert(key, row);
    };
    for (std::size_t i = first; i < last; ++i) {
        const Line& line = m_lines[i];
        if (line.kind == LineKind::spinner) {
            // Spinners belong to no item and are handed out in order, so the list grows only to
            // the largest number needed at one time.
            if (spinners == m_spinners.size())
                m_spinners << new Spinner(spinnerSize, QColor(0xFF94A3B8), this);
            Spinner* spinner = m_spinners[spinners++];
            spinner->move(indentOf(line.depth), line.y + (line.height - spinnerSize) / 2);
            if (!spinner->isSpinning())
                spinner->setSpinning(true);
            continue;
        }
        if (line.kind == LineKind::message)
            continue;
        if (line.kind == LineKind::folder) {
            // Collected now and opened after the loop, so that nothing a level does on opening can
            // disturb the lines and row lists still in use here.
            if (!line.node->childLevel())
                toOpen.append({line.level, line.node});
            place(line.kind, line.node->item(), line.depth, line.node->path(), line.y, line.height,
                  u"#"_s + QString::number(i));
            continue;
        }
        // Only the notes of the run that reach into the placed part.
        const QList<const FolderPlanTaskVo*>& notes = line.level->shownNotes();
        const int h = TreeNoteRow::rowHeight;
        // If h were 30, a run starting at 200 with from at 1000 and to at 1500 would give 26 and
        // 44: note 26 spans 980 to 1010, and note 43, the last one placed, starts at 1490.
        const qsizetype begin = std::max(0, (from - line.y) / h);
        const qsizetype end = std::min(notes.size(), qsizetype((to - line.y) / h + 1));
        for (qsizetype k = begin; k < end; ++k) {
            place(line.kind, *notes[k], line.depth, {}, line.y + int(k) * h, h,
                  u"#"_s + QString::number(i) + u'.' + QString::number(k));
        }
    }
    for (qsizetype i = spinners; i < m_spinners.size(); ++i) {
        if (m_spinners[i]->isSpinning())
            m_spinners[i]->setSpinning(false);
    }
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        TreeRowBase* row = it.value();
        // The dragged row is the drag's source: it stays as it is till the drag ends.
        if (row->isDragging()) {
            // The changed key keeps the row known to later passes, which recycle it after the
            // drag, and leaves its id free for another widget if the item comes back into range.
            m_bound.insert(u"~drag~"_s + it.key(), row);
            continue;
        }
        row->hide();
        if (auto* f = qobject_cast<TreeFolderRow*>(row))
            m_freeFolders << f;
        else
            m_freeNotes << static_cast<TreeNoteRow*>(row);
    }
    // Each opened level lays the rows out again once it is in.
    for (const auto& [level, node] : toOpen)
        level->openInSight(*node);
}

// Searches the lines rather than the widgets, as the row may be far out of sight and have no
// widget yet. After scrolling there, placeRows() has bound one under the id.
TreeRowBase* TreeCanvas::showRow(const QString& id)
{
    if (m_dirty)
        rebuild();
    std::optional<std::pair<int, int>> found; // top and height
    for (const Line& line : m_lines) {
        if (line.kind == LineKind::folder && line.node->item().id == id) {
            found = std::pair{line.y, line.height};
            break;
        }
        if (line.kind != LineKind::notes)
            continue;
        const QList<const FolderPlanTaskVo*>& notes = line.level->shownNotes();
        const auto note = std::find_if(notes.begin(), notes.end(),
                                       [&id](const FolderPlanTaskVo* n) { return n->id == id; });
        if (note != notes.end()) {
            found = std::pair{line.y + int(note - notes.begin()) * TreeNoteRow::rowHeight, TreeNoteRow::rowHeight};
            break;
        }
    }
    if (!found)
        return nullptr;
    const auto [y, h] = *found;
    QWidget* view = parentWidget();
    if (auto* area = qobject_cast<QScrollArea*>(view ? view->parentWidget() : nullptr)) {
        QCoreApplication::sendPostedEvents(area, QEvent::LayoutRequest); // the scroll bar knows the new height
        // Aims at the middle of the row with a margin of one row height, so the whole row shows
        // with half a row to spare on either side.
        area->ensureVisible(0, y + h / 2, 0, h);
    }
    placeRows();
    return m_bound.value(id);
}

void TreeCanvas::paintEvent(QPaintEvent* event)
{
    if (m_dirty)
        return; // the rebuild repaints
    QPainter p(this);
    const QRect area = event->rect();
    // QRect::bottom() is the last row of pixels inside the area, while linesWithin() takes the
    // first one beyond it.
    const auto [first, last] = linesWithin(area.top(), area.bottom() + 1);
    for (std::size_t i = first; i < last; ++i) {
        const Line& line = m_lines[i];
        if (line.kind != LineKind::message)
            continue;
        const bool failed = line.level->isFailed();
        p.setFont(appFont(12));
        p.setPen(failed ? QColor(0xFFF87171) : QColor(0xFF64748B));
        const int left = indentOf(line.depth);
        p.drawText(QRect(left, line.y + 4, std::max(0, width() - left - 8), line.height - 8),
                   Qt::AlignVCenter | Qt::AlignLeft, line.level->messageText());
    }
}

void TreeCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRows();
}

void TreeCanvas::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeRows(); // the scroll area scrolls by moving the canvas
}

// The parent is the scroll area's viewport once the canvas has been put into it, so the filter is
// installed whenever the parent changes.
bool TreeCanvas::event(QEvent* event)
{
    // A taller view shows rows below the ones placed, without the canvas resized.
    if (event->type() == QEvent::ParentChange && parentWidget())
        parentWidget()->installEventFilter(this);
    return QWidget::event(event);
}

bool TreeCanvas::eventFilter(QObject* watched, QEvent* event)
{
    // A former parent may still have the filter installed, so only the current one counts.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeRows();
    return QWidget::eventFilter(watched, event);
}

void TreeCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // The menu takes its position in window coordinates, but the event gives it relative to the
    // canvas.
    m_state.showBlankMenu(mapTo(window(), event->pos()));
}

} // namespace bw

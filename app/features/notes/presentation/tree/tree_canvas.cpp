#include "app/features/notes/presentation/tree/tree_canvas.h"

#include <algorithm>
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
constexpr int spinnerLineHeight = spinnerSize + 12;
// Rows placed beyond each edge of the view, so a short scroll finds them there.
constexpr int placedBeyond = 3 * TreeFolderRow::rowHeight;

int indentOf(int depth)
{
    return TreeLevel::indentPerDepth * depth + TreeLevel::folderIndent;
}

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

void TreeCanvas::setTopLevel(TreeLevel* top)
{
    m_top = top;
    m_lines.clear();
    m_dirty = true;
}

void TreeCanvas::invalidate()
{
    m_dirty = true;
    if (std::exchange(m_rebuildPosted, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rebuildPosted = false;
            if (m_dirty)
                rebuild();
        },
        Qt::QueuedConnection);
}

void TreeCanvas::rebuild()
{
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
    update();
}

void TreeCanvas::addLevel(TreeLevel& level, int& y)
{
    const int depth = level.depth();
    if (level.isLoadingShown()) {
        m_lines.push_back({LineKind::spinner, &level, nullptr, nullptr, depth, y, spinnerLineHeight});
        y += spinnerLineHeight;
    }
    if (!level.messageText().isEmpty()) {
        const int h = messageLineHeight();
        m_lines.push_back({LineKind::message, &level, nullptr, nullptr, depth, y, h});
        y += h;
    }
    for (const TreeNode* node : level.shownFolders()) {
        m_lines.push_back({LineKind::folder, &level, node, nullptr, depth, y, TreeFolderRow::rowHeight});
        y += TreeFolderRow::rowHeight;
        if (TreeLevel* child = node->childLevel())
            addLevel(*child, y);
    }
    for (const FolderPlanTaskVo* note : level.shownNotes()) {
        m_lines.push_back({LineKind::note, &level, nullptr, note, depth, y, TreeNoteRow::rowHeight});
        y += TreeNoteRow::rowHeight;
    }
}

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

void TreeCanvas::placeRows()
{
    if (m_dirty) {
        rebuild();
        return;
    }
    int top = 0;
    int viewHeight = height();
    if (const QWidget* view = parentWidget()) {
        top = std::max(0, -y());
        viewHeight = view->height();
    }
    const auto [first, last] = linesWithin(top - placedBeyond, top + viewHeight + placedBeyond);
    // A row that stays in sight keeps its widget (a turning chevron, a drop
    // highlight under the pointer).
    QHash<QString, TreeRowBase*> previous = std::exchange(m_bound, {});
    qsizetype spinners = 0;
    QList<std::pair<TreeLevel*, const TreeNode*>> toOpen;
    for (std::size_t i = first; i < last; ++i) {
        const Line& line = m_lines[i];
        if (line.kind == LineKind::spinner) {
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
        const bool folder = line.kind == LineKind::folder;
        if (folder && !line.node->childLevel())
            toOpen.append({line.level, line.node});
        const FolderPlanTaskVo& item = folder ? line.node->item() : *line.note;
        const QString key = item.id ? *item.id : u"#"_s + QString::number(i);
        TreeRowBase* row = previous.take(key);
        if (row && (qobject_cast<TreeFolderRow*>(row) != nullptr) != folder) {
            previous.insert(u"~"_s + key, row);
            row = nullptr;
        }
        if (!row)
            row = takeRow(line.kind);
        row->bind(item, line.depth, folder ? line.node->path() : QStringList());
        row->setGeometry(0, line.y, width(), line.height);
        row->refresh();
        if (!row->isVisibleTo(this))
            row->show();
        m_bound.insert(key, row);
    }
    for (qsizetype i = spinners; i < m_spinners.size(); ++i) {
        if (m_spinners[i]->isSpinning())
            m_spinners[i]->setSpinning(false);
    }
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        TreeRowBase* row = it.value();
        // The dragged row is the drag's source: it stays as it is till the drag ends.
        if (row->isDragging()) {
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

TreeRowBase* TreeCanvas::showRow(const QString& id)
{
    if (m_dirty)
        rebuild();
    const auto line = std::find_if(m_lines.begin(), m_lines.end(), [&id](const Line& l) {
        const FolderPlanTaskVo* item = l.kind == LineKind::folder ? &l.node->item()
            : l.kind == LineKind::note                            ? l.note
                                                                  : nullptr;
        return item && item->id == id;
    });
    if (line == m_lines.end())
        return nullptr;
    const int y = line->y;
    const int h = line->height;
    QWidget* view = parentWidget();
    if (auto* area = qobject_cast<QScrollArea*>(view ? view->parentWidget() : nullptr)) {
        QCoreApplication::sendPostedEvents(area, QEvent::LayoutRequest); // the scroll bar knows the new height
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

bool TreeCanvas::event(QEvent* event)
{
    // A taller view shows rows below the ones placed, without the canvas resized.
    if (event->type() == QEvent::ParentChange && parentWidget())
        parentWidget()->installEventFilter(this);
    return QWidget::event(event);
}

bool TreeCanvas::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeRows();
    return QWidget::eventFilter(watched, event);
}

void TreeCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    m_state.showBlankMenu(mapTo(window(), event->pos()));
}

} // namespace bw

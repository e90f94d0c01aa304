#include "app/features/notes/presentation/tree/tree_rows.h"

#include <utility>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/components/app_font.h"
#include "app/components/spinner.h"
#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/presentation/tree/folder_tree_panel_state.h"
#include "app/features/notes/presentation/tree/tree_parts.h"
#include "app/features/notes/presentation/tree/tree_texts.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int chevronMs = 150;
constexpr double draggedOpacity = 0.35;
constexpr int checkboxSpace = 24;
const QColor tint = QColor::fromRgba(0x333B82F6);
const QColor titleColour(0xFFCBD5E1);
const QColor brightTitle(0xFFF8FAFC);
const QColor dimColour(0xFF64748B);

// The folder row of a TreeNode: chevron, folder icon, name and count; it
// also takes drops.
class FolderRowView final : public TreeRowBase
{
public:
    FolderRowView(FolderTreePanelState& state, FolderPlanTaskVo item, int depth, const TreeNode& node, QWidget* parent)
        : TreeRowBase(state, std::move(item), depth, parent)
        , m_node(node)
        , m_turn(new QVariantAnimation(this))
    {
        setObjectName(u"treeFolderRow"_s);
        setFixedHeight(TreeNode::rowHeight);
        setAcceptDrops(true);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_angle = v.toDouble();
            update();
        });
    }

    void setExpanded(bool expanded)
    {
        const double target = expanded ? 90 : 0;
        if (m_turn->endValue().toDouble() == target
            && (m_turn->state() == QAbstractAnimation::Running || m_angle == target))
            return;
        m_turn->stop();
        m_turn->setDuration(platform::AnimationScale::scaled(chevronMs));
        m_turn->setStartValue(m_angle);
        m_turn->setEndValue(target);
        if (m_turn->duration() == 0 || !isVisible()) {
            m_angle = target;
            update();
            return;
        }
        m_turn->start();
    }
    [[nodiscard]] bool isDropHovered() const { return m_dropHover; }
    [[nodiscard]] QRect chevronRect() const { return {contentLeft(), (height() - 16) / 2, 16, 16}; }

protected:
    void open() override
    {
        if (m_state.callbacks().onOpenFolder && m_item.id)
            m_state.callbacks().onOpenFolder(m_item.id, m_item.title);
    }
    bool handlePress(QPoint at) override
    {
        if (!chevronRect().adjusted(-4, -6, 4, 6).contains(at) || !m_item.id)
            return false;
        m_state.toggleExpand(*m_item.id);
        return true;
    }
    void paintEvent(QPaintEvent*) override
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
        paintTitle(p, left + 20 + iconSize + 8, width() - 12 - countWidth - 8, isTinted());
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (!m_node.canDrop(draggedObjectOf(event->mimeData()))) {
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
        setDropHover(false);
        const DraggedObject dragged = draggedObjectOf(event->mimeData());
        const std::optional<TreeDragData> payload = normalizeTreeDragData(dragged);
        if (!payload || !m_node.canDrop(dragged)) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        m_state.acceptDrop(*payload, m_item.id, m_item.title);
    }

private:
    void setDropHover(bool on)
    {
        m_dropHover = on;
        update();
    }

    const TreeNode& m_node;
    QVariantAnimation* m_turn;
    double m_angle = 0;
    bool m_dropHover = false;
};

} // namespace

TreeLevel::TreeLevel(FolderTreePanelState& state, std::optional<QString> parentId, int depth, QStringList path,
                     QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_parentId(std::move(parentId))
    , m_depth(depth)
    , m_path(std::move(path))
    , m_layout(new QVBoxLayout(this))
    , m_spinner(new Spinner(14, QColor(0xFF94A3B8), this))
    , m_message(new platform::PlainLabel(this))
{
    setObjectName(u"treeLevel"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    const int indent = indentPerDepth * depth + folderIndent;
    // The spinner's row takes no room once the level has loaded.
    m_spinnerRow = new QWidget(this);
    auto* spinnerRow = new QHBoxLayout(m_spinnerRow);
    spinnerRow->setContentsMargins(indent, 6, 0, 6);
    m_spinner->setParent(m_spinnerRow);
    spinnerRow->addWidget(m_spinner);
    spinnerRow->addStretch(1);
    m_layout->addWidget(m_spinnerRow);
    m_message->setObjectName(u"treeLevelMessage"_s);
    m_message->setContentsMargins(indent, 4, 8, 4);
    m_message->setFont(appFont(12));
    m_message->hide();
    m_layout->addWidget(m_message);
    m_layout->addStretch(1); // rows stay packed at the top while the height catches up
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_state.scope().watch(folderListProvider(m_parentId), this, [this] { listChanged(); });
    connect(&m_state, &FolderTreePanelState::dragEnded, this, [this] {
        if (std::exchange(m_listPending, false))
            listChanged();
    });
    listChanged();
}

QString TreeLevel::messageText() const
{
    return m_message->isVisibleTo(this) ? m_message->text() : QString();
}

bool TreeLevel::isLoadingShown() const
{
    return m_spinnerRow->isVisibleTo(this);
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
    if (list.value)
        applyRows(*list.value);
    else if (!list.isLoading())
        applyRows({});
    const bool loading = list.isLoading() && !list.value;
    m_spinner->setSpinning(loading);
    m_spinnerRow->setVisible(loading);
    refresh();
}

void TreeLevel::applyRows(const QList<FolderPlanTaskVo>& rows)
{
    if (m_rows == rows)
        return;
    m_rows = rows;
    // Rows are kept by id, so a reload leaves open folders open.
    QHash<QString, TreeNode*> oldNodes;
    for (TreeNode* n : std::as_const(m_nodes))
        oldNodes.insert(n->item().id.value_or(QString()), n);
    QHash<QString, TreeNoteRow*> oldNotes;
    for (TreeNoteRow* r : std::as_const(m_notes))
        oldNotes.insert(r->item().id.value_or(QString()), r);
    for (TreeNode* n : std::as_const(m_nodes))
        m_layout->removeWidget(n);
    for (TreeNoteRow* r : std::as_const(m_notes))
        m_layout->removeWidget(r);
    m_nodes.clear();
    m_notes.clear();

    QStringList childPath = m_path;
    if (m_parentId)
        childPath << *m_parentId;
    for (const FolderPlanTaskVo& row : rows) {
        if (row.type != ContentType::folder)
            continue;
        TreeNode* node = oldNodes.take(row.id.value_or(QString()));
        if (node)
            node->setItem(row);
        else
            node = new TreeNode(m_state, row, m_depth, childPath, this);
        m_nodes << node;
        m_layout->insertWidget(m_layout->count() - 1, node);
    }
    for (const FolderPlanTaskVo& row : rows) {
        if (row.type != ContentType::note)
            continue;
        TreeNoteRow* note = oldNotes.take(row.id.value_or(QString()));
        if (note)
            note->setItem(row);
        else
            note = new TreeNoteRow(m_state, row, m_depth, this);
        m_notes << note;
        m_layout->insertWidget(m_layout->count() - 1, note);
    }
    qDeleteAll(oldNodes);
    qDeleteAll(oldNotes);
}

void TreeLevel::refresh()
{
    int shown = 0;
    for (TreeNode* node : std::as_const(m_nodes)) {
        const bool match = m_state.matchesQuery(node->item());
        node->setVisible(match);
        if (match) {
            ++shown;
            node->refresh();
        }
    }
    for (TreeNoteRow* note : std::as_const(m_notes)) {
        const bool match = m_state.matchesQuery(note->item());
        note->setVisible(match);
        if (match) {
            ++shown;
            note->refresh();
        }
    }
    if (m_failed) {
        m_message->setText(tree_texts::loadFailed);
        m_message->setStyleSheet(u"color: #F87171;"_s);
        m_message->show();
    } else if (m_rows && shown == 0 && !m_state.query().isEmpty()) {
        m_message->setText(tree_texts::noMatch);
        m_message->setStyleSheet(u"color: #64748B;"_s);
        m_message->show();
    } else {
        m_message->hide();
    }
    if (auto* node = qobject_cast<TreeNode*>(parentWidget()))
        node->childLevelChanged();
}

TreeRowBase::TreeRowBase(FolderTreePanelState& state, FolderPlanTaskVo item, int depth, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_item(std::move(item))
    , m_depth(depth)
    , m_checkbox(new TreeSelectionCheckbox([this] { m_state.toggleItemSelection(m_item); }, this))
{
    setCursor(Qt::PointingHandCursor);
    setProperty("itemId", m_item.id.value_or(QString()));
    setAccessibleName(m_item.title); // painted; assistive tools (and the bundle walk) read it here
    m_checkbox->hide();
}

void TreeRowBase::setItem(FolderPlanTaskVo item)
{
    if (item == m_item)
        return;
    m_item = std::move(item);
    setAccessibleName(m_item.title);
    m_look.reset();
    update();
}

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
    m_checkbox->setVisible(selecting);
    // A search touches every row; only a row whose look changed is repainted.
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
    drag->setHotSpot(QPoint(std::clamp(grabbedAt.x() - contentLeft(), 0, chip.width() - 1),
                            std::clamp(grabbedAt.y(), 0, chip.height() - 1)));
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

TreeNode::TreeNode(FolderTreePanelState& state, FolderPlanTaskVo item, int depth, QStringList path, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_depth(depth)
    , m_path(std::move(path))
{
    setObjectName(u"treeNode"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row = new FolderRowView(state, std::move(item), depth, *this, this);
    placeChildren();
}

QSize TreeNode::sizeHint() const
{
    const int below = m_child ? m_child->sizeHint().height() : 0;
    return {width(), rowHeight + below};
}

QSize TreeNode::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

bool TreeNode::event(QEvent* event)
{
    // The child level changed its height; no layout of our own, so pass it up.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeChildren();
        return true;
    }
    return QWidget::event(event);
}

void TreeNode::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void TreeNode::childLevelChanged()
{
    updateGeometry();
    placeChildren();
}

void TreeNode::placeChildren()
{
    m_row->setGeometry(0, 0, width(), rowHeight);
    if (m_child)
        m_child->setGeometry(0, rowHeight, width(), m_child->sizeHint().height());
}

const FolderPlanTaskVo& TreeNode::item() const
{
    return m_row->item();
}

void TreeNode::setItem(FolderPlanTaskVo item)
{
    m_row->setItem(std::move(item));
}

bool TreeNode::canDrop(const DraggedObject& dragged) const
{
    return canDropOnFolder(item(), m_path, dragged);
}

void TreeNode::refresh()
{
    const std::optional<QString>& id = item().id;
    const bool expanded = id && m_state.isExpanded(*id);
    static_cast<FolderRowView*>(m_row)->setExpanded(expanded);
    m_row->refresh();
    if (expanded && !m_child) {
        m_child = new TreeLevel(m_state, id, m_depth + 1, m_path, this);
        m_child->show();
        updateGeometry();
        placeChildren();
    } else if (!expanded && m_child) {
        // The level's list is released with it; opening again loads afresh.
        delete m_child;
        m_child = nullptr;
        updateGeometry();
        placeChildren();
    }
    if (m_child)
        m_child->refresh();
}

TreeNoteRow::TreeNoteRow(FolderTreePanelState& state, FolderPlanTaskVo item, int depth, QWidget* parent)
    : TreeRowBase(state, std::move(item), depth, parent)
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
    paintTitle(p, left + 15 + 8, width() - 12, isTinted());
}

} // namespace bw

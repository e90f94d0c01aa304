/*
 * Shows a bottom sheet that lets the user pick the root or a folder as the target of a move. The
 * flat folder list is built once into nested FolderTreeItem widgets; a tap on a row changes
 * m_state, and refreshSelection then pushes that state to the rows and the confirm button.
 * Confirming hands the choice to the callback once and then closes. One progress value from 0 to 1
 * drives both the sheet's position and the dimming, and the overlay layer is removed when the
 * closing slide has ended.
 */
#include "app/features/notes/presentation/dialogs/move_folder_popup.h"

#include <algorithm>

#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/spinner.h"
#include "app/features/notes/presentation/dialogs/folder_glyph.h"
#include "app/components/review_buttons.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

// The time of a full slide before AnimationScale is applied; animateTo shortens it for a partial
// one.
constexpr int slideMs = 400;
constexpr double sheetRadius = 40;
constexpr double maxSheetShare = 0.85;
constexpr int sidePadding = 24;
constexpr int deeperIndent = 32;
const QColor chosenFill(0xFFEFF6FF);
const QColor chosenInk(0xFF3B82F6);
const QColor ink(0xFF1E293B);
const QColor mutedInk(0xFF64748B);

// A missing parent and an empty one both mean the top of the tree.
bool isTopLevelFolder(const Folder& folder)
{
    return !folder.parentId || folder.parentId->isEmpty();
}

// Three open strokes in one path: roof, walls with floor, and door. The walls start at 0.38 of the
// height because the roof line passes x = 0.22 at about 0.36, so they begin just beneath it.
void paintHouseGlyph(QPainter& p, const QRectF& r, const QColor& colour)
{
    const double w = r.width();
    const double h = r.height();
    QPainterPath path;
    path.moveTo(r.left() + 0.10 * w, r.top() + 0.46 * h);
    path.lineTo(r.left() + 0.50 * w, r.top() + 0.12 * h);
    path.lineTo(r.left() + 0.90 * w, r.top() + 0.46 * h);
    path.moveTo(r.left() + 0.22 * w, r.top() + 0.38 * h);
    path.lineTo(r.left() + 0.22 * w, r.top() + 0.86 * h);
    path.lineTo(r.left() + 0.78 * w, r.top() + 0.86 * h);
    path.lineTo(r.left() + 0.78 * w, r.top() + 0.38 * h);
    path.moveTo(r.left() + 0.42 * w, r.top() + 0.86 * h);
    path.lineTo(r.left() + 0.42 * w, r.top() + 0.62 * h);
    path.lineTo(r.left() + 0.58 * w, r.top() + 0.62 * h);
    path.lineTo(r.left() + 0.58 * w, r.top() + 0.86 * h);
    p.setPen(QPen(colour, std::max(1.5, w / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// One row of the sheet: the root or a folder. The name is painted, so it
// shows as typed.
class MoveTargetRow final : public QWidget
{
public:
    enum class Kind { root, folder };

    MoveTargetRow(Kind kind, QString name, int depth, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_kind(kind)
        , m_name(std::move(name))
        , m_depth(depth)
        , m_onTap(std::move(onTap))
    {
        setObjectName(u"moveTargetRow"_s);
        // The name is painted, not held in a label, so this property is what makes it readable
        // from outside the class.
        setProperty("name", m_name);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(depth == 0 ? 52 : 44);
        setToolTip(QString());
    }

    void setChosen(bool chosen)
    {
        // refreshSelection calls this on all rows after each tap; the early return limits
        // repainting to the rows that change.
        if (chosen == m_chosen)
            return;
        m_chosen = chosen;
        setProperty("chosen", chosen);
        update();
    }
    [[nodiscard]] bool isChosen() const { return m_chosen; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_chosen) {
            p.setPen(Qt::NoPen);
            p.setBrush(chosenFill);
            p.drawRoundedRect(QRectF(rect()), 14, 14);
        }
        // x runs from left to right through the row. At depth 0 the icon starts at 14 and the text
        // at 14 + 20 + 12 = 46; deeper rows add a guide line, so the icon starts at 28 and the
        // text at 28 + 16 + 12 = 56.
        double x = 14;
        if (m_depth > 0) {
            p.setPen(QPen(QColor(0xFFE2E8F0), 1.5));
            p.drawLine(QPointF(x + 2, 8), QPointF(x + 2, height() - 8));
            x += 14;
        }
        const double iconSize = m_depth == 0 ? 20 : 16;
        const QColor colour = m_chosen ? chosenInk : (m_kind == Kind::root ? ink : mutedInk);
        const QRectF icon(x, (height() - iconSize) / 2, iconSize, iconSize);
        if (m_kind == Kind::root)
            paintHouseGlyph(p, icon, colour);
        else
            paintFolderGlyph(p, icon, colour);
        x += iconSize + 12;

        // The check mark starts 34 from the right edge, so a chosen row ends its text at 40 and
        // keeps a gap of 6.
        const double checkRoom = m_chosen ? 40 : 14;
        p.setFont(appFont(m_depth == 0 ? 15 : 14, m_chosen ? 700 : 500));
        p.setPen(m_chosen ? chosenInk : ink);
        // In a very narrow row the space left would be negative; it is held at 0, and the name is
        // elided to that width.
        const QRectF textBox(x, 0, std::max(0.0, width() - x - checkRoom), height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(m_name, Qt::ElideRight, int(textBox.width())));
        if (m_chosen)
            AppIcons::paint(p, AppIcon::check, QRectF(width() - 34, (height() - 20) / 2, 20, 20), chosenInk);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The tap counts on release and inside the row, so sliding off before letting go cancels
        // it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    Kind m_kind;
    QString m_name;
    int m_depth;
    std::function<void()> m_onTap;
    bool m_chosen = false;
};

// The white sheet; clicks on it never reach the dimming behind.
class SheetPanel final : public QWidget
{
public:
    explicit SheetPanel(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"moveSheet"_s);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r(rect());
        // The shape reaches one radius below the widget and is clipped to it, which hides the
        // lower corners: the sheet is rounded at the top and square where it meets the window's
        // edge.
        path.addRoundedRect(r.adjusted(0, 0, 0, sheetRadius), sheetRadius, sheetRadius);
        p.setClipRect(r);
        p.fillPath(path, Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFFCBD5E1));
        p.drawRoundedRect(QRectF((width() - 48) / 2.0, 12, 48, 4), 2, 2);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

// --- state ------------------------------------------------------------------

void MoveFolderPopupState::onRootSelected()
{
    // An empty id stands for the root as well as for no choice yet; hasSelection tells the two
    // apart.
    selectedFolderId.reset();
    hasSelection = true;
}

void MoveFolderPopupState::onFolderSelected(const Folder& folder)
{
    selectedFolderId = folder.id;
    hasSelection = true;
}

// None is the answer for the root, and the confirm callback receives it as such.
std::optional<Folder> MoveFolderPopupState::findSelectedFolder() const
{
    if (!selectedFolderId)
        return std::nullopt;
    const auto it = std::find_if(folders.begin(), folders.end(),
                                 [this](const Folder& f) { return f.id == selectedFolderId; });
    if (it == folders.end())
        return std::nullopt;
    return *it;
}

// --- one folder with its sub-folders ----------------------------------------

FolderTreeItem::FolderTreeItem(const Folder& folder, const QList<Folder>& folders, int depth,
                               const std::optional<QString>& selectedFolderId,
                               std::function<void(const Folder&)> onSelected, QWidget* parent)
    : FolderTreeItem(folder, folders, depth, selectedFolderId, std::move(onSelected), {}, parent)
{
}

// Builds the row and then, recursively, an item for each sub-folder. The path is passed by value,
// so each branch knows just its own ancestors and siblings do not affect one another.
FolderTreeItem::FolderTreeItem(const Folder& folder, const QList<Folder>& folders, int depth,
                               const std::optional<QString>& selectedFolderId,
                               std::function<void(const Folder&)> onSelected, QStringList path, QWidget* parent)
    : QWidget(parent)
    , m_folder(folder)
    , m_depth(depth)
{
    setObjectName(u"folderTreeItem"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The lambda copies the folder and the callback, so a tap does not depend on the constructor's
    // arguments still existing.
    auto* row = new MoveTargetRow(
        MoveTargetRow::Kind::folder, folder.folderName, depth, [onSelected, folder] { onSelected(folder); }, this);
    row->setProperty("folderId", folder.id.value_or(QString()));
    m_row = row;
    column->addWidget(row);

    // A folder without an id cannot be a parent. Going on would compare empty with empty below and
    // take folders that have no parent for its children.
    if (!folder.id)
        return;
    // Ids already on the way down are not entered again: broken rows that
    // name each other as parents would never end.
    path.append(*folder.id);
    auto* children = new QVBoxLayout;
    // The first level below the top is not indented, since its guide line and smaller icon already
    // set it apart. From there each level adds 32: depth 1 sits at 0, depth 2 at 32, depth 3 at
    // 64.
    children->setContentsMargins(depth == 0 ? 0 : deeperIndent, 0, 0, 0);
    children->setSpacing(2);
    // Each item scans the whole flat list, so a child may come before its parent in it, and
    // siblings keep the list's order.
    for (const Folder& child : folders) {
        if (child.parentId != folder.id || !child.id || path.contains(*child.id))
            continue;
        auto* item = new FolderTreeItem(child, folders, depth + 1, selectedFolderId, onSelected, path, this);
        m_children.append(item);
        children->addWidget(item);
    }
    column->addLayout(children);
    setSelectedFolderId(selectedFolderId);
}

void FolderTreeItem::setSelectedFolderId(const std::optional<QString>& id)
{
    // The cast relies on the constructor, which puts a MoveTargetRow into m_row. The test of id
    // keeps an empty selection from matching a folder that has no id.
    static_cast<MoveTargetRow*>(m_row)->setChosen(id && id == m_folder.id);
    for (FolderTreeItem* child : m_children)
        child->setSelectedFolderId(id);
}

// --- the sheet --------------------------------------------------------------

MoveFolderPopup::MoveFolderPopup(QList<Folder> folders, int selectedCount,
                                 std::function<void(std::optional<Folder>)> onConfirm, QWidget* parent)
    : QWidget(parent)
    , m_onConfirm(std::move(onConfirm))
{
    setObjectName(u"moveFolderPopup"_s);
    // The popup must be able to take the keyboard focus for Escape to reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // The list is moved away here, so the code below must read m_state.folders and not the
    // parameter, which has the same name.
    m_state.folders = std::move(folders);

    m_sheet = new SheetPanel(this);
    auto* column = new QVBoxLayout(m_sheet);
    column->setContentsMargins(sidePadding, 32, sidePadding, 24);
    column->setSpacing(0);

    auto* title = new platform::PlainLabel(u"选择移动目标"_s, m_sheet);
    title->setFont(appFont(20, 700));
    title->setStyleSheet(u"color: #0F172A;"_s);
    column->addWidget(title);
    column->addSpacing(6);
    auto* subtitle = new platform::PlainLabel(u"将选中的 %1 个项目移动至目标目录"_s.arg(selectedCount), m_sheet);
    subtitle->setObjectName(u"moveSubtitle"_s);
    subtitle->setFont(appFont(13, 400));
    subtitle->setStyleSheet(u"color: #64748B;"_s);
    column->addWidget(subtitle);
    column->addSpacing(18);

    auto* scroll = new QScrollArea(m_sheet);
    m_scroll = scroll;
    scroll->setObjectName(u"moveTargetList"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"
                          u" QScrollBar:vertical { background: transparent; width: 6px; }"
                          u" QScrollBar::handle:vertical { background: #CBD5E1; border-radius: 3px; min-height: 30px; }"
                          u" QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s);
    // Created without a parent; the scroll area takes ownership in setWidget.
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* root = new MoveTargetRow(
        MoveTargetRow::Kind::root, u"我的笔记（根目录）"_s, 0, [this] { onRootSelected(); }, list);
    m_rootRow = root;
    rows->addWidget(root);
    // Deeper folders appear through their parent's item. A folder whose parent is not in the list
    // is therefore not shown, and neither is anything below it.
    for (const Folder& folder : m_state.folders) {
        if (!isTopLevelFolder(folder))
            continue;
        auto* item = new FolderTreeItem(
            folder, m_state.folders, 0, m_state.selectedFolderId, [this](const Folder& f) { onFolderSelected(f); },
            list);
        m_topItems.append(item);
        rows->addWidget(item);
    }
    // The root row stays above this text and can still be chosen.
    if (m_topItems.isEmpty()) {
        auto* none = new platform::PlainLabel(u"暂无其他可选文件夹"_s, list);
        none->setObjectName(u"moveNoTargets"_s);
        none->setFont(appFont(14, 400));
        none->setStyleSheet(u"color: #94A3B8; padding: 16px 14px;"_s);
        rows->addWidget(none);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    column->addSpacing(16);

    m_confirm = new QPushButton(u"确定"_s, m_sheet);
    m_confirm->setObjectName(u"moveConfirm"_s);
    m_confirm->setFixedHeight(56);
    m_confirm->setCursor(Qt::PointingHandCursor);
    m_confirm->setFocusPolicy(Qt::NoFocus);
    m_confirm->setStyleSheet(u"QPushButton { color: white; background: #3B82F6; border: none; border-radius: 16px;"
                             " font-size: 16px; font-weight: 700; }"
                             " QPushButton:hover { background: #2563EB; }"
                             " QPushButton:disabled { background: #CBD5E1; color: white; }"_s);
    connect(m_confirm, &QPushButton::clicked, this, [this] { handleConfirm(); });
    column->addWidget(m_confirm);
    m_spinner = new Spinner(20, Qt::white, m_confirm);

    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setProgress(v.toDouble()); });
    // The signal comes at the end of the opening slide too, so m_closing decides whether the layer
    // goes.
    connect(&m_slide, &QVariantAnimation::finished, this, [this] {
        if (m_closing)
            platform::OverlayHost::closeLayerOf(this);
    });
    refreshSelection();
    // This has to come last: with animations off it places the sheet at once, which needs the
    // sheet and its list to be complete.
    animateTo(1);
}

MoveFolderPopup* MoveFolderPopup::open(QWidget* anchor, QList<Folder> folders, int selectedCount,
                                       std::function<void(std::optional<Folder>)> onConfirm,
                                       std::function<void()> onClosed)
{
    // Created without a parent; showPage puts it into a layer, which is why the parent is looked
    // up afterwards.
    auto* popup = new MoveFolderPopup(std::move(folders), selectedCount, std::move(onConfirm));
    platform::OverlayHost::of(anchor).showPage(popup, std::move(onClosed));
    // A page layer paints the window colour behind its page; this sheet
    // draws its own dimming over what is underneath.
    if (QWidget* layer = popup->parentWidget()) {
        QPalette clear = layer->palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        layer->setPalette(clear);
    }
    return popup;
}

void MoveFolderPopup::onRootSelected()
{
    // The rows stay clickable while the sheet slides out; a tap then must not change the choice
    // any more.
    if (m_closing)
        return;
    m_state.onRootSelected();
    refreshSelection();
}

void MoveFolderPopup::onFolderSelected(const Folder& folder)
{
    if (m_closing)
        return;
    m_state.onFolderSelected(folder);
    refreshSelection();
}

void MoveFolderPopup::handleConfirm()
{
    // m_closing covers a click during the closing slide, and m_confirmed one that arrives while
    // the callback is still running.
    if (!m_state.canConfirm() || m_closing || m_confirmed)
        return;
    m_confirmed = true; // whatever the callback does, it runs once
    m_state.submitting = true;
    refreshSelection();
    // The callback may close or delete this popup. The guarded pointer is checked before any
    // member is touched again, and a popup already hidden is left alone.
    const QPointer<MoveFolderPopup> alive(this);
    if (m_onConfirm)
        m_onConfirm(m_state.findSelectedFolder());
    if (!alive || !isVisible())
        return;
    // Closing begins when the callback has returned; the busy state ends first, so the button has
    // its text back during the slide.
    m_state.submitting = false;
    refreshSelection();
    closePopup();
}

void MoveFolderPopup::closePopup()
{
    if (m_closing)
        return;
    // Set before animateTo, which reads it to remove the layer when there is no slide to wait for.
    // A second call returns above and does not restart the slide.
    m_closing = true;
    m_confirm->setEnabled(false);
    animateTo(0);
}

// Brings the widgets in line with m_state; call it after each change of the selection or of
// submitting. It can run at any time once the constructor has built the rows, the button and the
// spinner.
void MoveFolderPopup::refreshSelection()
{
    static_cast<MoveTargetRow*>(m_rootRow)->setChosen(m_state.isRootChosen());
    for (FolderTreeItem* item : m_topItems)
        item->setSelectedFolderId(m_state.selectedFolderId);
    m_confirm->setEnabled(m_state.canConfirm() && !m_closing);
    m_confirm->setText(m_state.submitting ? QString() : u"确定"_s);
    // Centred on each refresh because the button gets its real width from the layout, after the
    // constructor's first call.
    m_spinner->move((m_confirm->width() - m_spinner->width()) / 2, (m_confirm->height() - m_spinner->height()) / 2);
    m_spinner->setSpinning(m_state.submitting);
}

void MoveFolderPopup::animateTo(double end)
{
    // Stopping midway does not emit finished, so turning an opening slide into a closing one does
    // not remove the layer early.
    m_slide.stop();
    const int duration = platform::AnimationScale::scaled(slideMs);
    if (duration > 0 && end != m_progress) {
        m_slide.setStartValue(m_progress);
        m_slide.setEndValue(end);
        // The time is in proportion to the distance left, which keeps the speed alike: closing
        // from 0.5 takes 200 of 400 ms. At least 1 ms remains, so rounding cannot give a duration
        // of 0.
        m_slide.setDuration(std::max(1, int(duration * std::abs(end - m_progress))));
        m_slide.start();
        return;
    }
    // Without a slide the finished signal does not come, so the end position and the removal of
    // the layer are handled here.
    setProgress(end);
    if (m_closing)
        platform::OverlayHost::closeLayerOf(this);
}

void MoveFolderPopup::setProgress(double value)
{
    m_progress = value;
    placeSheet();
    update();
}

void MoveFolderPopup::placeSheet()
{
    // The sheet hugs its rows; the list scrolls only past 85 % of the window.
    const int rowsHeight = m_scroll->widget()->sizeHint().height();
    // The scroll area's own size hint is swapped for the full height of its rows. With a sheet
    // hint of 500, a scroll hint of 200 and rows of 700 the sheet wants 1000; in a window 1000
    // high it gets 850, and the list scrolls.
    const int natural = m_sheet->sizeHint().height() - m_scroll->sizeHint().height() + rowsHeight;
    const int h = std::min(natural, int(maxSheetShare * height()));
    // At progress 0 the sheet lies just below the window, at 1 its bottom meets the window's.
    // Halfway, a sheet of 600 in a window of 1000 has its top at 700.
    const int y = height() - int(std::lround(h * m_progress));
    m_sheet->setGeometry(0, y, width(), h);
}

void MoveFolderPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The dimming follows the slide: alpha is 102 of 255 when fully open and 51 halfway.
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(0.4 * 255 * m_progress))));
}

void MoveFolderPopup::resizeEvent(QResizeEvent*)
{
    // The height limit and the position both depend on the window's size, so they are worked out
    // again, also when the popup first gets its size.
    placeSheet();
}

void MoveFolderPopup::mousePressEvent(QMouseEvent* event)
{
    // Accepted wherever it lands, so a press does not travel on to the parent. One outside the
    // sheet closes the popup without calling the confirm callback.
    event->accept();
    if (!m_sheet->geometry().contains(event->position().toPoint()))
        closePopup();
}

void MoveFolderPopup::keyPressEvent(QKeyEvent* event)
{
    // Escape leaves like a press on the dimming, without a choice being reported; other keys keep
    // their default handling.
    if (event->key() == Qt::Key_Escape) {
        closePopup();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace bw

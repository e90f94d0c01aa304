/*
 * Draws and drives the cards of the notes list: folders, notes and the card that creates a note.
 * GlassCard holds what the first two share: frame, hover, tap, menu and drag; it calls
 * paintContent() of the derived card with the area inside the frame. One hover value from 0 to 1
 * lights and lifts the frame, and frameMoved() lets child widgets follow it. The static
 * heightFor() functions measure a card before it exists, so they must stay in step with the
 * painting and placing code. A dragged row comes back in through FolderCard, which checks it and
 * hands it to its drop callback.
 */
#include "app/features/notes/presentation/list/note_list_cards.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/colour_mix.h"
#include "app/features/notes/presentation/list/note_drag_payload.h"
#include "app/features/notes/presentation/list/note_list_texts.h"
#include "app/features/notes/presentation/dialogs/folder_glyph.h"
#include "app/components/review_buttons.h"
#include "app/features/review/presentation/review_meta_rows.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

const QColor folderColour(0xFFFBBF24);
const QColor noteColour(0xFF60A5FA);
const QColor highlightBlue(0xFF60A5FA);
const QColor mutedText(0xFF94A3B8);

// The measures of one form of a card.
struct CardMetrics
{
    int padV;
    int padH;
    // box is the side of the tinted square, icon the side of the glyph centred in it.
    int box;
    int icon;
    double radius;
    // The line heights are fixed room for the text; the font sizes below do not change them, so a
    // larger font needs a larger line here.
    int titleLine;
    int lineGap;
    int subLine;
    double titleSize;
    double subSize;
};

CardMetrics metricsOf(NoteCardForm form)
{
    // The numbers fill CardMetrics in the order of its fields. Reordering the fields would still
    // compile and quietly give each number another meaning.
    if (form == NoteCardForm::grid)
        return {18, 18, 46, 20, 18, 22, 6, 18, 15, 12};
    return {10, 14, 34, 17, 12, 20, 2, 16, 14, 12};
}

// Room between the icon square and the text. Painting, placing and measuring all use it, so that
// the text column starts at the same x in each.
constexpr int boxGap = 14;
constexpr int detailGap = 6;
constexpr int createdLine = 18;
constexpr int dragChipMaxWidth = 260;

QMargins paddingOf(NoteCardForm form)
{
    // QMargins takes left, top, right, bottom, hence the horizontal padding first.
    const CardMetrics m = metricsOf(form);
    return {m.padH, m.padV, m.padH, m.padV};
}

void paintItemIcon(QPainter& p, ContentType type, const QRectF& r)
{
    // Drawn once per kind, size and pixel ratio: rendering the SVG for every
    // card that scrolls in would cost a frame.
    static QHash<QString, QPixmap> cache;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The width alone stands for the size because the callers pass squares. The pixel ratio is
    // part of the key, so a window moved to another screen gets a sharp icon of its own.
    const QString key = QString::number(int(type)) + u'/' + QString::number(r.width()) + u'/' + QString::number(dpr);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // The pixmap is sized in device pixels: a 20 wide icon at ratio 1.5 takes 30. With the
        // ratio set on it, the painter below still works in logical units.
        QPixmap icon(QSizeF(r.size() * dpr).toSize());
        icon.setDevicePixelRatio(dpr);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(QPointF(0, 0), r.size());
        if (type == ContentType::folder)
            paintFolderGlyph(painter, box, folderColour);
        else
            AppIcons::paint(painter, AppIcon::document, box, noteColour);
        it = cache.insert(key, icon);
    }
    p.drawPixmap(r.topLeft(), *it);
}

// The tinted square with the folder or note icon; returns its right edge.
double paintIconBox(QPainter& p, ContentType type, const CardMetrics& m, const QRectF& content, bool centred)
{
    // Centred for the compact cards; a card with details keeps the square at the top, beside its
    // title.
    const double top = centred ? content.center().y() - m.box / 2.0 : content.top();
    const QRectF box(content.left(), top, m.box, m.box);
    QColor fill = type == ContentType::folder ? folderColour : noteColour;
    fill.setAlphaF(0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 0.3 * m.box, 0.3 * m.box);
    // In the grid form (46 - 20) / 2 = 13 is left free on each side of the glyph.
    const double inset = (m.box - m.icon) / 2.0;
    paintItemIcon(p, type, box.adjusted(inset, inset, -inset, -inset));
    return box.right();
}

void drawLine(QPainter& p, const QString& text, const QFont& font, const QColor& colour, const QRectF& r)
{
    p.setFont(font);
    p.setPen(colour);
    // The text is cut with the metrics of the font it is drawn in, so a long title ends in an
    // ellipsis within r.
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width());
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// Draws the small picture that follows the pointer during a drag: icon and title, as wide as the
// title needs up to dragChipMaxWidth.
QPixmap dragChip(const FolderPlanTaskVo& row, qreal dpr)
{
    const QFont font = appFont(13, 500);
    const QFontMetricsF fm(font);
    constexpr double height = 34;
    constexpr double pad = 12;
    constexpr double icon = 16;
    // 260 - 24 - 16 - 8 leaves 212 for the title.
    const double textRoom = dragChipMaxWidth - 2 * pad - icon - 8;
    const QString title = fm.elidedText(row.title, Qt::ElideRight, textRoom);
    // The extra 1 keeps a fractional text width from being clipped. A title 100 wide gives 24 + 16
    // + 8 + 100 + 1 = 149.
    const double width = std::min<double>(dragChipMaxWidth, 2 * pad + icon + 8 + fm.horizontalAdvance(title) + 1);
    // Rounded up, so that a fractional ratio cuts nothing off: 34 high at 1.25 is 42.5, which
    // becomes 43 device pixels.
    QPixmap pixmap(QSize(int(std::ceil(width * dpr)), int(std::ceil(height * dpr))));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(QColor(0xF0111827));
    // The half-pixel inset puts the one-pixel outline on whole pixels, inside the pixmap.
    p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 10, 10);
    paintItemIcon(p, row.type, QRectF(pad, (height - icon) / 2, icon, icon));
    drawLine(p, title, font, Qt::white, QRectF(pad + icon + 8, 0, textRoom, height));
    return pixmap;
}

// The values are listed in the field order of ReviewMetrics. Retrievability changes with time, so
// it is worked out for the given now.
ReviewMetrics metricsFor(const FolderPlanTaskVo& row, const QDateTime& now)
{
    return {row.algorithmType,
            row.stability,
            row.stabilityFast,
            row.difficulty,
            row.retrievability(now.toMSecsSinceEpoch()),
            row.reviewCount,
            row.lapseCount};
}

// Decides both whether a card builds the schedule widgets and whether heightFor() leaves room for
// them; a separate test in either place could make them disagree.
bool showsSchedule(const FolderPlanTaskVo& row)
{
    return row.taskId.has_value() && row.planId.has_value();
}

int scheduleHeight()
{
    // Measured once on a sample widget and then reused for all cards, so it needs a running
    // QApplication at the first call.
    static const int height = ReviewMetaSchedule(u"计划"_s, 1, std::nullopt).sizeHint().height();
    return height;
}

QString changedText(const FolderPlanTaskVo& row, const QDateTime& now)
{
    // A row without an update time shows its creation time.
    return noteRelativeTime(row.updateTime ? row.updateTime : row.createTime, now);
}

} // namespace

// ---- GlassCard --------------------------------------------------------------

GlassCard::GlassCard(std::function<void()> onTap, double radius, QMargins padding, QWidget* parent)
    : QWidget(parent)
    , m_onTap(std::move(onTap))
    , m_radius(radius)
    , m_padding(padding)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The children are moved before the repaint is asked for, so that they and the painted
        // frame show the same step of the animation.
        m_hover = v.toDouble();
        frameMoved();
        update();
    });
}

void GlassCard::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

QRectF GlassCard::frameRect() const
{
    // The widget is riseOffset taller than its frame. At rest the frame sits at the bottom of that
    // room, at hover 0.5 it is halfway up and at 1 it touches the top, with its height unchanged.
    // A highlighted card stays down, so a drop target does not move under the pointer.
    const double rise = m_highlighted ? 0 : riseOffset * m_hover;
    return QRectF(0, riseOffset - rise, width(), height() - riseOffset);
}

QRectF GlassCard::contentRect() const
{
    // Built on the moving frame, so painted content and child widgets rise with it.
    return frameRect().adjusted(m_padding.left(), m_padding.top(), -m_padding.right(), -m_padding.bottom());
}

void GlassCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A highlight counts as fully lit, whatever the hover animation is doing.
    const double lit = m_highlighted ? 1.0 : m_hover;
    if (lit > 0) {
        paintCard(p, lit);
        return;
    }
    // At rest the card looks the same on every frame: draw it once, then
    // scrolling only copies it.
    const qreal dpr = devicePixelRatioF();
    // This renews the picture for a new size or pixel ratio, not for new content: code that
    // changes what paintContent() draws at rest must also clear m_restCache.
    if (m_restCache.isNull() || m_restCache.deviceIndependentSize() != QSizeF(size())
        || m_restCache.devicePixelRatio() != dpr) {
        m_restCache = QPixmap(size() * dpr);
        m_restCache.setDevicePixelRatio(dpr);
        m_restCache.fill(Qt::transparent);
        QPainter cache(&m_restCache);
        paintCard(cache, 0);
    }
    p.drawPixmap(0, 0, m_restCache);
}

// Paints the whole card, either straight to the widget or into the cached picture; lit runs from 0
// to 1 and scales every blue part.
void GlassCard::paintCard(QPainter& p, double lit)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = frameRect().adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient rest(frame.topLeft(), frame.bottomLeft());
    // The top alpha goes from 20 at rest to 26 when lit, the bottom one from 8 to 22, so the lit
    // card looks more even.
    rest.setColorAt(0, QColor(255, 255, 255, int(20 + 6 * lit)));
    rest.setColorAt(1, QColor(255, 255, 255, int(8 + 14 * lit)));
    if (lit > 0) {
        // The blue glow under a lit frame.
        for (int i = 3; i >= 1; --i) {
            // Three faint layers overlap, which makes the glow strongest next to the frame. The
            // shift by 2 pushes it downwards: for i = 3 it reaches 3 out at the sides, 1 above and
            // 5 below.
            QColor glow = highlightBlue;
            glow.setAlphaF(0.05 * lit);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawRoundedRect(frame.adjusted(-i, -i + 2, i, i + 2), m_radius + i, m_radius + i);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(rest);
    p.drawRoundedRect(frame, m_radius, m_radius);
    if (lit > 0) {
        QColor fill = highlightBlue;
        fill.setAlphaF(0.10 * lit);
        QColor outline = highlightBlue;
        outline.setAlphaF(0.85 * lit);
        p.setBrush(fill);
        p.setPen(QPen(outline, 1));
        p.drawRoundedRect(frame, m_radius, m_radius);
    }
    // Content comes last, or the tint above would cover it.
    paintContent(p, contentRect());
}

void GlassCard::enterEvent(QEnterEvent* event)
{
    animateHover(true);
    QWidget::enterEvent(event);
}

void GlassCard::leaveEvent(QEvent* event)
{
    animateHover(false);
    QWidget::leaveEvent(event);
}

void GlassCard::animateHover(bool hovered)
{
    const double target = hovered ? 1.0 : 0.0;
    // The new run starts from the current m_hover, so a pointer that leaves halfway through turns
    // the animation round without a jump.
    m_hoverAnimation.stop();
    const int duration = platform::AnimationScale::scaled(animationMs);
    // With animations scaled to nothing the end state is set at once, with the same two calls that
    // an animation step makes.
    if (duration <= 0) {
        m_hover = target;
        frameMoved();
        update();
        return;
    }
    m_hoverAnimation.setDuration(duration);
    m_hoverAnimation.setStartValue(m_hover);
    m_hoverAnimation.setEndValue(target);
    m_hoverAnimation.start();
}

void GlassCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // A right click drops a pending left press, so that it can become neither a tap nor a
        // drag.
        m_pressPos.reset();
        if (m_onMenu)
            m_onMenu(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_pressPos = event->position().toPoint();
    // An ignored press would go on to the parent, and the card would not get the move and release
    // that belong to it.
    event->accept();
}

void GlassCard::mouseMoveEvent(QMouseEvent* event)
{
    // A drag needs a press that began on this card, a row to carry, no drag under way and the left
    // button still down.
    if (!m_pressPos || !m_dragRow || m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // The distance adds both axes: 6 to the right and 4 down make 10. Smaller movements still
    // count as a tap.
    if ((event->position().toPoint() - *m_pressPos).manhattanLength() >= QApplication::startDragDistance())
        startDrag();
}

void GlassCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The press must have begun here and the release must fall inside the card. startDrag() clears
    // m_pressPos, so the end of a drag is not taken for a tap.
    const bool tapped = event->button() == Qt::LeftButton && m_pressPos && rect().contains(event->position().toPoint());
    m_pressPos.reset();
    // A copy: the tap can rebuild the list, and this card with it.
    if (tapped && m_onTap) {
        // Nothing after the call touches a member, because the card may be gone by then.
        const std::function<void()> tap = m_onTap;
        tap();
    }
}

void GlassCard::startDrag()
{
    m_pressPos.reset();
    m_dragging = true;
    // exec() below runs its own event loop until the drop, and the drop can rebuild the list and
    // delete this card. The pointer shows afterwards whether members may still be used.
    QPointer<GlassCard> self(this);
    auto* drag = new QDrag(this);
    // QDrag takes over the mime data, and the registry entry behind it lasts as long as that data
    // does.
    drag->setMimeData(createRowDragData(*m_dragRow));
    const QPixmap chip = dragChip(*m_dragRow, devicePixelRatioF());
    drag->setPixmap(chip);
    // The chip's height is turned back to logical units first: 43 device pixels at 1.25 give 17
    // after halving, so the pointer holds the chip at mid-height near its icon.
    drag->setHotSpot(QPoint(16, int(chip.height() / chip.devicePixelRatio() / 2)));
    // The card stays in place, faded, while its chip is dragged. The widget owns the effect, and
    // setting nullptr later deletes it.
    auto* faded = new QGraphicsOpacityEffect(this);
    faded->setOpacity(0.35);
    setGraphicsEffect(faded);
    emit dragStarted();
    drag->exec(Qt::MoveAction);
    // A card deleted during the drag emits no dragFinished, so a listener to dragStarted cannot
    // count on the pair.
    if (!self)
        return;
    m_dragging = false;
    setGraphicsEffect(nullptr);
    // The pointer may have ended up elsewhere, so the hover state is read afresh.
    animateHover(underMouse());
    emit dragFinished();
}

// ---- FolderCard -------------------------------------------------------------

FolderCard::FolderCard(FolderPlanTaskVo row, std::function<void()> onOpen, std::function<void(QPoint)> onMenu,
                       std::function<void(const FolderPlanTaskVo&)> onDrop, NoteCardForm form, QWidget* parent)
    : GlassCard(std::move(onOpen), metricsOf(form).radius, paddingOf(form), parent)
    , m_row(std::move(row))
    , m_onDrop(std::move(onDrop))
    , m_form(form)
{
    setObjectName(u"folderCard"_s);
    setAccessibleName(m_row.title); // painted, as the note cards' titles are
    setAcceptDrops(true);
    setDragRow(m_row);
    setOnMenu(std::move(onMenu));
}

int FolderCard::heightFor(NoteCardForm form)
{
    const CardMetrics m = metricsOf(form);
    // Grid: 2 * 18 + max(46, 22 + 6 + 18) = 82, plus riseOffset. The other form: 2 * 14 + max(34,
    // 20 + 2 + 16) = 66, plus riseOffset.
    return riseOffset + 2 * m.padV + std::max(m.box, m.titleLine + m.lineGap + m.subLine);
}

QString FolderCard::countsText() const
{
    return QString::number(m_row.noteAmount) + u" 份笔记 · "_s + QString::number(m_row.childFolderAmount)
        + u" 个子文件夹"_s;
}

void FolderCard::paintContent(QPainter& p, const QRectF& content)
{
    const CardMetrics m = metricsOf(m_form);
    const double x = paintIconBox(p, ContentType::folder, m, content, true) + boxGap;
    const double block = m.titleLine + m.lineGap + m.subLine;
    // The two text lines are centred as one block on the middle line of the icon square.
    const double top = content.center().y() - block / 2;
    const double w = content.right() - x;
    drawLine(p, m_row.title, appFont(m.titleSize, 600), Qt::white, QRectF(x, top, w, m.titleLine));
    drawLine(p, countsText(), appFont(m.subSize), mutedText, QRectF(x, top + m.titleLine + m.lineGap, w, m.subLine));
}

void FolderCard::dragEnterEvent(QDragEnterEvent* event)
{
    // readDraggedRow() gives none for a batch and for data from outside this process, so both are
    // ignored here. No shown path is passed to the rule; the target's stored ancestors decide
    // alone.
    const std::optional<FolderPlanTaskVo> dragged = readDraggedRow(event->mimeData());
    if (dragged && folderAcceptsDrop(m_row, *dragged)) {
        event->acceptProposedAction();
        setHighlighted(true);
        return;
    }
    event->ignore();
}

void FolderCard::dragMoveEvent(QDragMoveEvent* event)
{
    // The highlight set on entry doubles as the remembered verdict, which saves running the drop
    // rule on every move.
    if (isHighlighted())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FolderCard::dragLeaveEvent(QDragLeaveEvent* event)
{
    setHighlighted(false);
    QWidget::dragLeaveEvent(event);
}

void FolderCard::dropEvent(QDropEvent* event)
{
    // No leave event follows a drop, so the highlight is cleared here. With that verdict gone, the
    // rule is run again on the mime data.
    setHighlighted(false);
    const std::optional<FolderPlanTaskVo> dragged = readDraggedRow(event->mimeData());
    if (!dragged || !folderAcceptsDrop(m_row, *dragged)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (m_onDrop)
        m_onDrop(*dragged);
}

// ---- NoteItemCard -----------------------------------------------------------

NoteItemCard::NoteItemCard(FolderPlanTaskVo row, std::function<void()> onOpen, std::function<void(QPoint)> onMenu,
                           NoteCardForm form, bool showDetail, const QDateTime& now, QWidget* parent)
    : GlassCard(std::move(onOpen), metricsOf(form).radius, paddingOf(form), parent)
    , m_row(std::move(row))
    , m_form(form)
    , m_showDetail(showDetail)
{
    setObjectName(u"noteCard"_s);
    // The title is painted; assistive tools (and the bundle walk) read it here.
    setAccessibleName(m_row.title);
    setDragRow(m_row);
    setOnMenu(std::move(onMenu));
    // Tag and time are worked out once for now and then kept, so they do not age until the card is
    // built again.
    const NoteStatusTag tag = noteStatusTag(m_row, now);
    m_tag = tag.text;
    m_tagColour = tag.colour;
    m_time = changedText(m_row, now);
    // A compact card has no child widgets: its time is painted, and placeDetail() does nothing
    // while m_created is null.
    if (!m_showDetail)
        return;
    // Schedule and metrics are created together or not at all; placeDetail() relies on this when
    // it tests just m_schedule.
    if (showsSchedule(m_row)) {
        m_schedule = new ReviewMetaSchedule(reviewPlanLabel(m_row.algorithmType, m_row.planName.value_or(QString())),
                                            m_row.algorithmType, m_row.nextReviewTime, this);
        m_metrics = new ReviewMetricsRow(metricsFor(m_row, now), this);
    }
    m_created = new QWidget(this);
    auto* line = new QHBoxLayout(m_created);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new ReviewMetaCreateTime(m_row.createTime, m_created));
    auto* changed = new platform::PlainLabel(m_time, m_created);
    changed->setObjectName(u"changedTime"_s);
    changed->setFont(appFont(12));
    changed->setStyleSheet(u"color: #94A3B8;"_s);
    line->addWidget(changed);
    line->addStretch(1);
    // Presses on the details must reach the card beneath, or tap, menu and drag would fail there.
    for (QWidget* w : {m_schedule, m_metrics, m_created}) {
        if (w)
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The children are placed by hand, not by a layout, because they have to follow the rising
    // frame.
    placeDetail();
}

bool NoteItemCard::hasSchedule() const
{
    return m_schedule != nullptr;
}

// Measures a card without building it. The sums mirror placeDetail() step by step; a change in one
// needs the same change in the other, or the details overflow or leave a gap.
int NoteItemCard::heightFor(const FolderPlanTaskVo& row, NoteCardForm form, bool showDetail, int width,
                            const QDateTime& now)
{
    const CardMetrics m = metricsOf(form);
    if (!showDetail)
        return riseOffset + 2 * m.padV + std::max(m.box, m.titleLine + m.lineGap + m.subLine);
    // Without a schedule the grid form needs 22 + 8 + 18 = 48, which is more than its 46 icon
    // square, so the card is 36 + 48 = 84 high plus riseOffset.
    int block = m.titleLine + 8 + createdLine;
    if (showsSchedule(row)) {
        // The same text width as in placeDetail(): a grid card 400 wide leaves 400 - 36 - 46 - 14
        // = 304. The floor of 40 keeps very narrow cards from asking for a height at a zero or
        // negative width.
        const int textWidth = std::max(40, width - 2 * m.padH - m.box - boxGap);
        // The metrics row can change its height with the width, so a temporary one is built and
        // asked.
        block += scheduleHeight() + detailGap + ReviewMetricsRow(metricsFor(row, now)).heightForWidth(textWidth)
            + detailGap;
    }
    return riseOffset + 2 * m.padV + std::max(m.box, block);
}

void NoteItemCard::paintContent(QPainter& p, const QRectF& content)
{
    const CardMetrics m = metricsOf(m_form);
    const double x = paintIconBox(p, ContentType::note, m, content, !m_showDetail) + boxGap;
    const double block = m.titleLine + m.lineGap + m.subLine;
    // With details the title starts at the top of the content, as the widgets below it are placed
    // from there.
    const double top = m_showDetail ? content.top() : content.center().y() - block / 2;
    double titleRoom = content.right() - x;
    if (!m_tag.isEmpty()) {
        const QFont tagFont = appFont(11, 700);
        const double tagWidth = QFontMetricsF(tagFont).horizontalAdvance(m_tag) + 16;
        const QFont titleFont = appFont(m.titleSize, 600);
        // The tag keeps its full width and the title gives way: with 200 of room and a tag of 50,
        // the title gets at most 142. A short title takes what it needs, so the tag follows right
        // behind it.
        const double titleWidth = std::min(titleRoom - tagWidth - 8,
                                           QFontMetricsF(titleFont).horizontalAdvance(m_row.title) + 1);
        drawLine(p, m_row.title, titleFont, Qt::white, QRectF(x, top, std::max(0.0, titleWidth), m.titleLine));
        // The 18 high pill is centred on the title line, 2 below its top in the grid form. In a
        // card too narrow for a title the width counts as 0, and the pill does not slide left over
        // the icon.
        const QRectF pill(x + std::max(0.0, titleWidth) + 8, top + (m.titleLine - 18) / 2.0, tagWidth, 18);
        QColor fill = m_tagColour;
        fill.setAlphaF(0.18);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(pill, 9, 9);
        p.setFont(tagFont);
        p.setPen(m_tagColour);
        p.drawText(pill, Qt::AlignCenter, m_tag);
        // Marks the title as drawn, so the untagged branch below is skipped.
        titleRoom = 0;
    }
    if (titleRoom > 0)
        drawLine(p, m_row.title, appFont(m.titleSize, 600), Qt::white, QRectF(x, top, titleRoom, m.titleLine));
    // With details the time is shown by the label in m_created instead.
    if (!m_showDetail)
        drawLine(p, m_time, appFont(m.subSize), mutedText,
                 QRectF(x, top + m.titleLine + m.lineGap, content.right() - x, m.subLine));
}

// Child widgets do not move with a painted frame, so they are placed again at each step of the
// hover animation.
void NoteItemCard::frameMoved()
{
    placeDetail();
}

void NoteItemCard::resizeEvent(QResizeEvent* event)
{
    GlassCard::resizeEvent(event);
    placeDetail();
}

void NoteItemCard::placeDetail()
{
    if (!m_created)
        return;
    const CardMetrics m = metricsOf(m_form);
    const QRectF content = contentRect();
    // The same column in which paintContent() starts the title.
    const int x = int(content.left()) + m.box + boxGap;
    const int w = std::max(40, int(content.right()) - x);
    // 8 below the title line; heightFor() counts the same 8.
    int y = int(content.top()) + m.titleLine + 8;
    if (m_schedule) {
        m_schedule->setGeometry(x, y, w, scheduleHeight());
        y += scheduleHeight() + detailGap;
        // The metrics row gets the height it needs at this width, and the line with the times
        // moves down by as much.
        const int h = m_metrics->heightForWidth(w);
        m_metrics->setGeometry(x, y, w, h);
        y += h + detailGap;
    }
    m_created->setGeometry(x, y, w, createdLine);
}

// ---- NewNoteCard ------------------------------------------------------------

NewNoteCard::NewNoteCard(std::function<void()> onCreate, NoteCardForm form, QWidget* parent)
    : QWidget(parent)
    , m_onCreate(std::move(onCreate))
    , m_form(form)
{
    setObjectName(u"newNoteCard"_s);
    setCursor(Qt::PointingHandCursor);
    // Keeps a layout from squeezing the card below the height that sizeHint() reports.
    setMinimumHeight(heightFor(form));
    m_hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hover = v.toDouble();
        update();
    });
}

int NewNoteCard::heightFor(NoteCardForm form)
{
    return form == NoteCardForm::grid ? 96 : 52;
}

QSize NewNoteCard::sizeHint() const
{
    return {320, heightFor(m_form)};
}

void NewNoteCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = metricsOf(m_form).radius;
    // Half of the 1.5 wide pen, so the dashed outline stays fully inside the widget.
    const QRectF outline = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QColor rest(148, 163, 184, 110);
    const QColor colour = mixColour(rest, highlightBlue, m_hover);
    QColor tint = highlightBlue;
    // At rest the tint has alpha 0, so just the dashed outline shows.
    tint.setAlphaF(0.08 * m_hover);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(outline, radius, radius);
    // Dashes of 6 and gaps of 6 (the pattern counts in pen widths).
    QPen pen(colour, 1.5);
    pen.setDashPattern({6 / 1.5, 6 / 1.5});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outline, radius, radius);

    const QFont font = appFont(m_form == NoteCardForm::grid ? 15 : 14, 600);
    const QFont capFont = appFont(11, 600);
    const QFontMetricsF fm(font);
    const QFontMetricsF cm(capFont);
    const QString label = u"新建笔记"_s;
    const double icon = 18;
    // Each key cap is its text plus 6 of padding on either side.
    const double capW1 = cm.horizontalAdvance(u"Ctrl"_s) + 12;
    const double capW2 = cm.horizontalAdvance(u"N"_s) + 12;
    // The whole row is measured before anything is drawn, so that icon, label and both caps are
    // centred as one group. The gaps 8, 12 and 4 must match the steps of x below.
    const double total = icon + 8 + fm.horizontalAdvance(label) + 12 + capW1 + 4 + capW2;
    double x = (width() - total) / 2;
    const double cy = height() / 2.0;
    // The outline blends gradually, while icon and label switch colour once the hover passes half.
    const QColor textColour = m_hover > 0.5 ? highlightBlue : QColor(0xFFCBD5E1);
    AppIcons::paint(p, AppIcon::plus, QRectF(x, cy - icon / 2, icon, icon), textColour);
    x += icon + 8;
    p.setFont(font);
    p.setPen(textColour);
    p.drawText(QRectF(x, 0, fm.horizontalAdvance(label) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    x += fm.horizontalAdvance(label) + 12;
    p.setFont(capFont);
    for (const auto& [cap, w] : {std::pair{u"Ctrl"_s, capW1}, std::pair{u"N"_s, capW2}}) {
        const QRectF box(x, cy - 10, w, 20);
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.setBrush(QColor(255, 255, 255, 14));
        p.drawRoundedRect(box, 5, 5);
        p.setPen(mutedText);
        p.drawText(box, Qt::AlignCenter, cap);
        x += w + 4;
    }
}

void NewNoteCard::animateHover(double target)
{
    m_hoverAnimation.stop();
    // At least 1 ms, so that the animation also runs when durations are scaled to 0 and
    // valueChanged brings m_hover to its target.
    m_hoverAnimation.setDuration(std::max(1, platform::AnimationScale::scaled(200)));
    m_hoverAnimation.setStartValue(m_hover);
    m_hoverAnimation.setEndValue(target);
    m_hoverAnimation.start();
}

void NewNoteCard::enterEvent(QEnterEvent* event)
{
    animateHover(1.0);
    QWidget::enterEvent(event);
}

void NewNoteCard::leaveEvent(QEvent* event)
{
    animateHover(0.0);
    QWidget::leaveEvent(event);
}

void NewNoteCard::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes this card the receiver of the release, on which the note is
    // created.
    event->accept();
}

void NewNoteCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the card cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onCreate)
        m_onCreate();
}

} // namespace bw

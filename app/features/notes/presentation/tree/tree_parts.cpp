/*
 * Draws the tree's small painted parts: line icons, the drop highlight, an icon button, a check
 * box and the chip shown during a drag. paintTreeGlyph() is the shared base, scaling its icons to
 * the rect it is given, and the button and the chip paint through it. The button and the check box
 * hand clicks to the callback given at construction; the check box does not switch itself but
 * shows what setChecked() was last told.
 */
#include "app/features/notes/presentation/tree/tree_parts.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "app/components/app_font.h"
#include "app/features/notes/presentation/tree/tree_drag_data.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/tool_tip.h"

namespace bw {

namespace {

constexpr int hoverMs = 150;
const QColor accent(0xFF3B82F6);
const QColor idleIcon(0xFFCBD5E1);

// Adds a closed folder outline to path, with the tab at the top left and a slanted step down to
// the body. In a 10 × 10 rect at the origin tabW is 4 and tabH 1.6: the tab's top edge runs from x
// 1.6 to 2.4 at y 0, and the body's top edge lies at y 3.2 from x 5.6 to 10.
void folderPath(QPainterPath& path, const QRectF& r)
{
    const qreal tabW = r.width() * 0.4;
    const qreal tabH = r.height() * 0.16;
    path.moveTo(r.left(), r.top() + tabH);
    path.lineTo(r.left(), r.bottom());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.right(), r.top() + 2 * tabH);
    path.lineTo(r.left() + tabW + tabH, r.top() + 2 * tabH);
    path.lineTo(r.left() + tabW, r.top() + tabH);
    path.lineTo(r.left() + tabW, r.top() + tabH);
    path.lineTo(r.left() + tabW - tabH, r.top());
    path.lineTo(r.left() + tabH, r.top());
    path.closeSubpath();
}

} // namespace

void paintTreeGlyph(QPainter& painter, TreeGlyph glyph, const QRectF& rect, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Icons are drawn in the largest centred square, so a wide rect does not stretch them. The pen
    // grows with the square but not below 1.2: a side of 18 gives 1.5, a side of 12 would give 1
    // and gets 1.2.
    const qreal s = std::min(rect.width(), rect.height());
    const QRectF r(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    QPen pen(colour, std::max<qreal>(1.2, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF inner = r.adjusted(s * 0.12, s * 0.18, -s * 0.12, -s * 0.16);
    switch (glyph) {
    case TreeGlyph::folder: {
        QPainterPath path;
        folderPath(path, inner);
        QColor fill = colour;
        fill.setAlphaF(0.22);
        painter.setBrush(fill);
        painter.drawPath(path);
        break;
    }
    case TreeGlyph::newFolder: {
        QPainterPath path;
        folderPath(path, inner);
        painter.drawPath(path);
        const QPointF c(inner.center().x(), inner.center().y() + s * 0.06);
        painter.drawLine(c - QPointF(s * 0.14, 0), c + QPointF(s * 0.14, 0));
        painter.drawLine(c - QPointF(0, s * 0.14), c + QPointF(0, s * 0.14));
        break;
    }
    case TreeGlyph::document: {
        const QRectF d = r.adjusted(s * 0.22, s * 0.12, -s * 0.22, -s * 0.12);
        painter.drawRoundedRect(d, s * 0.06, s * 0.06);
        for (int i = 1; i <= 3; ++i) {
            const qreal y = d.top() + d.height() * (0.25 * i);
            painter.drawLine(QPointF(d.left() + d.width() * 0.22, y), QPointF(d.right() - d.width() * 0.22, y));
        }
        break;
    }
    case TreeGlyph::newNote: {
        const QPointF c = r.center();
        painter.drawLine(c - QPointF(s * 0.28, 0), c + QPointF(s * 0.28, 0));
        painter.drawLine(c - QPointF(0, s * 0.28), c + QPointF(0, s * 0.28));
        break;
    }
    case TreeGlyph::magnifier: {
        const QRectF lens(r.left() + s * 0.16, r.top() + s * 0.16, s * 0.5, s * 0.5);
        painter.drawEllipse(lens);
        // The handle starts on the rim of the lens: its radius is 0.25 s, and 0.18 s along both
        // axes is about 0.255 s from the centre.
        painter.drawLine(lens.center() + QPointF(s * 0.18, s * 0.18), r.bottomRight() - QPointF(s * 0.16, s * 0.16));
        break;
    }
    case TreeGlyph::collapse: {
        const qreal x0 = r.left() + s * 0.28;
        const qreal x1 = r.right() - s * 0.28;
        const qreal cx = r.center().x();
        for (qreal y : {r.top() + s * 0.42, r.top() + s * 0.7}) {
            painter.drawLine(QPointF(x0, y), QPointF(cx, y - s * 0.16));
            painter.drawLine(QPointF(cx, y - s * 0.16), QPointF(x1, y));
        }
        break;
    }
    case TreeGlyph::move: {
        const QPointF c = r.center();
        const qreal a = s * 0.32;
        painter.drawLine(c - QPointF(a, 0), c + QPointF(a, 0));
        painter.drawLine(c - QPointF(0, a), c + QPointF(0, a));
        const qreal h = s * 0.1;
        // Each tip lies a away from the centre, so dir has length 1 and side is at right angles to
        // it. With s = 20 the right tip is at (6.4, 0) from the centre and its two barbs end at
        // (4.4, 2) and (4.4, -2).
        for (const QPointF& tip : {c + QPointF(a, 0), c - QPointF(a, 0), c + QPointF(0, a), c - QPointF(0, a)}) {
            const QPointF dir = (tip - c) / a;
            const QPointF side(-dir.y(), dir.x());
            painter.drawLine(tip, tip - dir * h + side * h);
            painter.drawLine(tip, tip - dir * h - side * h);
        }
        break;
    }
    case TreeGlyph::chevron: {
        // Points right; TreeFolderRow rotates the painter to make it point down for an open
        // folder.
        const QPointF c = r.center();
        const qreal a = s * 0.16;
        painter.drawLine(c + QPointF(-a / 1.4, -a * 1.4), c + QPointF(a, 0));
        painter.drawLine(c + QPointF(a, 0), c + QPointF(-a / 1.4, a * 1.4));
        break;
    }
    }
    painter.restore();
}

void paintDropHighlight(QPainter& painter, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromRgba(0x12FFFFFF));
    painter.setPen(QPen(QColor::fromRgba(0xFF60A5FA), 1));
    // Half a pixel inwards on each side keeps the whole 1 px outline inside rect.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

IconBtn::IconBtn(TreeGlyph glyph, const QString& text, bool isAccent, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
    , m_glyph(glyph)
    , m_isAccent(isAccent)
    , m_onTap(std::move(onTap))
    , m_animation(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    platform::ToolTip::attach(this, text, hintDelayMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hover = v.toDouble();
        update();
    });
}

void IconBtn::click()
{
    if (m_onTap)
        m_onTap();
}

void IconBtn::animateHover(bool hovered)
{
    m_animation->stop();
    m_animation->setDuration(platform::AnimationScale::scaled(hoverMs));
    m_animation->setStartValue(m_hover);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    // With animations scaled down to nothing the end value is set directly and no animation is
    // started.
    if (m_animation->duration() == 0) {
        m_hover = hovered ? 1.0 : 0.0;
        update();
        return;
    }
    m_animation->start();
}

void IconBtn::enterEvent(QEnterEvent* event)
{
    animateHover(true);
    QWidget::enterEvent(event);
}

void IconBtn::leaveEvent(QEvent* event)
{
    animateHover(false);
    QWidget::leaveEvent(event);
}

void IconBtn::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the button cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
    event->accept();
}

void IconBtn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (m_isAccent) {
        QColor fill = accent;
        // The accent button is always filled, from 0.28 at rest to 0.5 under the pointer; the
        // plain one below has no fill until hovered.
        fill.setAlphaF(0.28 + 0.22 * m_hover);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    } else if (m_hover > 0) {
        p.setBrush(QColor(255, 255, 255, int(26 * m_hover)));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QColor colour = m_isAccent ? QColor(0xFFBFDBFE) : idleIcon;
    paintTreeGlyph(p, m_glyph, QRectF(rect()).adjusted(6, 6, -6, -6), colour);
}

TreeSelectionCheckbox::TreeSelectionCheckbox(std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent)
    , m_onToggle(std::move(onToggle))
{
    setFixedSize(18, 18);
    setCursor(Qt::PointingHandCursor);
}

void TreeSelectionCheckbox::setChecked(bool checked)
{
    if (checked == m_checked)
        return;
    m_checked = checked;
    update();
}

void TreeSelectionCheckbox::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // the row under it must not start a drag or a click
}

void TreeSelectionCheckbox::mouseReleaseEvent(QMouseEvent* event)
{
    // m_checked is left as it is: the owner changes the selection and passes the result back
    // through setChecked(), as TreeRowBase::refresh() does.
    if (event->button() == Qt::LeftButton && m_onToggle)
        m_onToggle();
    event->accept();
}

void TreeSelectionCheckbox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    if (m_checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRoundedRect(box, 4, 4);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick runs from a down to b and up to c. In the 15 × 15 box that starts at 1.5 these
        // are (5.1, 9), (8.1, 12.6) and (13.5, 5.7).
        const QPointF a(box.left() + box.width() * 0.24, box.center().y());
        const QPointF b(box.left() + box.width() * 0.44, box.bottom() - box.height() * 0.26);
        const QPointF c(box.right() - box.width() * 0.2, box.top() + box.height() * 0.28);
        p.drawLine(a, b);
        p.drawLine(b, c);
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 110), 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 4, 4);
    }
}

TreeDragFeedback::TreeDragFeedback(const TreeDragData& payload, QWidget* parent)
    : QWidget(parent)
    , m_label(payload.feedbackLabel())
{
    if (payload.isBatch())
        m_glyph = TreeGlyph::move;
    else
        m_glyph = payload.items.front().type == ContentType::folder ? TreeGlyph::folder : TreeGlyph::document;
    setAttribute(Qt::WA_TranslucentBackground);
    const QFontMetrics metrics(appFont(13, QFont::Medium));
    // Left margin, icon, gap, text and right margin: a label 50 wide makes a chip of 100. The font
    // must be the one paintEvent() uses, or the measured width would not fit the drawn text.
    const int width = std::min(maxWidth, 12 + 16 + 8 + metrics.horizontalAdvance(m_label) + 14);
    setFixedSize(width, 32);
}

void TreeDragFeedback::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(96, 165, 250, 160), 1));
    p.setBrush(QColor(0xEE1E293B));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    paintTreeGlyph(p, m_glyph, QRectF(12, 8, 16, 16), QColor(0xFF93C5FD));
    const QFont font = appFont(13, QFont::Medium);
    p.setFont(font);
    p.setPen(QColor(0xFFF1F5F9));
    // The text starts after margin, icon and gap (12 + 16 + 8) and leaves 12 on the right, 2 less
    // than the constructor reserved, so only a label that met maxWidth can be cut short.
    const QRect textRect(36, 0, width() - 36 - 12, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(m_label, Qt::ElideRight, textRect.width()));
}

} // namespace bw

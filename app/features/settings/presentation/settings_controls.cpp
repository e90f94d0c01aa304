/*
 * Draws and drives the small controls and the card background used by the settings sections. Mouse
 * events arrive in the clickable base, which tracks hover and press and runs the stored action;
 * the derived controls measure and paint themselves from that state. An empty action is what
 * disables a control, so replacing the action also updates the cursor and the look. The controls
 * have fixed size policies, so a layout takes their size from sizeHint(), and a setter that can
 * change the width must call updateGeometry() as well as update().
 */
#include "app/features/settings/presentation/settings_controls.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/components/glass_border_painter.h"
#include "app/components/spinner.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int buttonMinWidth = 110;
constexpr int buttonHeight = 38;
// fromRgba() reads 0xAARRGGBB, so the leading FF is full opacity and a value such as 0x333B82F6
// further down is a mostly transparent tint.
const QColor blue = QColor::fromRgba(0xFF60A5FA);

} // namespace

SettingsClickable::SettingsClickable(std::function<void()> action, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    // setAction() ends in the virtual refreshLook(). During base construction that call resolves
    // to this class's own version, so no derived override runs before its members exist.
    setAction(std::move(action));
}

void SettingsClickable::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    setCursor(m_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    refreshLook();
}

void SettingsClickable::click()
{
    if (m_action) {
        // The action may replace this control's action; keep the one started.
        const std::function<void()> action = m_action;
        action();
    }
}

void SettingsClickable::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    refreshLook();
    QWidget::enterEvent(event);
}

void SettingsClickable::leaveEvent(QEvent* event)
{
    m_hovered = false;
    refreshLook();
    QWidget::leaveEvent(event);
}

void SettingsClickable::mousePressEvent(QMouseEvent* event)
{
    // A press of another button clears the flag: left down, right down, left up is not a click.
    // Accepting the event keeps it from reaching the parent widget.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void SettingsClickable::mouseReleaseEvent(QMouseEvent* event)
{
    // The widget that took the press also receives the release when the pointer has left it, so
    // the position is tested. Dragging out before letting go cancels the click.
    const bool clicked = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the action runs, so code the action starts does not find a press still
    // pending.
    m_pressed = false;
    event->accept();
    if (clicked)
        click();
}

// The spinner is a child of the button, which therefore owns it. It is stopped at once because a
// new button is not loading.
SettingsButton::SettingsButton(const QString& label, std::function<void()> action, bool primary, QWidget* parent)
    : SettingsClickable(std::move(action), parent)
    , m_label(label)
    , m_primary(primary)
    , m_spinner(new Spinner(16, primary ? QColor(Qt::white) : blue, this))
{
    m_spinner->setSpinning(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsButton::setLabel(const QString& label)
{
    m_label = label;
    updateGeometry();
    update();
}

void SettingsButton::setLoading(bool loading)
{
    m_loading = loading;
    refreshLook();
}

void SettingsButton::setDanger(bool danger)
{
    m_danger = danger;
    update();
}

void SettingsButton::setFlushLeft(bool flush)
{
    m_flushLeft = flush;
    update();
}

QSize SettingsButton::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(14);
    f.setBold(true);
    // 40 px of padding, with a lower bound: a 50 px label gives 90 and is raised to 110, a 90 px
    // label gives 130. The font settings must match those in paintEvent(), or the label may not
    // fit.
    return {std::max(buttonMinWidth, QFontMetrics(f).horizontalAdvance(m_label) + 40), buttonHeight};
}

// Runs on hover, action and loading changes. The spinner is centred from the button's size at that
// moment: one 16 px wide in a 110 px button goes to x = 47.
void SettingsButton::refreshLook()
{
    if (m_spinner) {
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        m_spinner->setSpinning(m_loading);
    }
    update();
}

void SettingsButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = hasAction();
    const bool hovered = enabled && isHovered();
    // At 110 x 38 the box runs from x = 4 to 106 and is 34 high; flush left it starts at 0 and is
    // 106 wide.
    const QRectF box = QRectF(rect()).adjusted(m_flushLeft ? 0 : glowMargin, 2, -glowMargin, -2);
    if (m_primary) {
        if (enabled) {
            QColor glow = m_danger ? QColor::fromRgba(0x50EF4444) : QColor::fromRgba(0x503B82F6);
            for (int i = 3; i >= 1; --i) {
                // The widest ring is drawn first and faintest: alpha 18 at i = 3, then 36, then
                // 54. They overlap, so the glow is strongest next to the button. setAlpha()
                // replaces the alpha given in the colour above.
                glow.setAlpha(18 * (4 - i));
                p.setPen(Qt::NoPen);
                p.setBrush(glow);
                p.drawRoundedRect(box.adjusted(-i, -i + 1, i, i + 1), 10 + i, 10 + i);
            }
        }
        QLinearGradient fill(box.topLeft(), box.topRight());
        if (m_danger) {
            fill.setColorAt(0, hovered ? QColor::fromRgba(0xFFF87171) : QColor::fromRgba(0xFFEF4444));
            fill.setColorAt(1, hovered ? QColor::fromRgba(0xFFEF4444) : QColor::fromRgba(0xFFDC2626));
        } else {
            fill.setColorAt(0, hovered ? QColor::fromRgba(0xFF60A5FA) : QColor::fromRgba(0xFF3B82F6));
            fill.setColorAt(1, hovered ? QColor::fromRgba(0xFF3B82F6) : QColor::fromRgba(0xFF2563EB));
        }
        // The opacity dims the fill of a disabled button. It is reset below, so the label is drawn
        // at full strength.
        p.setOpacity(enabled ? 1.0 : 0.55);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, 10, 10);
    } else {
        p.setPen(QPen(QColor(255, 255, 255, hovered ? 70 : 40), 1));
        p.setBrush(QColor(255, 255, 255, hovered ? 34 : 16));
        // Half a pixel of inset puts the 1 px border on pixel centres; on the edge, antialiasing
        // would smear it over two pixels.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    p.setOpacity(1.0);
    // The spinner child takes the place of the label, so nothing is drawn under it.
    if (m_loading)
        return;
    QFont f = font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    QColor text = m_primary ? QColor(Qt::white) : QColor::fromRgba(0xFFE2E8F0);
    if (!m_primary && !enabled)
        text = QColor::fromRgba(0x80E2E8F0);
    p.setPen(text);
    p.drawText(box, Qt::AlignCenter, m_label);
}

TextLink::TextLink(AppIcon icon, const QString& label, std::function<void()> action, QWidget* parent)
    : SettingsClickable(std::move(action), parent)
    , m_icon(icon)
    , m_label(label)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextLink::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(13);
    // The text starts at x = 18, after the 14 px icon and a 4 px gap, which leaves 2 px spare on
    // the right.
    return {QFontMetrics(f).horizontalAdvance(m_label) + 20, 22};
}

void TextLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    AppIcons::paint(p, m_icon, QRectF(0, 4, 14, 14), blue);
    QFont f = font();
    f.setPixelSize(13);
    f.setUnderline(isHovered());
    p.setFont(f);
    p.setPen(blue);
    p.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

SettingsTextButton::SettingsTextButton(const QString& text, std::function<void()> action, QWidget* parent)
    : SettingsClickable(std::move(action), parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsTextButton::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

QSize SettingsTextButton::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(13);
    return {QFontMetrics(f).horizontalAdvance(m_text) + 8, 24};
}

void SettingsTextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QFont f = font();
    f.setPixelSize(13);
    f.setUnderline(hasAction() && isHovered());
    p.setFont(f);
    p.setPen(hasAction() ? blue : QColor::fromRgba(0xFF64748B));
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

SettingsChip::SettingsChip(const QString& text, bool selected, bool boldWhenSelected, std::function<void()> action,
                           QWidget* parent)
    : SettingsClickable(std::move(action), parent)
    , m_text(text)
    , m_selected(selected)
    , m_boldWhenSelected(boldWhenSelected)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsChip::setSelected(bool selected)
{
    m_selected = selected;
    updateGeometry();
    update();
}

// Shared by sizeHint() and paintEvent() so that measured and drawn text agree. Selecting a chip
// can make its text bold and wider, which is why setSelected() updates the geometry.
QFont SettingsChip::chipFont() const
{
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(m_selected && m_boldWhenSelected);
    return f;
}

QSize SettingsChip::sizeHint() const
{
    return {QFontMetrics(chipFont()).horizontalAdvance(m_text) + 28, 32};
}

void SettingsChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_selected) {
        p.setPen(QPen(blue, 1));
        p.setBrush(QColor::fromRgba(0x333B82F6));
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 36), 1));
        p.setBrush(QColor(255, 255, 255, isHovered() ? 28 : 10));
    }
    // With the hinted height of 32, a radius of 16 gives fully round ends.
    p.drawRoundedRect(box, 16, 16);
    p.setFont(chipFont());
    p.setPen(m_selected ? QColor::fromRgba(0xFFBFDBFE) : QColor::fromRgba(0xFFCBD5E1));
    p.drawText(box, Qt::AlignCenter, m_text);
}

SettingsCard::SettingsCard(QWidget* parent)
    : QWidget(parent)
{
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    constexpr double radius = 18;
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(255, 255, 255, 20));
    fill.setColorAt(1, QColor(255, 255, 255, 8));
    QPainterPath path;
    // Fill and border are both derived from the widget's size, and the border is painted last so
    // that it lies over the fill.
    path.addRoundedRect(GlassBorderPainter::outlineRect(size()), radius, radius);
    p.fillPath(path, fill);
    GlassBorderPainter{radius, GlassBorderPainter::defaultColors()}.paint(p, size());
}

QLabel* settingsText(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The background rule is appended to the given fragment, so that fragment must end with a
    // semicolon. Plain text format shows markup in a text literally.
    label->setStyleSheet(style + u" background: transparent;"_s);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace bw

/*
 * Paints its buttons by hand over a common hover and click base: enter and leave events move the
 * hover target, paint events blend colours from the current value, and a left release inside the
 * button runs the tap. A gradient button at rest is drawn from a picture cache shared by the whole
 * process, and is painted directly while its hover is above 0. Kbd stands apart as a plain key cap
 * without hover or clicks.
 */
#include "app/components/review_buttons.h"

#include <cmath>
#include <memory>

#include <QCache>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/colour_mix.h"
#include "platform/ui/tool_tip.h"
#include "platform/ui/transition.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int gradientHeight = 38;
constexpr int gradientRadius = 12;
constexpr int glyphSize = 16;
constexpr int glyphGap = 6;
constexpr int gradientPadding = 18;

} // namespace

HoverButton::HoverButton(std::function<void()> onTap, QWidget* parent, int hoverMs)
    : QWidget(parent)
    , m_onTap(std::move(onTap))
    , m_hover(new platform::Transition(hoverMs, this))
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Has Qt repaint the widget when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
}

double HoverButton::hover() const
{
    return m_hover->value();
}

void HoverButton::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void HoverButton::click()
{
    if (m_active && m_onTap) {
        const std::function<void()> tap = m_onTap; // a copy: the tap may rebuild what holds this button
        tap();
    }
}

void HoverButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    m_hover->setTarget(1);
    QWidget::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    m_hover->setTarget(0);
    QWidget::leaveEvent(event);
}

void HoverButton::mousePressEvent(QMouseEvent* event)
{
    // An accepted press makes this widget the mouse grabber, so the release arrives here even when
    // the pointer has moved off, and the parent does not see the press.
    event->accept();
}

void HoverButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging off the button before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
    event->accept();
}

GradientButton::GradientButton(const QString& label, std::function<void()> onTap, std::optional<ReviewGlyph> icon,
                               bool expand, QWidget* parent)
    : HoverButton(std::move(onTap), parent)
    , m_label(label)
    , m_icon(icon)
{
    setObjectName(u"gradientButton"_s);
    setFixedHeight(gradientHeight);
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GradientButton::sizeHint() const
{
    // Must be the font paintGradientButtonFace uses, or the width would not fit the drawn label.
    const QFontMetrics fm(appFont(13, 500));
    int w = fm.horizontalAdvance(m_label) + 2 * gradientPadding;
    if (m_icon)
        w += glyphSize + glyphGap;
    return {w, gradientHeight};
}

void setFadingBlueShadow(QWidget& widget, double v, double blurRadius, double offsetY, int fullAlpha)
{
    // The cast is unchecked, so a widget passed here must have no other kind of graphics effect.
    auto* shadow = static_cast<QGraphicsDropShadowEffect*>(widget.graphicsEffect());
    if (v <= 0) {
        // The widget owns its effect, and setting nullptr deletes it.
        if (shadow)
            widget.setGraphicsEffect(nullptr);
        return;
    }
    // Blur and offset are taken only when the shadow is created; while it lasts, later calls
    // change just its colour.
    if (!shadow) {
        shadow = new QGraphicsDropShadowEffect(&widget);
        shadow->setBlurRadius(blurRadius);
        shadow->setOffset(0, offsetY);
        widget.setGraphicsEffect(shadow);
    }
    // With fullAlpha 100, v at 0.5 gives an alpha of 50.
    shadow->setColor(QColor(59, 130, 246, int(std::lround(fullAlpha * v))));
}

void drawCachedPicture(QPainter& target, QImage& cache, const QWidget& widget,
                       const std::function<void(QPainter&)>& paint, bool opaque)
{
    const qreal dpr = widget.devicePixelRatioF();
    // Compared in device pixels; a null cache has size 0x0 and so is painted on first use. A
    // change in what paint would draw goes unnoticed here, so the caller must reset the cache for
    // it.
    if (cache.size() != widget.size() * dpr) {
        cache = QImage(widget.size() * dpr, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        cache.setDevicePixelRatio(dpr);
        // An opaque picture starts with undefined pixels, so its paint function has to cover the
        // whole area.
        if (!opaque)
            cache.fill(Qt::transparent);
        QPainter painter(&cache);
        paint(painter);
    }
    target.drawImage(0, 0, cache);
}

void drawSharedPicture(QPainter& target, const QString& key, const QWidget& widget,
                       const std::function<void(QPainter&)>& paint)
{
    constexpr qsizetype keptBytes = 16 * 1024 * 1024;
    static QCache<QString, QImage> pictures(keptBytes);
    const qreal dpr = widget.devicePixelRatioF();
    const QSize pixels = widget.size() * dpr;
    const QString fullKey = u"%1|%2x%3@%4"_s.arg(key).arg(pixels.width()).arg(pixels.height()).arg(dpr);
    if (const QImage* kept = pictures.object(fullKey)) {
        target.drawImage(0, 0, *kept);
        return;
    }
    auto picture = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
    picture->setDevicePixelRatio(dpr);
    picture->fill(Qt::transparent);
    {
        // The inner scope ends this painter before the picture is drawn and handed over.
        QPainter painter(picture.get());
        paint(painter);
    }
    // Drawn before the insert, which may delete the picture.
    target.drawImage(0, 0, *picture);
    // Read ahead of the insert call, where release() could be evaluated first and leave the
    // pointer null.
    const qsizetype bytes = picture->sizeInBytes();
    pictures.insert(fullKey, picture.release(), bytes); // deletes it at once when too large to keep
}

void GradientButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Each step of the hover has its own colours, and caching them would fill the shared cache
    // with pictures of passing states.
    if (hover() > 0) {
        paintFace(p);
        return;
    }
    // Lists show dozens of these, all alike at rest.
    const QString key = u"gradientButton|%1|%2"_s.arg(m_label).arg(m_icon ? int(*m_icon) : -1);
    // paintFace also depends on hover, but that is not above 0 here, so label and icon are enough
    // for the key.
    drawSharedPicture(p, key, *this, [this](QPainter& face) { paintFace(face); });
}

void GradientButton::paintFace(QPainter& p) const
{
    // The face takes 36 of the 38 pixels in height; the two left at the bottom show the glow.
    paintGradientButtonFace(p, QRectF(rect()).adjusted(0, 0, 0, -2), m_label, m_icon, hover());
}

void paintGradientButtonFace(QPainter& p, const QRectF& box, const QString& label, std::optional<ReviewGlyph> icon,
                             double hover)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A soft blue glow under the face.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(59, 130, 246, 14 * i));
        // The widest layer comes first: i = 3 reaches 1 pixel past each side and 3 below the box
        // with alpha 42, while i = 1 is inset by 1 and reaches 1 below with alpha 14.
        p.drawRoundedRect(box.adjusted(-i + 2, 2, i - 2, i), gradientRadius, gradientRadius);
    }
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, mixColour(QColor(0xFF3B82F6), QColor(0xFF60A5FA), hover));
    g.setColorAt(1, mixColour(QColor(0xFF2563EB), QColor(0xFF3B82F6), hover));
    p.setBrush(g);
    p.drawRoundedRect(box, gradientRadius, gradientRadius);

    const QFont font = appFont(13, 500);
    const QFontMetrics fm(font);
    const int textWidth = fm.horizontalAdvance(label);
    const int contentWidth = textWidth + (icon ? glyphSize + glyphGap : 0);
    // Icon and label are centred as one: in a 100 wide box from 0, a 40 wide label with an icon
    // takes 62, so the icon starts at 19 and the text at 41.
    double x = box.center().x() - contentWidth / 2.0;
    if (icon) {
        paintReviewGlyph(p, *icon, QRectF(x, box.center().y() - glyphSize / 2.0, glyphSize, glyphSize), Qt::white);
        x += glyphSize + glyphGap;
    }
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    p.restore();
}

IconButton::IconButton(std::function<void()> onTap, QWidget* parent)
    : HoverButton(std::move(onTap), parent)
{
    setObjectName(u"closeButton"_s);
    setFixedSize(30, 30);
    platform::ToolTip::attach(this, u"关闭（Esc）"_s);
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Nothing but the glyph at rest; a faint face fades in under the pointer.
    if (hover() > 0) {
        p.setPen(Qt::NoPen);
        // 0x1A is 26, so half way through the fade the alpha is 13.
        p.setBrush(QColor(255, 255, 255, int(std::lround(0x1A * hover()))));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    AppIcons::paint(p, AppIcon::close, QRectF(7, 7, 16, 16), mixColour(QColor(0xFF94A3B8), Qt::white, hover()));
}

Kbd::Kbd(const QString& key, QWidget* parent)
    : QWidget(parent)
    , m_key(key)
{
    setObjectName(u"kbd"_s);
    // Clicks on the cap go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Measured once, which is enough because the key never changes after construction.
    setFixedSize(sizeHint());
}

QSize Kbd::sizeHint() const
{
    const QFontMetrics fm(appFont(11, 600));
    return {fm.horizontalAdvance(m_key) + 16, 22};
}

void Kbd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres, so it stays sharp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QColor(255, 255, 255, 64));
    p.setBrush(QColor(255, 255, 255, 20));
    p.drawRoundedRect(r, 6, 6);
    p.setPen(QColor(255, 255, 255, 40));
    p.drawLine(QPointF(r.left() + 4, r.bottom() - 1), QPointF(r.right() - 4, r.bottom() - 1));
    p.setFont(appFont(11, 600));
    p.setPen(QColor(0xFFE2E8F0));
    p.drawText(rect(), Qt::AlignCenter, m_key);
}

} // namespace bw

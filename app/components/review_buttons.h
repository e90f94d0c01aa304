#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QImage>
#include <QWidget>

#include "app/components/app_font.h"

#include "app/components/review_glyphs.h"

namespace bw::platform {
class Transition;
}

namespace bw {

// A painted button with an animated hover (0 to 1) and the hand cursor.
// Keys are left to the page: it never takes the focus.
class HoverButton : public QWidget
{
    Q_OBJECT
public:
    explicit HoverButton(std::function<void()> onTap, QWidget* parent = nullptr, int hoverMs = 200);

    [[nodiscard]] bool isHovered() const { return m_hovered; }
    void setActive(bool active); // false: drawn as it is, ignores clicks, arrow cursor
    [[nodiscard]] bool isActive() const { return m_active; }
    void click(); // what a click does; nothing when inactive

protected:
    [[nodiscard]] double hover() const;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onTap;
    bool m_hovered = false;
    bool m_active = true;
    platform::Transition* m_hover;
};

// The face of the blue gradient button in box, hover from 0 to 1; also
// drawn by views that paint their buttons themselves.
void paintGradientButtonFace(QPainter& p, const QRectF& box, const QString& label, std::optional<ReviewGlyph> icon,
                             double hover);

// The blue gradient button of the review page.
// Draws what paint makes of widget's whole area from cache, painting it
// anew only when the widget's size or pixel ratio changed. opaque pictures
// (backdrops) are copied, not blended.
// A blue drop shadow that grows with v (0 to 1); at 0 the widget has no
// effect at all, so resting widgets paint without an offscreen pass.
void setFadingBlueShadow(QWidget& widget, double v, double blurRadius, double offsetY, int fullAlpha);

void drawCachedPicture(QPainter& target, QImage& cache, const QWidget& widget,
                       const std::function<void(QPainter&)>& paint, bool opaque = false);

// The same for widgets that look alike: the picture is kept once for the
// process under key, the widget's size and pixel ratio, so a list of hundreds
// of cards holds a few pictures instead of one each. The least used go first
// once the kept pictures pass a few megabytes.
void drawSharedPicture(QPainter& target, const QString& key, const QWidget& widget,
                       const std::function<void(QPainter&)>& paint);

class GradientButton final : public HoverButton
{
    Q_OBJECT
public:
    GradientButton(const QString& label, std::function<void()> onTap, std::optional<ReviewGlyph> icon = std::nullopt,
                   bool expand = false, QWidget* parent = nullptr);

    [[nodiscard]] const QString& label() const { return m_label; }
    [[nodiscard]] std::optional<ReviewGlyph> icon() const { return m_icon; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintFace(QPainter& p) const;

    QString m_label;
    std::optional<ReviewGlyph> m_icon;
};

// The close button of the review modal, with its hint "关闭（Esc）".
class IconButton final : public HoverButton
{
    Q_OBJECT
public:
    explicit IconButton(std::function<void()> onTap, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A key cap with the key's name.
class Kbd final : public QWidget
{
    Q_OBJECT
public:
    explicit Kbd(const QString& key, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] const QString& key() const { return m_key; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_key;
};

} // namespace bw

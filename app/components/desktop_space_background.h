#pragma once

#include <vector>

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace bw {

// One star of the fixed sky: the same size always gives the same stars.
struct SpaceStar
{
    QPointF centre;
    double radius = 0.9;
    double opacity = 0.3;
    bool operator==(const SpaceStar&) const = default;
};

// Calls fn(const SpaceStar&) for each star of an area of size (logical px),
// computed in one pass from a fixed start, with no storage: floor(w*h/9000)
// stars in the upper 80 % of the area.
template <typename Fn>
void forEachSpaceStar(const QSizeF& size, Fn&& fn)
{
    constexpr long long modulus = 233280;
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0)
        return;
    const long long n = static_cast<long long>(w * h / 9000.0);
    long long s = 7;
    for (long long i = 0; i < n; ++i) {
        s = (s * 9301 + 49297) % modulus;
        const long long sx = s;
        s = (s * 9301 + 49297) % modulus;
        const long long sy = s;
        fn(SpaceStar{QPointF(double(sx) / double(modulus) * w, double(sy) / double(modulus) * h * 0.8),
                     i % 7 == 0 ? 1.5 : 0.9, 0.30 + 0.12 * double(i % 5)});
    }
}

// The stars of forEachSpaceStar as a list (tests, tools).
[[nodiscard]] std::vector<SpaceStar> spaceStars(const QSizeF& size);

struct SpaceBackgroundOptions
{
    bool showMoon = true;
    double moonSize = 48;
    double moonRight = 0.09; // moon's right edge from the right, fraction of the width
    double moonTop = 0.13;   // moon's top edge from the top, fraction of the height
    bool showHorizonGlow = true;
    bool operator==(const SpaceBackgroundOptions&) const = default;
};

// Paints the whole sky into an area of size: gradient, glows, stars, the
// horizon band and the moon. The sky depends only on the size and the
// options; pass a cache image that survives between paints to keep it (it is
// repainted when the size, pixel ratio or options change).
void paintSpaceBackground(QPainter& painter, const QSize& size, const SpaceBackgroundOptions& options,
                          QImage* cache = nullptr);

// Starts painting the sky of size at the pixel ratio dpr on a worker, so that
// the first paintSpaceBackground asking for exactly that sky takes it instead
// of painting it itself. For the first frame; UI thread only.
void prepareSpaceBackground(const QSize& size, qreal dpr, const SpaceBackgroundOptions& options);

// The starry night sky behind the splash and the login page. It fills its
// parent's area (call setGeometry or put it in a layout), ignores the
// pointer and holds no state beyond its options.
class DesktopSpaceBackground final : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopSpaceBackground(SpaceBackgroundOptions options, QWidget* parent = nullptr);

    [[nodiscard]] const SpaceBackgroundOptions& options() const { return m_options; }
    void setOptions(const SpaceBackgroundOptions& options);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SpaceBackgroundOptions m_options;
    QImage m_layers;
};

} // namespace bw

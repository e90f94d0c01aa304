#include "app/components/desktop_space_background.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <future>

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QThread>
#include <QThreadPool>

#include "platform/state/worker_pool.h"

namespace bw {

namespace {

constexpr double horizonBandHeight = 120;

struct Glow
{
    QRgb colour;
    QPointF centre; // -1..1 across width and height
    double radius;  // fraction of the shorter side
};
constexpr Glow glows[] = {
    {0x4D6366F1, {-0.76, -0.84}, 0.8},
    {0x4022D3EE, {0.8, 1.0}, 0.8},
    {0x473B82F6, {0.0, 0.0}, 0.5},
};

QColor transparent(QColor c)
{
    c.setAlpha(0);
    return c;
}

void paintLayers(QPainter& p, const QSizeF& size)
{
    QLinearGradient base(0, 0, 0, size.height());
    base.setColorAt(0, QColor::fromRgba(0xFF050816));
    base.setColorAt(0.6, QColor::fromRgba(0xFF0B1536));
    base.setColorAt(1, QColor::fromRgba(0xFF10265A));
    const QRectF area(QPointF(0, 0), size);
    p.fillRect(area, base);
    const double shorter = std::min(size.width(), size.height());
    for (const Glow& g : glows) {
        const QPointF c((g.centre.x() + 1) / 2 * size.width(), (g.centre.y() + 1) / 2 * size.height());
        const double r = g.radius * shorter;
        QRadialGradient radial(c, r);
        const QColor colour = QColor::fromRgba(g.colour);
        radial.setColorAt(0, colour);
        radial.setColorAt(1, transparent(colour));
        // Beyond its radius a glow is fully transparent and leaves the pixels
        // as they are, so only the rows its circle reaches are filled, from the
        // left edge to its circle's right (two pixels spare for rounding). Each
        // row still starts at the left edge: the gradient is stepped along a row,
        // and a later start would round its colours differently.
        const QRectF reach(0, c.y() - r - 2, c.x() + r + 2, 2 * r + 4);
        const QRectF part = reach.intersected(area);
        if (!part.isEmpty())
            p.fillRect(part, radial);
    }
}

// A soft halo like a box shadow of the disc: blur and spread in px.
void paintHalo(QPainter& p, const QPointF& centre, double radius, QRgb colour, double blur, double spread)
{
    const double outer = radius + spread + blur;
    QRadialGradient halo(centre, outer);
    const QColor c = QColor::fromRgba(colour);
    halo.setColorAt(0, c);
    halo.setColorAt(std::clamp((radius + spread - blur / 2) / outer, 0.0, 1.0), c);
    halo.setColorAt(1, transparent(c));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(centre, outer, outer);
}

void paintMoon(QPainter& p, const QSizeF& size, const SpaceBackgroundOptions& o)
{
    const double d = o.moonSize;
    const QRectF disc(size.width() * (1 - o.moonRight) - d, size.height() * o.moonTop, d, d);
    paintHalo(p, disc.center(), d / 2, 0x2E93C5FD, 110, 36);
    paintHalo(p, disc.center(), d / 2, 0x59BFDBFE, 40, 12);
    QRadialGradient face(disc.center() + QPointF(-0.2 * d / 2, -0.2 * d / 2), 0.5 * d);
    face.setColorAt(0, Qt::white);
    face.setColorAt(0.5, QColor::fromRgba(0xFFDBEAFE));
    face.setColorAt(1, QColor::fromRgba(0xFF93C5FD));
    p.setBrush(face);
    p.drawEllipse(disc);
}

} // namespace

std::vector<SpaceStar> spaceStars(const QSizeF& size)
{
    std::vector<SpaceStar> stars;
    forEachSpaceStar(size, [&stars](const SpaceStar& s) { stars.push_back(s); });
    return stars;
}

namespace {

// Stars, horizon band and moon over the layers.
void paintSkyDetails(QPainter& p, const QSizeF& area, const SpaceBackgroundOptions& options)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor white(Qt::white);
    forEachSpaceStar(area, [&p, &white](const SpaceStar& s) {
        white.setAlphaF(float(s.opacity));
        p.setBrush(white);
        p.drawEllipse(s.centre, s.radius, s.radius);
    });
    if (options.showHorizonGlow) {
        const QRectF band(0, area.height() - horizonBandHeight, area.width(), horizonBandHeight);
        QLinearGradient glow(band.bottomLeft(), band.topLeft());
        glow.setColorAt(0, QColor::fromRgba(0x4D60A5FA));
        glow.setColorAt(1, QColor::fromRgba(0x0060A5FA));
        p.fillRect(band, glow);
    }
    if (options.showMoon)
        paintMoon(p, area, options);
    p.restore();
}

// What a cached sky was painted for besides its size and pixel ratio.
QString optionsKey(const SpaceBackgroundOptions& o)
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(int(o.showMoon))
        .arg(o.moonSize, 0, 'g', 17)
        .arg(o.moonRight, 0, 'g', 17)
        .arg(o.moonTop, 0, 'g', 17)
        .arg(int(o.showHorizonGlow));
}

const QString skyOptionsText = QStringLiteral("bw-sky-options");

// Opaque (the base gradient covers everything, the rest is blended over
// it), so drawing it back is a plain copy.
QImage blankSky(const QSizeF& area, qreal dpr, const SpaceBackgroundOptions& options)
{
    QImage image((area * dpr).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.setText(skyOptionsText, optionsKey(options));
    return image;
}

void paintWholeSky(QPainter& p, const QSizeF& area, const SpaceBackgroundOptions& options)
{
    paintLayers(p, area);
    paintSkyDetails(p, area, options);
}

void paintSky(QImage& image, const QSizeF& area, const SpaceBackgroundOptions& options)
{
    QPainter sky(&image);
    paintWholeSky(sky, area, options);
}

QImage paintedSky(const QSizeF& area, qreal dpr, const SpaceBackgroundOptions& options)
{
    QImage image = blankSky(area, dpr, options);
    paintSky(image, area, options);
    return image;
}

// Paints the rows [top, top + rows) of sky (pixel ratio 1) through bits, the
// address of its pixels; sky itself is only read. The band is a clip over the
// whole sky, so each of its pixels is computed as in a paint of the whole.
void paintSkyBand(uchar* bits, const QImage& sky, int top, int rows, const SpaceBackgroundOptions& options)
{
    QImage whole(bits, sky.width(), sky.height(), sky.bytesPerLine(), sky.format());
    QPainter p(&whole);
    p.setClipRect(0, top, sky.width(), rows);
    paintWholeSky(p, QSizeF(sky.size()), options);
}

// One sky painted ahead on workers; UI thread only.
struct PreparedSky
{
    QSize size;
    qreal dpr = 1;
    SpaceBackgroundOptions options;
    std::shared_ptr<QImage> image;
    std::vector<std::future<void>> bands;
};
std::optional<PreparedSky> s_prepared;

// The prepared sky when it is the one asked for (waiting for it if need be).
// Only the first sky asked for may take it; a different one drops it.
std::optional<QImage> takePreparedSky(const QSize& size, qreal dpr, const SpaceBackgroundOptions& options)
{
    std::optional<PreparedSky> prepared = std::exchange(s_prepared, std::nullopt);
    if (!prepared || prepared->size != size || prepared->dpr != dpr || prepared->options != options)
        return std::nullopt;
    for (std::future<void>& band : prepared->bands)
        band.wait();
    return *prepared->image;
}

} // namespace

void prepareSpaceBackground(const QSize& size, qreal dpr, const SpaceBackgroundOptions& options)
{
    PreparedSky prepared{size, dpr, options, std::make_shared<QImage>(blankSky(QSizeF(size), dpr, options)), {}};
    QImage& sky = *prepared.image;
    // The gradients cost most of the sky, every pixel alike: the rows are
    // shared out among workers. Split only at a pixel ratio of 1, where a
    // band's rows are whole logical rows.
    const int workers = std::clamp(QThread::idealThreadCount(), 1, 4);
    const int bands = dpr == 1 ? std::min(workers, std::max(1, sky.height())) : 1;
    const int rowsPerBand = (sky.height() + bands - 1) / bands;
    // Each worker keeps the image alive: a sky dropped before it is done is
    // still painted into memory that exists. The pixels' address is taken
    // here, once, so no worker touches the image's own state.
    uchar* const bits = sky.bits();
    for (int top = 0; top < sky.height(); top += rowsPerBand) {
        const int rows = std::min(rowsPerBand, sky.height() - top);
        std::packaged_task<void()> band;
        if (bands == 1)
            band = std::packaged_task<void()>(
                [image = prepared.image, area = QSizeF(size), options] { paintSky(*image, area, options); });
        else
            band = std::packaged_task<void()>(
                [image = prepared.image, bits, top, rows, options] { paintSkyBand(bits, *image, top, rows, options); });
        prepared.bands.push_back(band.get_future());
        platform::startOnPool(*QThreadPool::globalInstance(),
                              [band = std::make_shared<std::packaged_task<void()>>(std::move(band))] { (*band)(); });
    }
    s_prepared = std::move(prepared);
}

void paintSpaceBackground(QPainter& p, const QSize& size, const SpaceBackgroundOptions& options, QImage* cache)
{
    const QSizeF area(size);
    if (!cache) {
        paintWholeSky(p, area, options);
        return;
    }
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (area * dpr).toSize();
    const QString key = optionsKey(options);
    if (cache->size() != pixels || cache->devicePixelRatio() != dpr || cache->text(skyOptionsText) != key) {
        std::optional<QImage> prepared = takePreparedSky(size, dpr, options);
        *cache = prepared ? std::move(*prepared) : paintedSky(area, dpr, options);
    }
    p.drawImage(QPointF(0, 0), *cache);
}

DesktopSpaceBackground::DesktopSpaceBackground(SpaceBackgroundOptions options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
{
    setObjectName(QStringLiteral("desktopSpaceBackground"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DesktopSpaceBackground::setOptions(const SpaceBackgroundOptions& options)
{
    if (options == m_options)
        return;
    m_options = options;
    update();
}

void DesktopSpaceBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintSpaceBackground(p, size(), m_options, &m_layers);
}

} // namespace bw

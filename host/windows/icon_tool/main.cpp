// Draws the program's icon at the seven sizes of its icon group and writes
// them as one .ico file with PNG images (32 bits per pixel).
//   bw_windows_icon OUTPUT.ico
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Directory entries and image data both follow this order. 256 is the largest size the one-byte
// width and height fields can express.
constexpr std::array<int, 7> iconSizes = {16, 24, 32, 48, 64, 128, 256};

// All shapes are fractions of the size, so one routine serves each icon; the corners outside the
// rounded tile stay transparent.
QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;

    // A night-sky tile holding a study card with a star above it.
    QLinearGradient sky(0, 0, 0, s);
    sky.setColorAt(0, QColor(0x1b, 0x24, 0x5c));
    sky.setColorAt(1, QColor(0x5b, 0x2c, 0x8f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sky);
    painter.drawRoundedRect(QRectF(0, 0, s, s), s * 0.2, s * 0.2);

    painter.setBrush(QColor(0xf4, 0xf1, 0xff));
    painter.drawRoundedRect(QRectF(s * 0.2, s * 0.42, s * 0.6, s * 0.4), s * 0.06, s * 0.06);
    painter.setBrush(QColor(0x5b, 0x2c, 0x8f));
    // The bar on the card never gets thinner than one pixel: at size 16 the fraction gives 0.8 and
    // is raised to 1, at size 24 it gives 1.2 and is kept.
    painter.drawRect(QRectF(s * 0.28, s * 0.55, s * 0.44, qMax<qreal>(1.0, s * 0.05)));

    QPainterPath star;
    const QPointF centre(s * 0.5, s * 0.24);
    const qreal outer = s * 0.14;
    const qreal inner = outer * 0.42;
    // Eight points 45 degrees apart alternate between the outer and inner radius, which makes a
    // four-pointed star. Subtracting a quarter turn puts the first point straight up, as y grows
    // downwards: at size 256 it lies at (128, 61.44 - 35.84), that is (128, 25.6).
    for (int i = 0; i < 8; ++i) {
        const qreal radius = i % 2 == 0 ? outer : inner;
        const qreal angle = M_PI / 4 * i - M_PI / 2;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        i == 0 ? star.moveTo(point) : star.lineTo(point);
    }
    star.closeSubpath();
    painter.setBrush(QColor(0xff, 0xd8, 0x6b));
    painter.drawPath(star);
    return image;
}

void appendLittleEndian16(QByteArray& out, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof(le));
}

void appendLittleEndian32(QByteArray& out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof(le));
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object is built, since that is when Qt chooses its
    // platform; the tool then runs on a build machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: bw_windows_icon OUTPUT.ico\n", stderr);
        return 2;
    }

    std::array<QByteArray, iconSizes.size()> images;
    // The images are encoded before the directory is written, because each entry states its
    // image's byte length and offset.
    for (std::size_t i = 0; i < iconSizes.size(); ++i) {
        QBuffer buffer(&images[i]);
        buffer.open(QIODevice::WriteOnly);
        drawIcon(iconSizes[i]).save(&buffer, "PNG");
    }

    // ICONDIR, then one ICONDIRENTRY per image, then the images.
    constexpr quint32 directorySize = 6;
    constexpr quint32 entrySize = 16;
    QByteArray out;
    appendLittleEndian16(out, 0);
    appendLittleEndian16(out, 1);
    appendLittleEndian16(out, static_cast<quint16>(iconSizes.size()));
    // The first image starts right after the directory: 6 + 16 * 7 = 118. Each later offset adds
    // the length of the image before it, so a first image of 500 bytes puts the second at 618.
    quint32 offset = directorySize + entrySize * static_cast<quint32>(iconSizes.size());
    for (std::size_t i = 0; i < iconSizes.size(); ++i) {
        const int size = iconSizes[i];
        out.append(static_cast<char>(size >= 256 ? 0 : size)); // 0 stands for 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0'); // no palette
        out.append('\0');
        appendLittleEndian16(out, 1);  // colour planes
        appendLittleEndian16(out, 32); // bits per pixel
        appendLittleEndian32(out, static_cast<quint32>(images[i].size()));
        appendLittleEndian32(out, offset);
        offset += static_cast<quint32>(images[i].size());
    }
    // Must keep the order of the entries, or the offsets would point at the wrong images.
    for (const QByteArray& image : images)
        out.append(image);

    QFile file(QString::fromLocal8Bit(argv[1]));
    // A short write counts as a failure too. The exit code is 1 here and 2 for wrong usage.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        std::fprintf(stderr, "bw_windows_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

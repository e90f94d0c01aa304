#include "app/components/images/image_decoding.h"

#include <QBuffer>
#include <QImageReader>

namespace bw {

std::optional<QImage> decodeImage(const QByteArray& bytes, const DecodeTarget& target)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const qreal dpr = target.devicePixelRatio > 0 ? target.devicePixelRatio : 1.0;
    bool scaled = false;
    if (target.box.isValid() && !target.box.isEmpty() && size.isValid() && !size.isEmpty()) {
        const QSize wanted = (fittedImageRect(size, QRectF(QPointF(), target.box), target.fit).size() * dpr).toSize();
        if (wanted.width() > 0 && wanted.height() > 0 && wanted.width() < size.width()
            && wanted.height() < size.height()) {
            reader.setScaledSize(wanted);
            scaled = true;
        }
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (scaled)
        image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace bw

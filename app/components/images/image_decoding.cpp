#include "app/components/images/image_decoding.h"

#include <QBuffer>
#include <QImageReader>

namespace bw {

std::optional<QImage> decodeImage(const QByteArray& bytes, QSize box)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    constexpr int densityFactor = 2;
    const QSize size = reader.size();
    if (box.isValid() && !box.isEmpty() && size.isValid()) {
        const QSize limit = box * densityFactor;
        if (size.width() > limit.width() || size.height() > limit.height())
            reader.setScaledSize(size.scaled(limit, Qt::KeepAspectRatioByExpanding).boundedTo(size));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    return image;
}

} // namespace bw

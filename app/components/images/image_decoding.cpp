#include "app/components/images/image_decoding.h"

#include <algorithm>

#include <QBuffer>
#include <QImageReader>
#include <QSemaphore>
#include <QThread>

namespace bw {

namespace {

// Decoding and scaling are all CPU, but the cache has a worker for every
// download it allows, which may be more than the cores: a page of cached
// pictures decoding on all of them at once kept the UI thread off the CPU
// for frames at a time, or waiting on a lock that a preempted worker held.
// One core stays free: the decodes past that wait asleep.
QSemaphore& decodeSlots()
{
    static QSemaphore gate(std::max(1, QThread::idealThreadCount() - 1));
    return gate;
}

} // namespace

std::optional<QImage> decodeImage(const QByteArray& bytes, const DecodeTarget& target)
{
    if (bytes.isEmpty())
        return std::nullopt;
    decodeSlots().acquire();
    const QSemaphoreReleaser release(decodeSlots());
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

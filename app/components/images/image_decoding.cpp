#include "app/components/images/image_decoding.h"

#include <algorithm>
#include <future>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>

#include "platform/state/worker_pool.h"

namespace bw {

namespace {

qreal ratioOf(const DecodeTarget& target)
{
    return target.devicePixelRatio > 0 ? target.devicePixelRatio : 1.0;
}

} // namespace

QSize decodedSizeFor(const QSize& sourceSize, const DecodeTarget& target)
{
    if (sourceSize.isEmpty() || target.box.isEmpty()
        || (target.box.width() >= unboundedSide && target.box.height() >= unboundedSide))
        return sourceSize;
    const QSize wanted =
        (fittedImageRect(sourceSize, QRectF(QPointF(), target.box), target.fit).size() * ratioOf(target)).toSize();
    if (wanted.width() > 0 && wanted.height() > 0 && wanted.width() < sourceSize.width()
        && wanted.height() < sourceSize.height())
        return wanted;
    return sourceSize;
}

std::optional<DecodedImage> decodeImage(const QByteArray& bytes, const DecodeTarget& target)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size read and the size asked for are the stored picture's; a photo
    // taken upright is stored on its side.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize stored = reader.size();
    const QSize upright = turned ? stored.transposed() : stored;
    const QSize wanted = decodedSizeFor(upright, target);
    const bool scaled = wanted != upright;
    if (scaled)
        reader.setScaledSize(turned ? wanted.transposed() : wanted);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (scaled)
        image.setDevicePixelRatio(ratioOf(target));
    const QSize sourceSize = upright.isEmpty() ? image.size() : upright;
    return DecodedImage{std::move(image), sourceSize};
}

QThreadPool& imageDecodePool()
{
    // One core stays free for the UI thread. Not at idle priority (nor nice
    // 19): the UI thread, woken by a low-priority decode, was put on that
    // decode's core and waited there behind other processes, up to 83 ms on
    // two cores.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        qAddPostRoutine([] { imageDecodePool().waitForDone(); });
        return p;
    }();
    return *pool;
}

std::optional<DecodedImage> decodeImageOnDecodePool(const QByteArray& bytes, const DecodeTarget& target)
{
    // Not through a QFuture: waiting on one may run the job on this thread.
    std::packaged_task<std::optional<DecodedImage>()> task([&bytes, &target] { return decodeImage(bytes, target); });
    std::future<std::optional<DecodedImage>> result = task.get_future();
    platform::startOnPool(imageDecodePool(), [&task] { task(); });
    return result.get();
}

} // namespace bw

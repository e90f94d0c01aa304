#pragma once

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QSize>

#include "app/components/images/image_fit.h"

class QThreadPool;

namespace bw {

// A side of box at unboundedSide is not bounded (a view whose height follows
// its width).
struct DecodeTarget
{
    QSize box = {}; // none: the picture's own size
    ImageFit fit = ImageFit::contain;
    qreal devicePixelRatio = 1.0;
};
inline constexpr int unboundedSide = 16777215; // QWIDGETSIZE_MAX

struct DecodedImage
{
    QImage image;
    QSize sourceSize; // the picture's own size, upright
};

// The device pixels a picture of sourceSize (upright) fills in target's box;
// its own size when that is no smaller, or when there is no box.
[[nodiscard]] QSize decodedSizeFor(const QSize& sourceSize, const DecodeTarget& target);

// Decodes image bytes on the calling (worker) thread, turned upright. Qt's
// allocation limit stays on, so a small file that claims a huge picture fails
// here instead of taking the memory. With a box, a larger picture is decoded
// at decodedSizeFor, so painting it is a plain copy.
[[nodiscard]] std::optional<DecodedImage> decodeImage(const QByteArray& bytes, const DecodeTarget& target = {});

// The workers every picture is decoded on: the application's own, one fewer
// than the cores (at least one), so that a page of pictures decoding leaves
// the UI thread a core. Cache hits are read here too; downloads never queue
// here.
[[nodiscard]] QThreadPool& imageDecodePool();

// decodeImage on imageDecodePool, waited for: for the threads of other pools
// (a download checking its bytes). Never call it from a decode worker.
[[nodiscard]] std::optional<DecodedImage> decodeImageOnDecodePool(const QByteArray& bytes, const DecodeTarget& target);

} // namespace bw

#pragma once

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QSize>

#include "app/components/images/image_fit.h"

namespace bw {

struct DecodeTarget
{
    QSize box = {}; // none: the picture's own size
    ImageFit fit = ImageFit::contain;
    qreal devicePixelRatio = 1.0;
};

// Decodes image bytes on the calling (worker) thread. Qt's allocation limit
// stays on, so a small file that claims a huge picture fails here instead of
// taking the memory. With a box, a larger picture is scaled here to the
// device pixels it will fill, so painting it is a plain copy. Decodes from
// every thread share one core fewer than the machine has; a call waits for
// its turn.
[[nodiscard]] std::optional<QImage> decodeImage(const QByteArray& bytes, const DecodeTarget& target = {});

} // namespace bw

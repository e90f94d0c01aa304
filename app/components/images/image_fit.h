#pragma once

#include <QRectF>
#include <QSizeF>

namespace bw {

// How a picture fills its box.
enum class ImageFit { contain, cover, fill, fitWidth, fitHeight, none, scaleDown };

// Where a picture of the given size is drawn in box (centred; may overflow
// the box for cover, fitWidth, fitHeight and none, which the view clips).
[[nodiscard]] QRectF fittedImageRect(const QSizeF& picture, const QRectF& box, ImageFit fit);

} // namespace bw

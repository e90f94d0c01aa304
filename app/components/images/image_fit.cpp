/*
 * Sizes a picture by its fit and then centres it, so what is too big for the box overflows equally
 * on opposite sides.
 */
#include "app/components/images/image_fit.h"

namespace bw {

QRectF fittedImageRect(const QSizeF& picture, const QRectF& box, ImageFit fit)
{
    // The divisions by the picture's width and height below rely on neither being zero.
    if (picture.isEmpty())
        return box;
    QSizeF size = picture;
    switch (fit) {
    case ImageFit::fill:
        return box;
    case ImageFit::contain:
        size = picture.scaled(box.size(), Qt::KeepAspectRatio);
        break;
    case ImageFit::cover:
        size = picture.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        break;
    case ImageFit::fitWidth:
        // A 200x100 picture in a 300x300 box becomes 300x150.
        size = QSizeF(box.width(), picture.height() * box.width() / picture.width());
        break;
    case ImageFit::fitHeight:
        size = QSizeF(picture.width() * box.height() / picture.height(), box.height());
        break;
    case ImageFit::none:
        break;
    case ImageFit::scaleDown:
        // A picture that already fits keeps its own size.
        if (picture.width() > box.width() || picture.height() > box.height())
            size = picture.scaled(box.size(), Qt::KeepAspectRatio);
        break;
    }
    QRectF rect(QPointF(), size);
    rect.moveCenter(box.center());
    return rect;
}

} // namespace bw

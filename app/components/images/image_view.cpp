/*
 * Picks the widget for an image source and starts the decode of an inline or local one when it is
 * first shown. The same byte reader serves that decode and, through showImage, later ones at other
 * sizes.
 */
#include "app/components/images/image_view.h"

#include "app/components/images/cached_image.h"
#include "app/shared/text/image_source.h"

namespace bw {

InlineImage::InlineImage(QString source, std::optional<double> width, std::optional<double> height, ImageFit fit,
                         ImageErrorBuilder errorBuilder, QWidget* parent)
    : ImageBox(width, height, fit, std::move(errorBuilder), parent)
    , m_source(std::move(source))
{
}

void InlineImage::showEvent(QShowEvent* event)
{
    ImageBox::showEvent(event);
    // Show events come again after each hide; only the first starts a decode.
    if (m_started)
        return;
    m_started = true;
    // Holds its own copy of the source, since it runs on a worker and may outlast this view.
    ByteSource read = [source = m_source] {
        return imageSourceKind(source) == ImageSourceKind::inlineData ? inlineImageBytes(source)
                                                                      : localImageBytes(source);
    };
    decodeThen(read, decodeTarget(), [this, read](std::optional<DecodedImage> image) {
        if (image)
            showImage(std::move(*image), read);
        else
            showError();
    });
}

ImageBox* createImageView(const QString& source, std::optional<double> width, std::optional<double> height,
                          ImageFit fit, ImageErrorBuilder errorBuilder, QWidget* parent)
{
    if (imageSourceKind(source) == ImageSourceKind::network)
        return new CachedImage(source, width, height, fit, std::move(errorBuilder), parent);
    return new InlineImage(source, width, height, fit, std::move(errorBuilder), parent);
}

} // namespace bw

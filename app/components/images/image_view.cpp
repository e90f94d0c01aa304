#include "app/components/images/image_view.h"

#include "app/components/images/cached_image.h"
#include "app/components/images/image_decoding.h"
#include "app/shared/text/image_source.h"
#include "platform/state/run_then.h"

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
    if (m_started)
        return;
    m_started = true;
    platform::runThen(
        this,
        [source = m_source, box = DecodeTarget{decodeBox(), fit(), devicePixelRatioF()}]() -> std::optional<QImage> {
            const std::optional<QByteArray> bytes = imageSourceKind(source) == ImageSourceKind::inlineData
                ? inlineImageBytes(source)
                : localImageBytes(source);
            return bytes ? decodeImage(*bytes, box) : std::nullopt;
        },
        [this](std::optional<QImage> image) {
            if (image)
                showImage(std::move(*image));
            else
                showError();
        },
        [this](const AppException&) { showError(); });
}

ImageBox* createImageView(const QString& source, std::optional<double> width, std::optional<double> height,
                          ImageFit fit, ImageErrorBuilder errorBuilder, QWidget* parent)
{
    if (imageSourceKind(source) == ImageSourceKind::network)
        return new CachedImage(source, width, height, fit, std::move(errorBuilder), parent);
    return new InlineImage(source, width, height, fit, std::move(errorBuilder), parent);
}

} // namespace bw

#pragma once

#include <optional>

#include <QString>

#include "app/components/images/image_box.h"

namespace bw {

// A picture from a "data:" source or a local file, decoded on a worker.
// Sources that cannot be read (invalid Base64, refused or missing paths,
// bytes that do not decode) show the error view.
class InlineImage final : public ImageBox
{
    Q_OBJECT

public:
    InlineImage(QString source, std::optional<double> width, std::optional<double> height, ImageFit fit,
                ImageErrorBuilder errorBuilder = {}, QWidget* parent = nullptr);

    [[nodiscard]] const QString& source() const { return m_source; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_source;
    bool m_started = false;
};

// The view for any image source of card text (already decoded from its
// Markdown form): a CachedImage for http and https, else an InlineImage.
[[nodiscard]] ImageBox* createImageView(const QString& source, std::optional<double> width,
                                        std::optional<double> height, ImageFit fit, ImageErrorBuilder errorBuilder = {},
                                        QWidget* parent = nullptr);

} // namespace bw

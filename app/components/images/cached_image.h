#pragma once

#include <optional>

#include <QString>

#include "app/components/images/image_box.h"

namespace bw {

class BrindlewickImageCacheManager;

// The one view of a network image (http or https). The picture comes from
// the disk cache under the stored address `url`; otherwise it is downloaded
// from the signed address held, or from `url`, and cached under `url`. When
// loading fails the error view shows at once, and the address is re-signed
// afterwards (forced when the signed address was the one that failed); a new
// signed address reloads the view.
class CachedImage final : public ImageBox
{
    Q_OBJECT

public:
    CachedImage(QString url, std::optional<double> width, std::optional<double> height, ImageFit fit,
                ImageErrorBuilder errorBuilder = {}, QWidget* parent = nullptr);

    [[nodiscard]] const QString& url() const { return m_url; }
    // Another image: the signed address held for the previous one is dropped.
    void setUrl(const QString& url);
    [[nodiscard]] const std::optional<QString>& signedUrl() const { return m_signedUrl; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void download(quint64 ticket, BrindlewickImageCacheManager& cache, const QString& address,
                  const ByteSource& cached);
    void handleImageError(const QString& failedAddress);

    QString m_url;
    std::optional<QString> m_signedUrl;
    bool m_started = false;
    quint64 m_generation = 0; // a newer load wins
};

} // namespace bw

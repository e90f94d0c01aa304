#pragma once

#include <atomic>
#include <chrono>

#include <QByteArray>
#include <QString>

#include "platform/core/app_exception.h"

namespace bw::platform::images {

struct DownloadLimits
{
    qint64 maxBodyBytes = 10 * 1024 * 1024;
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds stallTimeout{15'000}; // no byte for this long ends it
    std::chrono::milliseconds totalTimeout{60'000};
};

// A download that gave no image: transport failure, a status outside
// 200-299 (status() holds it), a body past the cap, or bytes that do not decode.
class ImageDownloadError : public AppException
{
public:
    explicit ImageDownloadError(QString message, int status = 0);
    [[nodiscard]] int status() const noexcept { return m_status; }

private:
    int m_status;
};

// One plain GET over http or https (redirects too, and only to those), with
// no credentials of any kind. Blocking; `cancelled` ends it early.
[[nodiscard]] QByteArray downloadImageBytes(const QString& address, const DownloadLimits& limits,
                                            const std::atomic_bool& cancelled);

} // namespace bw::platform::images

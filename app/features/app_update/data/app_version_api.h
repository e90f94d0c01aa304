#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "app/features/app_update/data/installer_file.h"
#include "app/features/app_update/domain/app_version_info.h"

namespace bw::platform::http {
class HttpClient;
}

namespace bw {

class AppVersionApi
{
public:
    explicit AppVersionApi(std::shared_ptr<platform::http::HttpClient> client);
    virtual ~AppVersionApi() = default;

    // None for every failure and every answer of the wrong shape; never throws.
    // Blocking: call it from a worker.
    [[nodiscard]] virtual std::optional<AppVersionInfo> checkUpdate(const QString& currentVersion, int buildNumber);

    // Streams the installer at url into savePath, reporting bytes received and
    // the total (0 while unknown), and reads back what arrived. Throws
    // AppException on any failure. Blocking: call it from a worker.
    [[nodiscard]] virtual InstallerFile downloadInstaller(const QString& url, const QString& savePath,
                                                          const std::function<void(qint64, qint64)>& onProgress);

private:
    std::shared_ptr<platform::http::HttpClient> m_client;
};

} // namespace bw

#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "app/features/app_update/domain/app_version_info.h"

namespace bw::platform::http { class HttpClient; }

namespace bw {

class AppVersionApi
{
public:
    explicit AppVersionApi(std::shared_ptr<platform::http::HttpClient> client);
    virtual ~AppVersionApi() = default;

    // None for every failure and every answer of the wrong shape; never throws.
    // Blocking: call it from a worker.
    [[nodiscard]] virtual std::optional<AppVersionInfo> checkUpdate(const QString& currentVersion, int buildNumber);

private:
    std::shared_ptr<platform::http::HttpClient> m_client;
};

} // namespace bw

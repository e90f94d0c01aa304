#pragma once

#include <memory>

#include <QString>

#include "app/core/seed/seed_data_service.h"

namespace bw::platform::http {
class HttpClient;
}

namespace bw {

// Fetches the sample-data template over the shared service client, whose chain
// authorises the call and unwraps the reply envelope.
class DefaultDataApi final : public DefaultDataSource
{
public:
    DefaultDataApi(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl);

    // Never throws: every failure is logged and gives none.
    [[nodiscard]] std::optional<DefaultDataTemplate> fetchTemplate() override;

private:
    std::shared_ptr<platform::http::HttpClient> m_client;
    QString m_baseUrl;
};

} // namespace bw

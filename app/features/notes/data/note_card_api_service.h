#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "platform/json/json.h"

namespace bw::platform::http {
class HttpClient;
}

namespace bw {

// The service's card resource. Blocking: call it from a worker thread.
class NoteCardApiService
{
public:
    NoteCardApiService(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl);

    // The reply data must be a list of maps; anything else fails the call.
    platform::Json saveCards(const std::vector<platform::Json>& cardPayloads);

private:
    std::shared_ptr<platform::http::HttpClient> m_client;
    QString m_baseUrl;
};

} // namespace bw

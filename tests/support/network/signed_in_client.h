#pragma once

#include <memory>
#include <string>

#include <QString>

#include "app/core/network/network_providers.h"
#include "app/core/network/response_interceptor.h"
#include "platform/http/http_client.h"
#include "tests/support/fake_service/fake_service.h"

namespace bw::test {

// A service client signed in to the fake as one session of the given phone's account.
inline std::shared_ptr<platform::http::HttpClient> signedInClient(FakeService& fake, const std::string& phone)
{
    using namespace Qt::StringLiterals;
    std::string token;
    fake.withState([&](FakeServiceState& s) { token = s.openSession(s.userForPhone(phone).id).accessToken; });
    auto options = serviceClientOptions(QString::fromStdString(fake.baseUrl()), {});
    options.headers.set(u"Authorization"_s, u"Bearer "_s + QString::fromStdString(token));
    auto client = std::make_shared<platform::http::HttpClient>(options);
    client->addInterceptor(std::make_shared<ResponseInterceptor>());
    return client;
}

} // namespace bw::test

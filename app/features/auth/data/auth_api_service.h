#pragma once

#include <memory>

#include <QString>

#include <nlohmann/json.hpp>

#include "platform/http/http_client.h"

namespace bw {

// The sign-in calls over the shared client. The two code calls carry no bearer
// (the authorising step leaves the sign-in paths alone); logout does. Token
// refreshes go through TokenRefresher, the one refresh path of the process.
class AuthApiService
{
public:
    explicit AuthApiService(std::shared_ptr<platform::http::HttpClient> client);

    // The reply's data when it is an object, else null. Raises RequestFailure.
    nlohmann::ordered_json sendVerificationCode(const QString& phone);
    // The reply's data, or an empty object when it is none. Raises RequestFailure.
    nlohmann::ordered_json loginByCode(const QString& phone, const QString& code);
    void logout();

private:
    std::shared_ptr<platform::http::HttpClient> m_client;
};

// The sign-in screen's text for a failed code call.
[[nodiscard]] QString signInFailureText(const platform::http::RequestFailure& failure);

} // namespace bw

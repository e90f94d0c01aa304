#pragma once

#include <functional>
#include <memory>

#include "app/core/network/token_refresher.h"
#include "platform/http/interceptor.h"

namespace bw {

// Recovers from replies that mean "not authorised" (401, body code 401, or a
// 403 without a valid bearer), one failure at a time: it refreshes the token
// pair once and repeats the request on the plain client with the new bearer.
// A failure whose request carried a bearer that has been replaced since is
// repeated with the stored token without a second refresh, so concurrent
// unauthorised replies share one exchange. A refusal clears the stored
// sign-in; a network failure keeps it.
class ErrorInterceptor final : public platform::http::Interceptor
{
public:
    ErrorInterceptor(std::shared_ptr<TokenRefresher> refresher, std::shared_ptr<CredentialStorageService> credentials,
                     QString baseUrl, std::function<void()> clearStoredSignIn);

    [[nodiscard]] bool isQueued() const override { return true; }
    platform::http::StepResult onFailure(platform::http::RequestFailure& failure) override;

    [[nodiscard]] static bool isUnauthorised(const platform::http::RequestFailure& failure);

private:
    platform::http::StepResult recover(platform::http::RequestFailure& failure);
    platform::http::StepResult retry(const platform::http::RequestFailure& failure);

    std::shared_ptr<TokenRefresher> m_refresher;
    std::shared_ptr<CredentialStorageService> m_credentials;
    QString m_baseUrl;
    std::function<void()> m_clearStoredSignIn;
};

} // namespace bw

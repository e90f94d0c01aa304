#pragma once

#include <chrono>
#include <functional>

#include <QString>

#include "app/core/network/logging_interceptor.h"
#include "app/core/network/token_refresher.h"
#include "app/core/storage/storage_service.h"
#include "platform/http/http_client.h"
#include "platform/state/provider.h"

namespace bw {

// The service's base address, fixed in the build (BW_SERVICE_BASE_URL); tests
// override it with the loopback fake.
[[nodiscard]] QString serviceBaseUrl();
extern const platform::Provider<QString> baseUrlProvider;
extern const platform::Provider<StorageService> storageServiceProvider;

// Knobs of the shared client that tests turn down; the defaults are the
// product's (30 s connect, send and receive, 60 s watchdog, 5 s token read).
struct HttpClientSettings
{
    platform::http::Timeouts timeouts = {};
    std::chrono::milliseconds watchdog = std::chrono::seconds(60);
    std::chrono::milliseconds tokenReadLimit = std::chrono::seconds(5);
    NetworkLogSink log = {}; // empty parts: the application log
};
extern const platform::Provider<HttpClientSettings> httpClientSettingsProvider;

// What else a refused sign-in forgets: the account rows belong to a feature
// above this layer, so the application passes their clean-up in (main does;
// tests that check the rows override it).
struct SignInCleanup
{
    std::function<void()> clearUserRows = {};
};
extern const platform::Provider<SignInCleanup> signInCleanupProvider;

// The single flight of token refreshes for the process.
extern const platform::Provider<TokenRefresher> tokenRefresherProvider;

// The shared client: watchdog, logging, bearer, unauthorised recovery and
// envelope, in that order. Blocking: call it from workers.
extern const platform::Provider<platform::http::HttpClient> httpClientProvider;

[[nodiscard]] platform::http::ClientOptions serviceClientOptions(const QString& baseUrl,
                                                                 const platform::http::Timeouts& timeouts);

} // namespace bw

/*
 * Builds the network objects that the program shares, each behind a provider. The base address,
 * client settings and clean-up hook are plain values that the larger providers read;
 * tokenRefresherProvider makes the refresher with a client of its own, and httpClientProvider
 * joins everything into the shared client with its interceptors. Both clients start from
 * serviceClientOptions, so they are given the same address, timeouts and JSON headers.
 */
#include "app/core/network/network_providers.h"

#include "app/core/network/auth_interceptor.h"
#include "app/core/network/error_interceptor.h"
#include "app/core/network/loopback_override.h"
#include "app/core/network/response_interceptor.h"
#include "app/core/network/stored_sign_in.h"
#include "app/core/network/timeout_interceptor.h"
#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/utils/logging/app_logger.h"
#include "platform/state/provider_scope.h"

namespace bw {

using namespace platform::http;

QString serviceBaseUrl()
{
    return addressWithLoopbackOverride("BW_TEST_SERVICE_BASE_URL", QStringLiteral(BW_SERVICE_BASE_URL));
}

const platform::Provider<QString> baseUrlProvider(
    [](platform::Ref&) { return std::make_shared<QString>(serviceBaseUrl()); }, QStringLiteral("baseUrl"));

const platform::Provider<StorageService> storageServiceProvider(
    [](platform::Ref&) { return std::make_shared<StorageService>(); }, QStringLiteral("storageService"));

const platform::Provider<HttpClientSettings> httpClientSettingsProvider(
    [](platform::Ref&) { return std::make_shared<HttpClientSettings>(); }, QStringLiteral("httpClientSettings"));

const platform::Provider<SignInCleanup> signInCleanupProvider(
    [](platform::Ref&) { return std::make_shared<SignInCleanup>(); }, QStringLiteral("signInCleanup"));

ClientOptions serviceClientOptions(const QString& baseUrl, const Timeouts& timeouts)
{
    ClientOptions options;
    options.baseUrl = baseUrl;
    options.timeouts = timeouts;
    options.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    options.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    return options;
}

// The refresher's client is built from the options and not taken from httpClientProvider, because
// that provider reads this one and the two would depend on each other.
const platform::Provider<TokenRefresher> tokenRefresherProvider(
    [](platform::Ref& ref) {
        const HttpClientSettings& settings = ref.read(httpClientSettingsProvider);
        return std::make_shared<TokenRefresher>(
            ref.readShared(credentialStorageServiceProvider),
            TokenRefresher::makeRefreshClient(serviceClientOptions(ref.read(baseUrlProvider), settings.timeouts)));
    },
    QStringLiteral("tokenRefresher"));

const platform::Provider<HttpClient> httpClientProvider(
    [](platform::Ref& ref) {
        (void)ref.watch(storageServiceProvider);
        const QString baseUrl = ref.read(baseUrlProvider);
        const HttpClientSettings& settings = ref.read(httpClientSettingsProvider);
        auto credentials = ref.readShared(credentialStorageServiceProvider);
        auto client = std::make_shared<HttpClient>(serviceClientOptions(baseUrl, settings.timeouts));
        // A copy, so filling in the default sinks below leaves the shared settings as they were.
        NetworkLogSink log = settings.log;
        // Without a sink the interceptor builds no record at all.
        if (!log.debug && AppLogger::writesDebug())
            log.debug = [](const QString& record) { AppLogger::d(record); };
        if (!log.error)
            log.error = [](const QString& record, const QString& error) { AppLogger::e(record, error); };
        // The order of insertion matters. Logging stands ahead of ResponseInterceptor, which
        // replaces the envelope by its data, so reply records can still show the envelope's code
        // and message.
        client->addInterceptor(std::make_shared<TimeoutInterceptor>(settings.watchdog));
        client->addInterceptor(std::make_shared<LoggingInterceptor>(log));
        client->addInterceptor(std::make_shared<AuthInterceptor>(credentials, baseUrl, settings.tokenReadLimit));
        // The clean-up hook is copied when the client is built, so an override has to be in place
        // before that. The captured credentials pointer keeps the storage alive as long as the
        // callback exists.
        client->addInterceptor(std::make_shared<ErrorInterceptor>(
            ref.readShared(tokenRefresherProvider), credentials, baseUrl,
            [credentials, clearUserRows = ref.read(signInCleanupProvider).clearUserRows] {
                clearStoredSignIn(*credentials, clearUserRows);
            }));
        client->addInterceptor(std::make_shared<ResponseInterceptor>());
        return client;
    },
    QStringLiteral("httpClient"));

} // namespace bw

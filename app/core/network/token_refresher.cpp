/*
 * Exchanges the stored refresh token for new tokens while letting one exchange at a time run per
 * TokenRefresher. refresh() picks a leader under the mutex; the leader runs exchange() and
 * publishes its result or exception through a shared future, on which the other callers wait.
 * exchange() reads the credential store, posts the token and stores what comes back. Network
 * failures are thrown to the callers, while other request failures become an outcome whose
 * tokenRejected tells whether the service turned the token down.
 */
#include "app/core/network/token_refresher.h"

#include "app/utils/logging/console_line.h"
#include "app/core/network/response_interceptor.h"

namespace bw {

using namespace platform::http;

namespace {

// A missing key and a JSON null both give an empty string; a value that is not a string gives its
// JSON text, so 42 becomes "42".
QString textOf(const Json& map, const char* key)
{
    if (!map.contains(key) || map[key].is_null())
        return {};
    const Json& v = map[key];
    return QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
}

bool isNetworkKind(FailureKind kind)
{
    return isTimeoutKind(kind) || kind == FailureKind::connectionError || kind == FailureKind::unknown;
}

// HTTP 401, or a refusal whose envelope code is 401 (an enveloped 2xx reply
// with that code is an envelope error, not a refusal of the token).
bool rejectsToken(const RequestFailure& f)
{
    if (!f.reply())
        return false;
    const Reply& reply = *f.reply();
    const bool success = reply.status >= 200 && reply.status < 300;
    // Status 403 with body code 401 counts as a rejection, while status 200 with the same body
    // code does not.
    return reply.status == 401 || (!success && bodyCodeIs401(reply));
}

} // namespace

bool bodyCodeIs401(const Reply& reply)
{
    // The order of the tests matters: each one makes the next access valid. A code sent as the
    // string "401" does not match.
    return reply.data.is_object() && reply.data.contains("code") && reply.data["code"].is_number_integer()
        && reply.data["code"].get<std::int64_t>() == 401;
}

TokenRefresher::TokenRefresher(std::shared_ptr<CredentialStorageService> credentials,
                               std::shared_ptr<HttpClient> refreshClient)
    : m_credentials(std::move(credentials))
    , m_client(std::move(refreshClient))
{
}

std::shared_ptr<HttpClient> TokenRefresher::makeRefreshClient(const ClientOptions& options)
{
    auto client = std::make_shared<HttpClient>(options);
    client->addInterceptor(std::make_shared<ResponseInterceptor>());
    return client;
}

RefreshOutcome TokenRefresher::refresh()
{
    std::promise<RefreshOutcome> promise;
    std::shared_future<RefreshOutcome> flight;
    bool leads = false;
    {
        // The mutex is held only to join or start a flight, not during the exchange, so later
        // callers can get in and find m_pending.
        std::scoped_lock lock(m_mutex);
        if (m_pending) {
            flight = *m_pending;
        } else {
            flight = promise.get_future().share();
            m_pending = flight;
            leads = true;
        }
    }
    if (leads) {
        try {
            promise.set_value(exchange());
        } catch (...) {
            // Every joined caller receives the same failure.
            promise.set_exception(std::current_exception());
        }
        // The flight is cleared only after its result is set, so a caller arriving in between gets
        // the finished result instead of sending the token again. It is cleared after a failure
        // too, or later calls would keep receiving the old exception.
        std::scoped_lock lock(m_mutex);
        m_pending.reset();
    }
    return flight.get();
}

RefreshOutcome TokenRefresher::exchange()
{
    RefreshOutcome outcome;
    try {
        const std::optional<QString> stored = m_credentials->get(refreshTokenKey);
        if (!stored || stored->isEmpty())
            return outcome;
        // Recorded before the call, so an outcome for a refused exchange also names the token that
        // was sent.
        outcome.sentRefreshToken = *stored;
        const Reply reply = m_client->post(QStringLiteral("/api/auth/refresh"),
                                           Json{{"refreshToken", stored->toStdString()}});
        if (reply.status != 200)
            return outcome;
        if (!reply.data.is_object())
            throw AppException(QStringLiteral("刷新响应格式错误"));
        const QString access = textOf(reply.data, "accessToken");
        if (access.isEmpty())
            return outcome;
        m_credentials->put(accessTokenKey, access);
        const QString refreshToken = textOf(reply.data, "refreshToken");
        if (!refreshToken.isEmpty())
            m_credentials->put(refreshTokenKey, refreshToken);
        // Set only after the tokens are written, so true means the new access token is already in
        // the store.
        outcome.refreshed = true;
        return outcome;
    } catch (const RequestFailure& f) {
        if (isNetworkKind(f.kind())) {
            printConsoleLine(QStringLiteral("刷新Token网络错误，保留登录状态: ") + f.message());
            throw;
        }
        printConsoleLine(QStringLiteral("刷新Token失败: ") + f.message());
        outcome.tokenRejected = rejectsToken(f);
        return outcome;
    } catch (const std::exception& e) {
        printConsoleLine(QStringLiteral("刷新Token失败: ") + QString::fromUtf8(e.what()));
        return outcome;
    }
}

} // namespace bw

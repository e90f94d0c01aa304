/*
 * Decides for each request whether it carries the access token, goes out without one, or is
 * refused before sending. wantsBearer judges by path, skipAuth mark and origin, and needsSignIn
 * narrows that to API calls closed to guests. onRequest reads the token between these two checks,
 * and ErrorInterceptor reuses both when it repeats a request.
 */
#include "app/core/network/auth_interceptor.h"

#include <algorithm>
#include <array>

#include "app/core/network/network_messages.h"
#include "app/core/network/service_origin.h"
#include "app/utils/logging/console_line.h"

namespace bw {

using namespace platform::http;

namespace {

const std::array<QString, 5> unauthenticatedPaths{
    QStringLiteral("/api/auth/login"), QStringLiteral("/api/auth/register"), QStringLiteral("/api/auth/refresh"),
    QStringLiteral("/api/auth/send-code"), QStringLiteral("/api/auth/login-by-code")};

// Service calls a guest makes too: with a token they carry it, without one they go anyway.
const std::array<QString, 2> openPaths{QStringLiteral("/api/default-data/template"),
                                       QStringLiteral("/api/app-version/check")};

const QString apiPrefix = QStringLiteral("/api/");

template <std::size_t N>
bool containsAny(const QString& path, const std::array<QString, N>& list)
{
    // Matches anywhere in the path, so an entry still counts when the path has something before or
    // after it.
    return std::any_of(list.begin(), list.end(), [&](const QString& entry) { return path.contains(entry); });
}

} // namespace

AuthInterceptor::AuthInterceptor(std::shared_ptr<CredentialStorageService> credentials, QString baseUrl,
                                 std::chrono::milliseconds readLimit)
    : m_credentials(std::move(credentials))
    , m_baseUrl(std::move(baseUrl))
    , m_readLimit(readLimit)
{
}

bool AuthInterceptor::wantsBearer(const Request& request, const QString& baseUrl)
{
    if (request.extra.flag(skipAuthExtra) || containsAny(request.path, unauthenticatedPaths))
        return false;
    return isServiceAddress(request.url(), baseUrl);
}

bool AuthInterceptor::needsSignIn(const Request& request, const QString& baseUrl)
{
    return wantsBearer(request, baseUrl) && request.url().path().contains(apiPrefix)
        && !containsAny(request.path, openPaths);
}

StepResult AuthInterceptor::onRequest(Request& request)
{
    if (!wantsBearer(request, m_baseUrl))
        return StepResult::next();

    // Stays empty when the store simply holds no token, which keeps that case apart from a failed
    // read further down.
    QString failure;
    try {
        const std::optional<QString> access = m_credentials->get(accessTokenKey, m_readLimit);
        if (access && !access->isEmpty()) {
            request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *access);
            return StepResult::next();
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Reached without a usable token. An API call closed to guests stops here with its reason,
    // either the read error or "no access token".
    if (needsSignIn(request, m_baseUrl)) {
        const QString why = failure.isEmpty() ? QStringLiteral("no access token") : failure;
        printConsoleLine(QStringLiteral("AuthInterceptor 未登录，请求未发送: ") + request.url().path());
        return StepResult::reject(RequestFailure(request, FailureKind::cancelled, network_messages::notSignedIn, why));
    }
    // Left are requests that may go without a token, such as /api/app-version/check. A missing
    // token is normal for a guest and passes silently; only a failed read is printed.
    if (!failure.isEmpty())
        printConsoleLine(QStringLiteral("AuthInterceptor 读取令牌失败，跳过鉴权继续请求: ") + failure);
    return StepResult::next();
}

} // namespace bw

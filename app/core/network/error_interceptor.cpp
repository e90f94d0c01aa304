/*
 * Recovers requests refused for want of a valid sign-in by obtaining a new access token and
 * sending them again. onFailure wraps recover, which sorts out other failures, treats the refresh
 * call separately, and exchanges the token only if no different one has been stored since the
 * request left. retry then sends a copy with the token now in the store. When recovery is not
 * possible, a failure goes on to the caller.
 */
#include "app/core/network/error_interceptor.h"

#include "app/core/network/auth_interceptor.h"
#include "app/utils/logging/console_line.h"
#include "app/core/network/jwt_claims.h"

namespace bw {

using namespace platform::http;

namespace {

const QString bearerPrefix = QStringLiteral("Bearer ");
const QString refreshPath = QStringLiteral("/api/auth/refresh");

// The token after "Bearer ", or empty.
QString sentBearer(const Request& request)
{
    const std::optional<QString> header = request.headers.value(QStringLiteral("Authorization"));
    if (!header || !header->startsWith(bearerPrefix))
        return {};
    return header->mid(bearerPrefix.size());
}

// Maps an absent value to empty text, so callers have one test for both.
QString nonEmpty(const std::optional<QString>& v)
{
    return v ? *v : QString();
}

} // namespace

ErrorInterceptor::ErrorInterceptor(std::shared_ptr<TokenRefresher> refresher,
                                   std::shared_ptr<CredentialStorageService> credentials, QString baseUrl,
                                   std::function<void()> clearStoredSignIn)
    : m_refresher(std::move(refresher))
    , m_credentials(std::move(credentials))
    , m_baseUrl(std::move(baseUrl))
    , m_clearStoredSignIn(std::move(clearStoredSignIn))
{
}

bool ErrorInterceptor::isUnauthorised(const RequestFailure& failure)
{
    // Without a reply the service has judged nothing, so a new token could not help.
    if (!failure.reply())
        return false;
    const Reply& reply = *failure.reply();
    if (reply.status == 401 || bodyCodeIs401(reply))
        return true;
    if (reply.status != 403)
        return false;
    // A 403 counts only if no bearer was sent or the one sent has expired. With an unexpired token
    // it is a real denial, and a refresh would not change it.
    const QString token = sentBearer(failure.request());
    return token.isEmpty() || !jwt::isUnexpired(token);
}

StepResult ErrorInterceptor::onFailure(RequestFailure& failure)
{
    try {
        // An error thrown here, for instance by a credential read, must not replace the failure
        // the caller is waiting for.
        return recover(failure);
    } catch (const std::exception& e) {
        printConsoleLine(QStringLiteral("ErrorInterceptor 处理异常，按原始错误返回: ") + QString::fromUtf8(e.what()));
        return StepResult::next();
    }
}

StepResult ErrorInterceptor::recover(RequestFailure& failure)
{
    if (!isUnauthorised(failure))
        return StepResult::next();
    // A refused refresh is not answered with another refresh. A 403 without a bearer also gets
    // this far, but only a 401, as status or body code, clears the sign-in.
    if (failure.request().path.contains(refreshPath)) {
        const Reply& reply = *failure.reply();
        if (reply.status == 401 || bodyCodeIs401(reply))
            m_clearStoredSignIn();
        return StepResult::next();
    }

    const QString sent = sentBearer(failure.request());
    const QString stored = nonEmpty(m_credentials->get(accessTokenKey));
    // Example: the request left with token A and the store now holds B, so it is repeated with B.
    // If either is empty, the comparison says nothing and the exchange goes ahead.
    if (!sent.isEmpty() && !stored.isEmpty() && stored != sent)
        return retry(failure); // refreshed meanwhile: no second exchange

    RefreshOutcome outcome;
    try {
        outcome = m_refresher->refresh();
    } catch (const RequestFailure& networkFailure) {
        printConsoleLine(QStringLiteral("刷新Token异常，保留登录状态: ") + networkFailure.toString());
        // Passes on the failure of the exchange, not the original refusal, so the caller sees the
        // network problem.
        return StepResult::next(networkFailure);
    }
    if (outcome.refreshed)
        return retry(failure);

    // Only a token the service refused is forgotten, never one stored since;
    // an outage keeps the sign-in for the next call to try again.
    const QString refreshNow = nonEmpty(m_credentials->get(refreshTokenKey));
    if (outcome.tokenRejected && !refreshNow.isEmpty() && refreshNow == outcome.sentRefreshToken)
        m_clearStoredSignIn();
    return StepResult::next();
}

StepResult ErrorInterceptor::retry(const RequestFailure& failure)
{
    // Works on a copy, leaving the original failure and its request as they were.
    Request again = failure.request();
    if (AuthInterceptor::wantsBearer(again, m_baseUrl)) {
        // Read again from the store, because the token may have been replaced or removed since
        // recover looked.
        const QString access = nonEmpty(m_credentials->get(accessTokenKey));
        // Signed out meanwhile: the repeat would go without a bearer.
        if (access.isEmpty() && AuthInterceptor::needsSignIn(again, m_baseUrl))
            return StepResult::next();
        if (!access.isEmpty())
            again.headers.set(QStringLiteral("Authorization"), bearerPrefix + access);
    }
    try {
        return StepResult::resolve(m_refresher->refreshClient().fetch(std::move(again)));
    } catch (const RequestFailure& retryFailure) {
        printConsoleLine(QStringLiteral("刷新Token异常，保留登录状态: ") + retryFailure.toString());
        // A failed repeat is reported as it is; no second refresh starts from here.
        return StepResult::next(retryFailure);
    }
}

} // namespace bw

#include "app/core/network/auth_interceptor.h"

#include <array>
#include <future>
#include <thread>

#include "app/utils/logging/console_line.h"
#include "app/core/network/service_origin.h"

namespace bw {

using namespace platform::http;

namespace {

const std::array<QString, 5> unauthenticatedPaths{
    QStringLiteral("/api/auth/login"), QStringLiteral("/api/auth/register"), QStringLiteral("/api/auth/refresh"),
    QStringLiteral("/api/auth/send-code"), QStringLiteral("/api/auth/login-by-code")};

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
    if (request.extra.flag(skipAuthExtra))
        return false;
    for (const QString& path : unauthenticatedPaths) {
        if (request.path.contains(path))
            return false;
    }
    return isServiceAddress(request.url(), baseUrl);
}

StepResult AuthInterceptor::onRequest(Request& request)
{
    if (!wantsBearer(request, m_baseUrl))
        return StepResult::next();

    // The read runs on its own thread so that a store that never answers
    // costs this request the limit, not the whole call.
    auto promise = std::make_shared<std::promise<std::optional<QString>>>();
    std::future<std::optional<QString>> token = promise->get_future();
    std::thread([promise, credentials = m_credentials] {
        try {
            promise->set_value(credentials->get(accessTokenKey));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    }).detach();

    try {
        if (token.wait_for(m_readLimit) != std::future_status::ready)
            throw AppException(QStringLiteral("读取令牌超时"));
        const std::optional<QString> access = token.get();
        if (access && !access->isEmpty())
            request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *access);
    } catch (const std::exception& e) {
        printConsoleLine(QStringLiteral("AuthInterceptor 读取令牌失败，跳过鉴权继续请求: ")
                         + QString::fromUtf8(e.what()));
    }
    return StepResult::next();
}

} // namespace bw

#include "app/features/sync/data/sync_service.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "platform/http/http_client.h"

namespace bw {

using platform::Json;
namespace http = platform::http;

namespace {

const QString incrementalPath = QStringLiteral("/api/sync/incremental");
const QString allPath = QStringLiteral("/api/sync/all");
const QString hardDeletesPath = QStringLiteral("/api/sync/hard-deletes");

std::optional<QString> messageOf(const Json& body)
{
    if (!body.is_object())
        return std::nullopt;
    const auto it = body.find("message");
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return platform::fromUtf8(it->get_ref<const std::string&>());
}

// A present "code" must be an integer.
std::optional<qint64> codeOf(const Json& body)
{
    const auto it = body.find("code");
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer())
        throw platform::JsonReadError("code");
    return it->get<std::int64_t>();
}

bool hasData(const Json& body)
{
    const auto it = body.find("data");
    return it != body.end() && !it->is_null();
}

} // namespace

NetworkException toNetworkException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkException& e) {
        return e;
    } catch (const http::RequestFailure& f) {
        QString detail;
        bool clientError = false;
        if (f.reply()) {
            clientError = f.reply()->status >= 400 && f.reply()->status <= 499;
            if (const auto m = messageOf(f.reply()->data); m && !m->isEmpty())
                detail = *m;
        }
        if (detail.isEmpty())
            detail = f.message();
        if (detail.isEmpty())
            detail = QStringLiteral("网络请求失败");
        return NetworkException(QStringLiteral("网络请求失败: ") + detail, !clientError);
    } catch (const AppException& e) {
        return NetworkException(QStringLiteral("同步失败: ") + e.message(), true);
    } catch (const std::exception& e) {
        return NetworkException(QStringLiteral("同步失败: ") + QString::fromUtf8(e.what()), true);
    }
}

SyncService::SyncService(http::HttpClient& client, Connectivity connected, Sleeper sleep)
    : m_client(client)
    , m_connected(std::move(connected))
    , m_sleep(std::move(sleep))
{
    if (!m_connected)
        m_connected = [] { return true; };
    if (!m_sleep)
        m_sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

void SyncService::requireConnected() const
{
    if (!m_connected())
        throw NetworkException(QStringLiteral("网络连接失败"), true);
}

SyncResponse SyncService::syncWithRetry(const SyncRequest& request, const QString& userId)
{
    for (int attempt = 1;; ++attempt) {
        try {
            requireConnected();
            return syncIncremental(request, userId);
        } catch (const NetworkException& e) {
            if (attempt == 3 || !e.retryable())
                throw;
            m_sleep(std::chrono::seconds(1LL << attempt));
        }
    }
}

SyncResponse SyncService::syncIncremental(const SyncRequest& request, const QString& userId)
{
    try {
        const http::Reply reply = m_client.post(incrementalPath, request.toJson(), {.query = {{"userId", userId}}});
        return parseResponse(reply);
    } catch (...) {
        throw toNetworkException(std::current_exception());
    }
}

SyncResponse SyncService::syncAll(const QString& userId)
{
    requireConnected();
    try {
        const http::Reply reply = m_client.post(allPath, nullptr, {.query = {{"userId", userId}}});
        return parseResponse(reply);
    } catch (...) {
        throw toNetworkException(std::current_exception());
    }
}

SyncResponse SyncService::parseResponse(const http::Reply& reply)
{
    if (reply.status != 200)
        throw NetworkException(QStringLiteral("同步请求失败，状态码: ") + QString::number(reply.status), true);
    const Json& body = reply.data;
    if (!body.is_object())
        throw NetworkException(QStringLiteral("响应格式错误"), true);
    if (body.contains("code")) {
        const std::optional<qint64> code = codeOf(body);
        if (code != 200)
            throw NetworkException(messageOf(body).value_or(QStringLiteral("同步失败")), true);
        if (hasData(body)) {
            Json data = body.at("data");
            if (!data.is_object())
                throw NetworkException(QStringLiteral("响应格式错误"), true);
            data["code"] = *code;
            data["timestamp"] = body.contains("timestamp") ? body.at("timestamp") : Json();
            data["message"] = body.contains("message") && !body.at("message").is_null() ? body.at("message") : Json("");
            return SyncResponse::fromJson(data);
        }
        return SyncResponse::fromJson(body);
    }
    if (hasData(body)) {
        if (!body.at("data").is_object())
            throw NetworkException(QStringLiteral("响应格式错误"), true);
        return SyncResponse::fromJson(body.at("data"));
    }
    return SyncResponse::fromJson(body);
}

Json SyncService::getHardDeletes(const QString& userId, qint64 lastHardDeleteTime)
{
    requireConnected();
    try {
        const http::Reply reply = m_client.get(
            hardDeletesPath,
            {.query = {{"userId", userId}, {"lastHardDeleteTime", QString::number(lastHardDeleteTime)}}});
        if (reply.status != 200)
            throw NetworkException(QStringLiteral("获取硬删除记录失败，状态码: ") + QString::number(reply.status),
                                   true);
        const Json& body = reply.data;
        if (body.is_array())
            return body;
        if (body.is_null())
            return Json::array();
        if (body.is_object()) {
            const std::optional<qint64> code = codeOf(body);
            if (code && *code != 200)
                throw NetworkException(messageOf(body).value_or(QStringLiteral("获取硬删除记录失败")), true);
            if (hasData(body) && body.at("data").is_array())
                return body.at("data");
            if (hasData(body))
                throw NetworkException(QStringLiteral("响应格式错误"), true);
            return Json::array();
        }
        throw NetworkException(QStringLiteral("响应格式错误"), true);
    } catch (...) {
        throw toNetworkException(std::current_exception());
    }
}

} // namespace bw

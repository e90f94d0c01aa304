/*
 * Sends sync requests over HTTP and turns the outcome into parsed data or a NetworkException that
 * says whether a retry makes sense. A call first checks the sign-in and the connection, then sends
 * the request with the sign-in's cancel token and unwraps the reply; failures on the way pass
 * through one converter. Only the incremental request is repeated, and its connection check sits
 * in the retry loop rather than in the request method.
 */
#include "app/features/sync/data/sync_service.h"

#include <condition_variable>
#include <memory>
#include <mutex>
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

// A download may hold every row of the account: the full one always, an
// incremental one after another device imported a collection. At the scale we
// build for (100k notes, 200k cards, 100k tasks) rows come to about 1 KB a
// note, 3 KB a card with its texts (Chinese is three bytes a character) and
// 1.2 KB a task in the envelope of their item: about 0.8 GB; a quarter more
// for cards longer than most.
constexpr qint64 maxSyncReplyBytes = 1LL * 1024 * 1024 * 1024;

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

// A null "data" counts as absent, so callers fall back to the body or an empty list.
bool hasData(const Json& body)
{
    const auto it = body.find("data");
    return it != body.end() && !it->is_null();
}

const QString signedOutMessage = QStringLiteral("已退出登录，同步已取消");

// Sleeps for `d`, or until the sign-in is cancelled if that comes first.
void waitUnlessCancelled(const std::optional<http::CancelToken>& signIn, std::chrono::milliseconds d)
{
    if (!signIn) {
        std::this_thread::sleep_for(d);
        return;
    }
    struct Wake
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool woken = false; // guarded by mutex
    };
    // Shared with the listener, so a cancellation that overlaps the end of this function still
    // finds a live mutex and condition variable.
    auto wake = std::make_shared<Wake>();
    const int listener = signIn->addListener([wake] {
        std::scoped_lock lock(wake->mutex);
        wake->woken = true;
        wake->cv.notify_all();
    });
    {
        std::unique_lock lock(wake->mutex);
        // The predicate ignores spurious wake-ups and returns at once if the cancellation landed
        // between addListener and this wait.
        wake->cv.wait_for(lock, d, [&] { return wake->woken; });
    }
    // The inner scope has released the mutex by now, so a listener that is just running can
    // finish.
    signIn->removeListener(listener);
}

} // namespace

// Rethrows the error to sort it by type. NetworkException is caught first and returned as it is,
// so errors raised inside the request methods keep their text and retry flag.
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
            // Statuses 400 to 499 are marked as not retryable: 404 ends the attempts, while 503 or
            // a failure without a reply allows another.
            clientError = f.reply()->status >= 400 && f.reply()->status <= 499;
            // The service's own message is preferred, then the failure's, then a fixed text, so
            // the detail is never empty.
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

SyncService::SyncService(http::HttpClient& client, Connectivity connected, Sleeper sleep,
                         std::optional<http::CancelToken> signIn)
    : m_client(client)
    , m_connected(std::move(connected))
    , m_sleep(std::move(sleep))
    , m_signIn(std::move(signIn))
{
    if (!m_connected)
        m_connected = [] { return true; };
    // The lambda copies the token instead of capturing this, so it does not depend on the
    // service's address. It reads m_signIn because the parameter has been moved from.
    if (!m_sleep)
        m_sleep = [signIn = m_signIn](std::chrono::milliseconds d) { waitUnlessCancelled(signIn, d); };
}

void SyncService::requireConnected() const
{
    // Checked before the connection, so a cancelled sign-in is reported as such even when offline.
    requireSignedIn();
    if (!m_connected())
        throw NetworkException(QStringLiteral("网络连接失败"), true);
}

void SyncService::requireSignedIn() const
{
    // What was sent may have landed: the caller treats it as not refused.
    if (m_signIn && m_signIn->isCancelled())
        throw NetworkException(signedOutMessage, true);
}

// Makes at most three attempts. A missing connection uses one up like a failed request, and an
// error that is not retryable is thrown at once.
SyncResponse SyncService::syncWithRetry(const SyncRequest& request, const QString& userId)
{
    for (int attempt = 1;; ++attempt) {
        try {
            requireConnected();
            return syncIncremental(request, userId);
        } catch (const NetworkException& e) {
            if (attempt == 3 || !e.retryable())
                throw;
            // Waits 2 seconds after the first failure and 4 after the second; the third is
            // rethrown without a wait.
            m_sleep(std::chrono::seconds(1LL << attempt));
            // A cancellation cuts the default sleep short. Thrown from inside the handler, this
            // error leaves the loop; thrown in the try block it would count as retryable.
            requireSignedIn();
        }
    }
}

SyncResponse SyncService::syncIncremental(const SyncRequest& request, const QString& userId)
{
    try {
        const http::Reply reply = m_client.post(
            incrementalPath, request.toJson(),
            {.query = {{"userId", userId}}, .cancelToken = m_signIn, .maxReplyBytes = maxSyncReplyBytes});
        return parseResponse(reply);
    } catch (...) {
        throw toNetworkException(std::current_exception());
    }
}

SyncResponse SyncService::syncAll(const QString& userId)
{
    requireConnected();
    try {
        const http::Reply reply = m_client.post(
            allPath, nullptr,
            {.query = {{"userId", userId}}, .cancelToken = m_signIn, .maxReplyBytes = maxSyncReplyBytes});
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
        // A "code" of null yields an empty optional, which is not equal to 200, so it is refused
        // here. getHardDeletes treats the same null as no code.
        if (code != 200)
            throw NetworkException(messageOf(body).value_or(QStringLiteral("同步失败")), true);
        if (hasData(body)) {
            Json data = body.at("data");
            if (!data.is_object())
                throw NetworkException(QStringLiteral("响应格式错误"), true);
            // fromJson takes a single object, so the envelope's fields are copied into the data
            // and replace fields of the same name there. A missing timestamp becomes null, a
            // missing message an empty string.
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
    // With neither code nor data, the body itself is read as the response.
    return SyncResponse::fromJson(body);
}

// Accepts a bare array, or an object with the array under "data", and returns the array itself.
// The entries are not checked.
Json SyncService::getHardDeletes(const QString& userId, qint64 lastHardDeleteTime)
{
    requireConnected();
    try {
        const http::Reply reply = m_client.get(
            hardDeletesPath,
            {.query = {{"userId", userId}, {"lastHardDeleteTime", QString::number(lastHardDeleteTime)}},
             .cancelToken = m_signIn,
             .maxReplyBytes = maxSyncReplyBytes});
        if (reply.status != 200)
            throw NetworkException(QStringLiteral("获取硬删除记录失败，状态码: ") + QString::number(reply.status),
                                   true);
        const Json& body = reply.data;
        if (body.is_array())
            return body;
        // An empty reply means no deletions, not an error, and so does an object without data
        // further down.
        if (body.is_null())
            return Json::array();
        if (body.is_object()) {
            const std::optional<qint64> code = codeOf(body);
            if (code && *code != 200)
                throw NetworkException(messageOf(body).value_or(QStringLiteral("获取硬删除记录失败")), true);
            if (hasData(body) && body.at("data").is_array())
                return body.at("data");
            // Data that is present but not an array is an error; returning an empty list would
            // hide it from the caller.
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

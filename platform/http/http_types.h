#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "platform/core/app_exception.h"
#include "platform/http/cancel_token.h"

namespace bw::platform::http {

using Json = nlohmann::ordered_json;

enum class Method { get, post, put, patch, del, head };
[[nodiscard]] QString methodName(Method method);

// Header names compare without regard to case; the order of first setting is kept.
class Headers
{
public:
    void set(const QString& name, const QString& value);
    void remove(const QString& name);
    [[nodiscard]] std::optional<QString> value(const QString& name) const;
    [[nodiscard]] bool contains(const QString& name) const { return value(name).has_value(); }
    [[nodiscard]] const std::vector<std::pair<QString, QString>>& entries() const { return m_entries; }
    // "{Name: value, ...}", the form the request log prints.
    [[nodiscard]] QString toMapText() const;

private:
    std::vector<std::pair<QString, QString>> m_entries;
};

// Named values that travel with one request through every interceptor step.
class Extras
{
public:
    void set(const QString& key, std::any value) { m_values[key] = std::move(value); }
    void remove(const QString& key) { m_values.erase(key); }
    [[nodiscard]] bool contains(const QString& key) const { return m_values.count(key) != 0; }
    // True only when the key holds the boolean true.
    [[nodiscard]] bool flag(const QString& key) const;
    template <typename T>
    [[nodiscard]] std::optional<T> get(const QString& key) const
    {
        const auto it = m_values.find(key);
        if (it == m_values.end())
            return std::nullopt;
        if (const T* v = std::any_cast<T>(&it->second))
            return *v;
        return std::nullopt;
    }

private:
    std::map<QString, std::any> m_values;
};

struct FormField
{
    QString name;
    QString value;
};

struct FormFile
{
    QString field;
    QString fileName;
    QString contentType;
    QString filePath; // read when the request is sent
};

struct FormData
{
    std::vector<FormField> fields;
    std::vector<FormFile> files;
};

// No body, a JSON value, raw bytes (with their content type) or a multipart form.
struct RawBody
{
    QByteArray bytes;
    QString contentType;
};
using RequestBody = std::variant<std::monostate, Json, RawBody, FormData>;

enum class ResponseKind {
    json,   // body parsed as JSON when it is JSON, else kept as text
    bytes,  // body kept as bytes only
    stream, // body written to Request::savePath as it arrives
};

struct Timeouts
{
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds send{30000};    // no upload progress for this long
    std::chrono::milliseconds receive{30000}; // no reply bytes for this long
    std::chrono::milliseconds total{0};       // the whole call; 0: no limit
};

// What a reply held in memory may hold; a longer one is refused as it
// arrives (a body written to a file has no such cap).
inline constexpr qint64 defaultMaxReplyBytes = 8LL * 1024 * 1024;

using ProgressCallback = std::function<void(qint64 received, qint64 total)>;

struct Request
{
    Method method = Method::get;
    QString baseUrl;
    QString path; // absolute address, or relative to baseUrl
    std::vector<std::pair<QString, QString>> query;
    Headers headers;
    RequestBody body;
    Extras extra;
    std::optional<CancelToken> cancelToken;
    ResponseKind responseKind = ResponseKind::json;
    QString savePath;                   // for ResponseKind::stream
    ProgressCallback onReceiveProgress; // for ResponseKind::stream
    Timeouts timeouts;
    qint64 maxReplyBytes = defaultMaxReplyBytes;

    // The full address: path when it is absolute, else baseUrl + path; query appended.
    [[nodiscard]] QUrl url() const;
    [[nodiscard]] bool hasBody() const { return !std::holds_alternative<std::monostate>(body); }
    // What the request log prints as "Data:": JSON text, a byte count or the form's field names.
    [[nodiscard]] QString bodyText() const;
};

struct Reply
{
    int status = 0;
    Headers headers;
    QByteArray raw;
    // The parsed body: JSON when the body parses, else the text; null when empty.
    // Interceptors may replace it (the envelope step unwraps "data").
    Json data;

    [[nodiscard]] QString bodyText() const;
};

// In this order; the first three are the time-out kinds.
enum class FailureKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancelled,
    connectionError,
    unknown,
};
[[nodiscard]] QString failureKindName(FailureKind kind);
[[nodiscard]] bool isTimeoutKind(FailureKind kind);

// What a failed request raises. Its text never carries headers or bodies, so
// it can be logged: tokens and codes travel in both.
class RequestFailure : public AppException
{
public:
    RequestFailure(Request request, FailureKind kind, QString message, QString error = {},
                   std::optional<Reply> reply = std::nullopt);

    [[nodiscard]] const Request& request() const { return m_request; }
    [[nodiscard]] Request& request() { return m_request; }
    [[nodiscard]] const std::optional<Reply>& reply() const { return m_reply; }
    [[nodiscard]] FailureKind kind() const { return m_kind; }
    [[nodiscard]] const QString& error() const { return m_error; }
    // Kind, message, address without query, status: safe for logs.
    [[nodiscard]] QString toString() const;

private:
    Request m_request;
    FailureKind m_kind;
    QString m_error;
    std::optional<Reply> m_reply;
};

} // namespace bw::platform::http

/*
 * Turns HTTP traffic into boxed text records and hands them to the sink's two functions. onRequest
 * and onReply feed the debug function, onFailure the error one; a handler whose function is empty
 * builds nothing. Authorization headers and JSON bodies are masked on copies, so the traffic
 * itself stays untouched. Each handler ends with next, so logging does not stop the chain.
 */
#include "app/core/network/logging_interceptor.h"

#include <array>
#include <string_view>

namespace bw {

using namespace platform::http;

namespace {

constexpr int borderWidth = 56;
const QString mask = QStringLiteral("***");
constexpr std::array<std::string_view, 6> secretKeys{"accessToken", "refreshToken", "code",
                                                     "token",       "password",     "apiKey"};

// Only the start of each entry gets the left bar, so an entry with line breaks of its own
// continues without one.
QString box(const QStringList& lines)
{
    QString text = QStringLiteral("┌") + QString(borderWidth, QChar(0x2500)) + QLatin1Char('\n');
    for (const QString& line : lines)
        text += QStringLiteral("│ ") + line + QLatin1Char('\n');
    text += QStringLiteral("└") + QString(borderWidth, QChar(0x2500)) + QLatin1Char('\n');
    return text;
}

QString headersText(const Headers& headers)
{
    Headers shown = headers;
    // Set only when present, so a record still shows whether the request carried the header at
    // this point.
    if (shown.contains(QStringLiteral("Authorization")))
        shown.set(QStringLiteral("Authorization"), mask);
    return shown.toMapText();
}

QString jsonText(const Json& value)
{
    // The replace handler puts U+FFFD in place of invalid UTF-8; the default one would throw out
    // of a logging call.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString requestBodyText(const Request& request)
{
    if (const Json* json = std::get_if<Json>(&request.body))
        return jsonText(LoggingInterceptor::redacted(*json));
    return request.bodyText();
}

QString replyBodyText(const Reply& reply)
{
    if (reply.data.is_object() || reply.data.is_array())
        return jsonText(LoggingInterceptor::redacted(reply.data));
    return reply.bodyText();
}

} // namespace

LoggingInterceptor::LoggingInterceptor(NetworkLogSink sink)
    : m_sink(std::move(sink))
{
}

// Rebuilds the body recursively: {"token":"abc","code":200,"user":{"password":"x"}} becomes
// {"token":"***","code":200,"user":{"password":"***"}}. Keys must match exactly, including case,
// and an object under a secret key is replaced whole, not searched.
Json LoggingInterceptor::redacted(const Json& body)
{
    if (body.is_array()) {
        Json out = Json::array();
        for (const Json& item : body)
            out.push_back(redacted(item));
        return out;
    }
    if (!body.is_object())
        return body;
    Json out = Json::object();
    for (const auto& [key, value] : body.items()) {
        const bool secret = std::find(secretKeys.begin(), secretKeys.end(), key) != secretKeys.end() && !value.is_null()
            && !value.is_number_integer(); // the envelope's integer "code" stays readable
        out[key] = secret ? Json(mask.toStdString()) : redacted(value);
    }
    return out;
}

StepResult LoggingInterceptor::onRequest(Request& request)
{
    if (m_sink.debug) {
        QStringList lines{QStringLiteral("[REQUEST] ") + methodName(request.method) + QLatin1Char(' ')
                              + request.url().toString(),
                          QStringLiteral("Headers: ") + headersText(request.headers)};
        if (request.hasBody())
            lines << QStringLiteral("Data: ") + requestBodyText(request);
        m_sink.debug(box(lines));
    }
    return StepResult::next();
}

StepResult LoggingInterceptor::onReply(const Request& request, Reply& reply)
{
    if (m_sink.debug) {
        m_sink.debug(box({QStringLiteral("[RESPONSE] ") + QString::number(reply.status) + QLatin1Char(' ')
                              + request.url().toString(),
                          QStringLiteral("Data: ") + replyBodyText(reply)}));
    }
    return StepResult::next();
}

StepResult LoggingInterceptor::onFailure(RequestFailure& failure)
{
    if (m_sink.error) {
        QStringList lines{QStringLiteral("[ERROR] ") + failureKindName(failure.kind()) + QLatin1Char(' ')
                              + failure.request().url().toString(),
                          QStringLiteral("Message: ") + failure.message()};
        // A failure can come without a reply, in which case this entry is left out.
        if (failure.reply())
            lines << QStringLiteral("Response: ") + replyBodyText(*failure.reply());
        m_sink.error(box(lines), failure.toString());
    }
    return StepResult::next();
}

} // namespace bw

/*
 * Unwraps the service's envelope, an object with an integer code and a data member, so that
 * callers see only the data. A code other than 200 becomes a rejected badResponse failure with the
 * envelope's message, and a list in data may hold only objects. Replies of another shape pass on
 * unchanged.
 */
#include "app/core/network/response_interceptor.h"

#include <utility>

#include "app/core/network/network_messages.h"

namespace bw {

using namespace platform::http;

StepResult ResponseInterceptor::onReply(const Request& request, Reply& reply)
{
    const Json& body = reply.data;
    if (!body.is_object() || !body.contains("code") || !body.contains("data") || !body["code"].is_number_integer())
        return StepResult::next();
    if (body["code"].get<std::int64_t>() != 200) {
        // The const operator[] needs an existing key, so a missing message is replaced by null,
        // which keeps the default text.
        const Json& message = body.contains("message") ? body["message"] : Json();
        QString text = network_messages::requestFailed;
        if (message.is_string())
            text = QString::fromStdString(message.get<std::string>());
        else if (!message.is_null())
            text = QString::fromStdString(message.dump());
        return StepResult::reject(RequestFailure(request, FailureKind::badResponse, text,
                                                 QStringLiteral("envelope code %1").arg(body["code"].dump().c_str()),
                                                 reply));
    }
    // An empty list passes; a single item that is not an object fails the whole reply.
    if (const Json& data = body["data"]; data.is_array()) {
        for (const Json& item : data) {
            if (!item.is_object())
                throw RequestFailure(request, FailureKind::unknown, QStringLiteral("响应数据格式错误"),
                                     QStringLiteral("a list item is not an object"), reply);
        }
    }
    // Moved out, not copied: a download's reply holds every item.
    Json data = std::move(reply.data["data"]);
    reply.data = std::move(data);
    return StepResult::next();
}

} // namespace bw

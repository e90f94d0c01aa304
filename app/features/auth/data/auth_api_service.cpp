/*
 * Posts the sign-in requests and words their failures for the user. The code calls reduce a reply
 * that is no JSON object to a fixed value and let RequestFailure through to AuthRepositoryImpl,
 * which passes it to signInFailureText.
 */
#include "app/features/auth/data/auth_api_service.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::http::FailureKind;
using platform::http::Json;

AuthApiService::AuthApiService(std::shared_ptr<platform::http::HttpClient> client)
    : m_client(std::move(client))
{
}

Json AuthApiService::sendVerificationCode(const QString& phone)
{
    const auto reply = m_client->post(u"/api/auth/send-code"_s, Json{{"phone", phone.toStdString()}});
    // Null still counts as sent: the repository then uses its own success text.
    return reply.data.is_object() ? reply.data : Json(nullptr);
}

Json AuthApiService::loginByCode(const QString& phone, const QString& code)
{
    const auto reply = m_client->post(u"/api/auth/login-by-code"_s,
                                      Json{{"phone", phone.toStdString()}, {"code", code.toStdString()}});
    // The repository looks up fields here without a type check; an empty object leads to its
    // missing-field message.
    return reply.data.is_object() ? reply.data : Json::object();
}

void AuthApiService::logout()
{
    (void)m_client->post(u"/api/auth/logout"_s);
}

QString signInFailureText(const platform::http::RequestFailure& failure)
{
    // A reply from the server outranks the failure kind: a 502 whose body is no object gives
    // "服务器错误: 502".
    if (const auto& reply = failure.reply()) {
        if (!reply->data.is_object())
            return u"服务器错误: "_s + QString::number(reply->status);
        const auto it = reply->data.find("message");
        if (it == reply->data.end() || it->is_null())
            return u"服务器错误"_s;
        // Getting a string from another JSON type would throw, so a message of 42 is dumped as
        // "42".
        return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    }
    switch (failure.kind()) {
    case FailureKind::connectionTimeout:
        return u"连接超时，请检查网络"_s;
    case FailureKind::sendTimeout:
        return u"发送超时，请检查网络"_s;
    case FailureKind::receiveTimeout:
        return u"接收超时，请检查网络"_s;
    case FailureKind::connectionError:
        return u"网络连接失败"_s;
    default:
        return u"网络错误，请稍后重试"_s;
    }
}

} // namespace bw

/*
 * Fetches a user's profile over HTTP and stores user changes through UserDao. UserRepositoryImpl
 * joins the two: reads are forwarded to the UserService it holds, while updates go straight to
 * UserDao and send no request through that service.
 */
#include "app/features/profile/data/user_service.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include "app/core/session/user_dao.h"
#include "platform/core/app_exception.h"

namespace bw {

UserService::UserService(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl)
    : m_client(std::move(client))
    , m_baseUrl(std::move(baseUrl))
{
}

nlohmann::ordered_json UserService::getUserInfo(const QString& userId) const
{
    // The id comes from a service reply: one path segment, whatever it holds.
    const QString path = m_baseUrl + QStringLiteral("/api/users/") + QString::fromUtf8(QUrl::toPercentEncoding(userId));
    const platform::http::Reply reply = m_client->get(path);
    if (reply.status != 200)
        throw AppException(QStringLiteral("请求失败: ") + QString::number(reply.status));
    nlohmann::ordered_json body = reply.data;
    // The profile may come wrapped or bare: {"data":{"a":1}} becomes {"a":1}, and an object
    // without "data" is taken whole. A "data" that is null or a list replaces the body too and so
    // fails the object test below.
    if (body.is_object() && body.contains("data"))
        body = body["data"];
    if (!body.is_object())
        throw AppException(QStringLiteral("用户信息格式错误"));
    return body;
}

UserRepositoryImpl::UserRepositoryImpl(UserService service)
    : m_service(std::move(service))
{
}

nlohmann::ordered_json UserRepositoryImpl::getUserInfo(const QString& userId)
{
    return m_service.getUserInfo(userId);
}

bool UserRepositoryImpl::updateUser(const User& user)
{
    return UserDao::updateUser(user);
}

} // namespace bw

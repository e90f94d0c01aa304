#pragma once

#include <memory>

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include "app/core/session/user.h"
#include "platform/http/http_client.h"

namespace bw {

// The account profile on the service.
class UserService
{
public:
    UserService(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl);

    // GET /api/users/<id>; raises on a status other than 200 or a body that is no object.
    [[nodiscard]] nlohmann::ordered_json getUserInfo(const QString& userId) const;

private:
    std::shared_ptr<platform::http::HttpClient> m_client;
    QString m_baseUrl;
};

class UserRepository
{
public:
    virtual ~UserRepository() = default;
    [[nodiscard]] virtual nlohmann::ordered_json getUserInfo(const QString& userId) = 0;
    virtual bool updateUser(const User& user) = 0;
};

class UserRepositoryImpl final : public UserRepository
{
public:
    explicit UserRepositoryImpl(UserService service);
    [[nodiscard]] nlohmann::ordered_json getUserInfo(const QString& userId) override;
    bool updateUser(const User& user) override;

private:
    UserService m_service;
};

} // namespace bw

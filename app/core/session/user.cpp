/*
 * Converts the account record between JSON and its struct. The reader serves service objects as
 * well as rows of the local users table, which UserDao::getCurrentUser passes in, so its key names
 * must also match that table's columns.
 */
#include "app/core/session/user.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace bw {

using platform::field;

User User::fromJson(const nlohmann::ordered_json& map)
{
    platform::requireObject(map);
    User u;
    u.id = platform::readAnyText(field(map, "id")).value_or(QString());
    u.username = platform::readText(field(map, "username")).value_or(QString());
    u.phone = platform::readText(field(map, "phone")).value_or(QString());
    u.nickname = platform::readText(field(map, "nickname"));
    u.avatar = platform::readText(field(map, "avatar"));
    u.email = platform::readText(field(map, "email"));
    return u;
}

nlohmann::ordered_json User::toJson() const
{
    // The optional fields keep their keys even when they hold no value.
    return nlohmann::ordered_json{
        {"id", platform::toUtf8(id)},           {"username", platform::toUtf8(username)},
        {"phone", platform::toUtf8(phone)},     {"nickname", platform::jsonText(nickname)},
        {"avatar", platform::jsonText(avatar)}, {"email", platform::jsonText(email)},
    };
}

} // namespace bw

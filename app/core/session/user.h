#pragma once

#include <optional>

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace bw {

// The account record; a guest has the id "guest_" + UUID and the name "游客".
struct User
{
    QString id;
    QString username;
    QString phone;
    std::optional<QString> nickname;
    std::optional<QString> avatar;
    std::optional<QString> email;

    // Reads a service object: id may be any value (a number becomes its text);
    // username and phone default to ""; a present value that is not text fails
    // with platform::JsonReadError.
    [[nodiscard]] static User fromJson(const nlohmann::ordered_json& map);
    [[nodiscard]] nlohmann::ordered_json toJson() const;

    bool operator==(const User&) const = default;
};

struct UserStatistics
{
    qint64 todayCount = 0;
    qint64 totalCount = 0;

    bool operator==(const UserStatistics&) const = default;
};

} // namespace bw

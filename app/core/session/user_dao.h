#pragma once

#include <optional>

#include "app/core/session/user.h"

namespace bw {

// The local users table. Writes answer false when they fail and never raise;
// getCurrentUser raises read failures.
class UserDao
{
public:
    UserDao() = delete;

    // Replaces any row with the same id; create_time is reset with it.
    static bool saveUser(const User& user);
    // The row named by the settings key "user_id", if both exist.
    [[nodiscard]] static std::optional<User> getCurrentUser();
    static bool updateUser(const User& user);
    static bool clearAllUsers();
};

} // namespace bw

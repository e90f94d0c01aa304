#pragma once

#include <optional>

#include <QString>

#include "app/core/session/user.h"

namespace bw {

enum class AuthStatus { initial, unauthenticated, guest, authenticated };

// Who the current user is. Only initial and unauthenticated carry no user.
struct AuthState
{
    AuthStatus status = AuthStatus::initial;
    std::optional<User> user;
    // True only in the state a successful code sign-in sets.
    bool shouldTriggerSync = false;
    // True only in the unauthenticated state that follows the service's
    // refusal of the stored sign-in while it was in use.
    bool signInRefused = false;

    [[nodiscard]] static AuthState initial() { return {}; }
    [[nodiscard]] static AuthState unauthenticated() { return {AuthStatus::unauthenticated, std::nullopt, false}; }
    [[nodiscard]] static AuthState refused() { return {AuthStatus::unauthenticated, std::nullopt, false, true}; }
    [[nodiscard]] static AuthState guest(User user) { return {AuthStatus::guest, std::move(user), false}; }
    [[nodiscard]] static AuthState authenticated(User user, bool shouldTriggerSync = false)
    {
        return {AuthStatus::authenticated, std::move(user), shouldTriggerSync};
    }

    // Replaces the user; status and flag stay.
    [[nodiscard]] AuthState copyWith(User newUser) const
    {
        return {status, std::move(newUser), shouldTriggerSync, signInRefused};
    }

    [[nodiscard]] bool isAuthenticated() const { return status == AuthStatus::authenticated; }

    bool operator==(const AuthState&) const = default;
};

// What the sign-in screen gets back: message is none only on success.
struct SignInResult
{
    std::optional<QString> message;
    bool success = false;

    bool operator==(const SignInResult&) const = default;
};

} // namespace bw

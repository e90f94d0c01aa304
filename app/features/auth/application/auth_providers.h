#pragma once

#include <optional>

#include <QString>

#include "app/features/auth/application/auth_notifier.h"
#include "app/features/auth/data/auth_repository.h"
#include "app/core/session/user.h"
#include "platform/state/provider.h"

// CMake target: bw_auth_application.

namespace bw {

// The user of the sign-in state: the guest or the account, none before the
// stored-sign-in check has decided or after a failed sign-in. It publishes a
// new state only when the user record differs, so providers built with
// ref.watch(currentUserProvider) are rebuilt exactly when the user changes.
class CurrentUserNotifier final : public platform::StateNotifier<std::optional<User>>
{
    Q_OBJECT
public:
    explicit CurrentUserNotifier(AuthNotifier& auth, QObject* parent = nullptr);

    // The user's id, "" when there is none.
    [[nodiscard]] QString userId() const { return state() ? state()->id : QString(); }
};

extern const platform::Provider<AuthRepository> authRepositoryProvider;
extern const platform::Provider<AuthNotifier> authProvider;
extern const platform::Provider<CurrentUserNotifier> currentUserProvider;

} // namespace bw

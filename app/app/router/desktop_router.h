#pragma once

#include <optional>

#include <QString>

#include "app/features/auth/domain/auth_state.h"
#include "platform/router/navigator_key.h"
#include "platform/router/router.h"
#include "platform/state/provider.h"

namespace bw {

inline const QString desktopLoginPath = QStringLiteral("/login");

// The router of the desktop application, built once at the first read:
// "/splash" (start), "/login" and "/home", each fading in.
extern const platform::Provider<platform::Router> desktopRouterProvider;

// The handle to the router's navigator for code outside the view tree.
[[nodiscard]] platform::NavigatorKey& desktopNavigatorKey();

// "/splash" and "/login" are open to everyone; every other location needs a
// signed-in account and otherwise goes to "/login".
[[nodiscard]] std::optional<QString> desktopRedirect(const QString& location, AuthStatus status);

} // namespace bw

/*
 * Builds the desktop router from a table of page factories and a guard that the router asks about
 * each location. The guard answers with nothing to let a location stand, or with the path to go to
 * instead. The navigator key lives apart from the router, for the whole process, and leads to a
 * view only once one has been attached to it.
 */
#include "app/app/router/desktop_router.h"

#include <memory>

#include "app/features/auth/application/auth_providers.h"
#include "app/features/shell/presentation/desktop_home_page.h"
#include "app/features/shell/presentation/desktop_login_page.h"
#include "app/features/shell/presentation/desktop_splash.h"
#include "platform/state/provider_scope.h"

namespace bw {

namespace {
const QString splashPath = QStringLiteral("/splash");
const QString& loginPath = desktopLoginPath;
const QString homePath = QStringLiteral("/home");
} // namespace

std::optional<QString> desktopRedirect(const QString& location, AuthStatus status)
{
    // Letting the login path through also keeps the redirect from looping: "/home" while signed
    // out gives "/login", and "/login" then gives nothing.
    if (location == splashPath || location == loginPath || status == AuthStatus::authenticated)
        return std::nullopt;
    return loginPath;
}

platform::NavigatorKey& desktopNavigatorKey()
{
    static platform::NavigatorKey key;
    return key;
}

const platform::Provider<platform::Router> desktopRouterProvider(
    [](platform::Ref& ref) {
        std::vector<platform::RouteDefinition> routes{
            {splashPath, [] { return static_cast<QWidget*>(new DesktopSplash); }},
            {loginPath, [] { return static_cast<QWidget*>(new DesktopLoginPage); }},
            {homePath, [] { return static_cast<QWidget*>(new DesktopHomePage); }},
        };
        // Read at each navigation, never watched: a change of the sign-in
        // state by itself moves no page.
        platform::ProviderScope* scope = &ref.scope();
        auto redirect = [scope](const QString& location) -> std::optional<QString> {
            // The same test as in desktopRedirect, made first so that authProvider is not read for
            // the open pages.
            if (location == splashPath || location == loginPath)
                return std::nullopt;
            return desktopRedirect(location, scope->read(authProvider).state().status);
        };
        // The host names no initial route, so the application starts at the splash.
        return std::make_shared<platform::Router>(std::move(routes), platform::Router::normaliseInitial({}, splashPath),
                                                  std::move(redirect));
    },
    QStringLiteral("desktopRouter"));

} // namespace bw

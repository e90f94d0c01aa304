#include "app/features/shell/presentation/desktop_splash.h"

#include "app/features/auth/application/auth_providers.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/state/provider_scope.h"

namespace bw {

DesktopSplash::DesktopSplash(QWidget* parent)
    : QWidget(parent)
{
    // The router places the page only after building it: reach the scope and
    // the router from the event loop, once the page sits in the view.
    QMetaObject::invokeMethod(
        this,
        [this] {
            platform::ProviderScope::of(this).watch(authProvider, this, [this] { decide(); });
            decide();
        },
        Qt::QueuedConnection);
}

void DesktopSplash::decide()
{
    const AuthStatus status = platform::ProviderScope::of(this).read(authProvider).state().status;
    if (m_left || status == AuthStatus::initial)
        return;
    platform::Router* router = platform::RouterView::routerOf(this);
    if (!router)
        return;
    m_left = true;
    const QString target = status == AuthStatus::authenticated ? QStringLiteral("/home") : QStringLiteral("/login");
    // Not while the router is still delivering the change that woke us.
    QMetaObject::invokeMethod(router, [router, target] { router->go(target); }, Qt::QueuedConnection);
}

} // namespace bw

/*
 * Answers sign-in and host channel calls for shell tests and shows a router in a real window.
 * ScriptedAuth keeps the callback of a code or login request until the test answers it, while
 * RecordingChannels answers at once, from the test's handler or from small defaults.
 * installShellFakes puts both, with the sync fake, into a ProviderScope, and showRouterWindow
 * attaches such a scope to the window it opens.
 */
#include "tests/support/shell/shell_fakes.h"

#include "app/features/auth/application/auth_providers.h"
#include "app/features/sync/application/sync_providers.h"
#include "app/core/network/sync_check_service.h"
#include <QVBoxLayout>
#include <QWidget>

#include "platform/channels/host_channels.h"
#include "platform/router/router_view.h"
#include "platform/state/provider_scope.h"

namespace bw::test {

void ScriptedAuth::sendCode(const QString&, SignInDone done)
{
    // The number itself is personal data: tests check the call, not its text.
    calls << QStringLiteral("sendCode");
    // A second request before the answer replaces the waiting callback, which is then dropped
    // without a call.
    pendingSendCode = std::move(done);
}

void ScriptedAuth::loginByCode(const QString&, const QString&, SignInDone done)
{
    calls << QStringLiteral("loginByCode");
    pendingLogin = std::move(done);
}

void ScriptedAuth::logout(std::function<void()> done)
{
    calls << QStringLiteral("logout");
    // The guest state is set before done runs, so the callback already sees the user signed out.
    setState(AuthState::guest(testUser(QStringLiteral("guest-1"), QString())));
    if (done)
        done();
}

// Reports completion at once, leaving the state and the recorded calls as they were.
void ScriptedAuth::refreshUserInfo(std::function<void()> done)
{
    if (done)
        done();
}

void ScriptedAuth::answerSendCode(SignInResult r)
{
    // The slot is emptied before the call, so a callback may ask for another code and have its new
    // request kept. With nothing pending, an answer does nothing.
    if (auto done = std::exchange(pendingSendCode, {}))
        done(r);
}

void ScriptedAuth::answerLogin(SignInResult r)
{
    auto done = std::exchange(pendingLogin, {});
    // Success signs in as u1 whatever number and code were given, even with no login pending, and
    // does so before the callback runs. A failed result leaves the state alone.
    if (r.success)
        setState(AuthState::authenticated(testUser(QStringLiteral("u1"), QStringLiteral("alice"))));
    if (done)
        done(r);
}

platform::ChannelInvoker RecordingChannels::invoker()
{
    // Captures this, so the recorder has to outlive the invoker.
    return [this](const QString& channel, const QString& method, const QVariant& args) {
        calls << channel + u'.' + method;
        // A handler set by the test replaces all the defaults below, including the tracking of
        // isMaximised.
        if (answer)
            return answer(channel, method, args);
        if (method == u"isMaximized")
            return platform::ChannelReply::success(isMaximised);
        if (method == u"launch")
            return platform::ChannelReply::success(true);
        // The flag links the calls: after "maximize", "isMaximized" answers true until
        // "unmaximize". The channel name is not looked at.
        if (method == u"maximize")
            isMaximised = true;
        if (method == u"unmaximize")
            isMaximised = false;
        return platform::ChannelReply::success();
    };
}

User testUser(const QString& id, const QString& name)
{
    User u;
    u.id = id;
    u.username = name;
    return u;
}

void installShellFakes(platform::ProviderScope& scope, const std::shared_ptr<ScriptedAuth>& auth,
                       const std::shared_ptr<ScriptedSync>& sync, const std::shared_ptr<RecordingChannels>& channels)
{
    scope.overrideWithValue(authProvider, std::static_pointer_cast<AuthNotifier>(auth));
    scope.overrideWithValue(syncProvider, std::static_pointer_cast<SyncNotifier>(sync));
    // A connectivity answer the checker cannot read sends it to the fallback
    // lookup: answered here, so that no test asks the system resolver.
    scope.overrideWithValue(fallbackHostLookupProvider, std::make_shared<FallbackHostLookup>([channels] {
                                ++channels->hostLookups;
                                return std::vector<QString>{QStringLiteral("127.0.0.1")};
                            }));
    // The installed invoker keeps its recorder alive: a late connectivity
    // check may still call it after the caller dropped its own pointer.
    scope.overrideWithValue(
        platform::hostChannelsProvider,
        std::make_shared<platform::ChannelInvoker>(
            [channels, invoke = channels->invoker()](const QString& channel, const QString& method,
                                                     const QVariant& args) { return invoke(channel, method, args); }));
}

QWidget* showRouterWindow(platform::ProviderScope& scope, platform::Router& router, platform::RouterView** view)
{
    auto* window = new QWidget;
    scope.attachTo(window);
    auto* layout = new QVBoxLayout(window);
    // Without margins the router view fills the whole 1280 by 820 window.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* routerView = new platform::RouterView(router, window);
    layout->addWidget(routerView);
    window->resize(1280, 820);
    window->show();
    if (view)
        *view = routerView;
    return window;
}

} // namespace bw::test

#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QStringList>
#include <QVariant>

#include "app/features/auth/application/auth_notifier.h"
#include "app/features/sync/application/sync_notifier.h"
#include "platform/channels/channel_client.h"

class QWidget;
namespace bw::platform {
class Router;
class RouterView;
} // namespace bw::platform

namespace bw::platform {
class ProviderScope;
}

namespace bw::test {

// A sign-in state set by hand; sign-in calls answer what the test scripts.
class ScriptedAuth final : public AuthNotifier
{
public:
    explicit ScriptedAuth(AuthState initial = AuthState::initial())
        : AuthNotifier(std::move(initial))
    {
    }
    void set(AuthState s) { setState(std::move(s)); }

    void sendCode(const QString& phone, SignInDone done) override;
    void loginByCode(const QString& phone, const QString& code, SignInDone done) override;
    void logout(std::function<void()> done) override;
    void refreshUserInfo(std::function<void()> done) override;

    // Each call is recorded; a call whose answer is not yet given keeps its
    // callback here until answerSendCode / answerLogin.
    QStringList calls;
    SignInDone pendingSendCode;
    SignInDone pendingLogin;
    void answerSendCode(SignInResult r);
    void answerLogin(SignInResult r);
};

// A sync state set by hand; smartSync is counted.
class ScriptedSync final : public SyncNotifier
{
public:
    ScriptedSync()
        : SyncNotifier(nullptr, nullptr, nullptr)
    {
    }
    void set(SyncState s) { setState(std::move(s)); }
    void smartSync() override { ++syncRequests; }
    int syncRequests = 0;
};

// Plug-in channels that record "channel.method" and answer from a table of
// handlers (a missing handler answers success with no value).
struct RecordingChannels
{
    QStringList calls;
    std::function<platform::ChannelReply(const QString& channel, const QString& method, const QVariant& args)> answer;
    bool isMaximised = false;
    // Asks of the sync check's fallback host lookup, answered here with a
    // loopback address instead of the system resolver; from any thread.
    std::atomic<int> hostLookups = 0;

    [[nodiscard]] platform::ChannelInvoker invoker();
};

User testUser(const QString& id, const QString& name);

// A top-level window of the screens' size showing router's pages, attached to
// scope and shown; the caller owns it. Its router view is the window's child.
[[nodiscard]] QWidget* showRouterWindow(platform::ProviderScope& scope, platform::Router& router,
                                        platform::RouterView** view = nullptr);

// Installs the three fakes into scope (before its first read).
void installShellFakes(platform::ProviderScope& scope, const std::shared_ptr<ScriptedAuth>& auth,
                       const std::shared_ptr<ScriptedSync>& sync, const std::shared_ptr<RecordingChannels>& channels);

} // namespace bw::test

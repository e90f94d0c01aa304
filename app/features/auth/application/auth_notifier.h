#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QString>

#include "app/features/auth/application/before_sign_in_ends.h"
#include "app/features/auth/application/fsrs7_cache_clear.h"
#include "app/features/auth/domain/auth_state.h"
#include "platform/state/state_notifier.h"

namespace bw {

class AuthRepository;
class StorageService;

// Owns the sign-in state. Creating it starts the stored-sign-in check; the
// state stays initial until that has decided. Repository work runs on the
// worker pool, one step at a time, and the state changes on the UI thread.
// When the service refuses the stored sign-in of the account in use, the
// state becomes AuthState::refused() once beforeSignInEnds has stored what
// the screens held; the account's local rows stay.
class AuthNotifier : public platform::StateNotifier<AuthState>
{
    Q_OBJECT
public:
    using SignInDone = std::function<void(const SignInResult&)>;

    // cacheClear and beforeSignInEnds may be empty.
    AuthNotifier(std::shared_ptr<AuthRepository> repository, std::shared_ptr<StorageService> storage,
                 Fsrs7CacheClear cacheClear, BeforeSignInEnds beforeSignInEnds = {}, QObject* parent = nullptr);
    // A notifier that starts nothing and has no repository: for tests that set
    // the state themselves through a subclass.
    explicit AuthNotifier(AuthState initial, QObject* parent = nullptr);

    // Never fail towards the caller: every failure is a result with a message.
    virtual void sendCode(const QString& phone, SignInDone done);
    // On success the state is authenticated with the account before done runs.
    virtual void loginByCode(const QString& phone, const QString& code, SignInDone done);
    // Afterwards (when done runs) the state is guest with a new guest user.
    virtual void logout(std::function<void()> done = {});
    // Re-reads the current user's row into the state.
    virtual void refreshUserInfo(std::function<void()> done = {});

protected:
    using platform::StateNotifier<AuthState>::setState;

private:
    struct Decision;
    void checkStoredSignIn();
    void apply(const Decision& decision);
    void startBackgroundRefresh();
    // The service refused the stored sign-in somewhere: whether it is gone
    // (not replaced by a sign-in since) decides on a worker.
    void onSignInRefused();
    // Asks `gone` on the pool; when it answers true, an account in use ends
    // as refused. failureLine begins the console line of a failure.
    void endSignInIf(std::function<bool(AuthRepository&)> gone, const QString& failureLine);
    // After the hook that stores what the screens hold under the account.
    void endRefusedSignIn();
    void startBackgroundDefaultData(const QString& userId);

    std::shared_ptr<AuthRepository> m_repository;
    std::shared_ptr<StorageService> m_storage;
    Fsrs7CacheClear m_cacheClear;
    BeforeSignInEnds m_beforeSignInEnds;
    bool m_signInEnding = false; // the hook runs; a second refusal waits for it
    // Sign-in, sign-out and guest creation never overlap.
    std::shared_ptr<std::mutex> m_serial = std::make_shared<std::mutex>();
};

} // namespace bw

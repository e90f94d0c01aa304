/*
 * Wires up the sign-in layer. The repository is built over the shared HTTP client, the storage and
 * the credential store; AuthNotifier is built over that repository and the two hooks;
 * CurrentUserNotifier then republishes just the user out of AuthNotifier's state.
 */
#include "app/features/auth/application/auth_providers.h"

#include "app/features/auth/application/before_sign_in_ends.h"

#include "app/core/network/network_providers.h"
#include "app/core/seed/default_data_api.h"
#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/features/auth/data/auth_api_service.h"
#include "platform/state/provider_scope.h"

namespace bw {

// Starts from the user auth holds now, since the signal below reports later changes only.
CurrentUserNotifier::CurrentUserNotifier(AuthNotifier& auth, QObject* parent)
    : StateNotifier(auth.state().user, parent)
{
    // Qt drops the connection when either object is destroyed, so the captured reference is not
    // used after auth is gone.
    connect(&auth, &platform::StateNotifierBase::stateChanged, this, [this, &auth] { setState(auth.state().user); });
}

const platform::Provider<AuthRepository> authRepositoryProvider(
    [](platform::Ref& ref) -> std::shared_ptr<AuthRepository> {
        auto client = ref.readShared(httpClientProvider);
        const QString baseUrl = ref.read(baseUrlProvider);
        return std::make_shared<AuthRepositoryImpl>(
            std::make_shared<AuthApiService>(client), std::make_shared<DefaultDataApi>(client, baseUrl),
            ref.readShared(storageServiceProvider), ref.readShared(credentialStorageServiceProvider),
            ref.readShared(tokenRefresherProvider));
    },
    QStringLiteral("authRepository"));

const platform::Provider<AuthNotifier> authProvider(
    [](platform::Ref& ref) {
        auto repository = ref.watchShared(authRepositoryProvider);
        auto storage = ref.watchShared(storageServiceProvider);
        const Fsrs7CacheClear* clear = &ref.read(fsrs7CacheClearProvider);
        // Both hooks are passed by value, so the notifier keeps the ones it was built with; it
        // tests each before calling, so either may be empty.
        return std::make_shared<AuthNotifier>(std::move(repository), std::move(storage),
                                              clear ? *clear : Fsrs7CacheClear(), ref.read(beforeSignInEndsProvider));
    },
    QStringLiteral("auth"));

// A plain read is enough to follow sign-in changes, because they arrive through the signal
// connected in the constructor.
const platform::Provider<CurrentUserNotifier> currentUserProvider(
    [](platform::Ref& ref) { return std::make_shared<CurrentUserNotifier>(ref.read(authProvider)); },
    QStringLiteral("currentUser"));

} // namespace bw

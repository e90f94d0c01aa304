#include "app/features/sync/application/sync_providers.h"

#include "app/core/network/network_providers.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/core/network/sync_check_service.h"
#include "app/features/sync/application/sync_manager.h"
#include "app/features/sync/check/sync_strategy_service.h"
#include "platform/http/http_client.h"
#include "platform/state/provider_scope.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// Whether the state still has `userId` signed in with an account.
bool signedInAs(const AuthState& state, const QString& userId)
{
    return state.isAuthenticated() && state.user && state.user->id == userId;
}

// The sign-in that the sync services of one account share, also across
// rebuilds for a new record of it (its name re-read), so that a sign-out
// cancels every one a sync may still be running on.
struct SyncSignIn
{
    QString userId;
    platform::http::CancelToken token;
};

const platform::Provider<SyncSignIn> syncSignInProvider([](platform::Ref&) { return std::make_shared<SyncSignIn>(); },
                                                        u"syncSignIn"_s);

} // namespace

const platform::Provider<SyncService> syncServiceProvider(
    [](platform::Ref& ref) {
        std::shared_ptr<platform::http::HttpClient> client = ref.watchShared(httpClientProvider);
        // One per user. A sync still running when its account signs out (or
        // the service refuses its sign-in) is stopped with its retries: a
        // sign-in that follows must not carry it.
        const QString userId = ref.watch(currentUserProvider).userId();
        SyncSignIn& signIn = ref.read(syncSignInProvider);
        if (signIn.userId != userId || signIn.token.isCancelled())
            signIn = SyncSignIn{userId, {}};
        ref.onDispose(
            [token = signIn.token, userId, auth = std::weak_ptr<AuthNotifier>(ref.readShared(authProvider))]() mutable {
                const std::shared_ptr<AuthNotifier> now = auth.lock();
                if (!now || !signedInAs(now->state(), userId))
                    token.cancel(u"signed out"_s);
            });
        // The service refers to the client; the deleter keeps the client alive as long.
        return std::shared_ptr<SyncService>(new SyncService(*client, {}, {}, signIn.token),
                                            [client](SyncService* s) { delete s; });
    },
    u"syncServiceProvider"_s);

const platform::Provider<ChangeCollector> changeCollectorProvider(
    [](platform::Ref& ref) { return std::make_shared<ChangeCollector>(ref.watch(currentUserProvider).userId()); },
    u"changeCollectorProvider"_s);

const platform::Provider<SyncQueue> syncQueueProvider(
    [](platform::Ref& ref) {
        ref.watch(storageServiceProvider);
        return std::make_shared<SyncQueue>();
    },
    u"syncQueueProvider"_s);

const platform::Provider<SyncManager> syncManagerProvider(
    [](platform::Ref& ref) -> std::shared_ptr<SyncManager> {
        auto service = ref.watchShared(syncServiceProvider);
        ref.watch(syncQueueProvider);
        const StorageService settings = ref.watch(storageServiceProvider);
        const ChangeCollector collector = ref.watch(changeCollectorProvider);
        const QString userId = ref.watch(currentUserProvider).userId();
        // Read, not watched: the user changes whenever the status does, and a
        // rebuild on every other sign-in state change would reset a running sync.
        const bool account = ref.read(authProvider).state().isAuthenticated();
        if (userId.isEmpty() || !account)
            return nullptr;
        return std::make_shared<SyncManager>(std::move(service), settings, collector, userId);
    },
    u"syncManagerProvider"_s);

const platform::Provider<SyncNotifier> syncProvider(
    [](platform::Ref& ref) {
        auto manager = ref.watchShared(syncManagerProvider);
        ref.watch(syncQueueProvider);
        auto strategy = ref.watchShared(syncStrategyServiceProvider);
        ref.watch(currentUserProvider);
        auto notifier = std::make_shared<SyncNotifier>(std::move(manager), std::move(strategy),
                                                       ref.readShared(syncCheckServiceProvider));
        // Downloads write the notes tables behind the notes holders' backs.
        // An open note follows the download of its own rows.
        notifier->setOnDownloadApplied(
            [version = ref.readShared(notesDataVersionProvider),
             downloaded = ref.readShared(downloadedNotesProvider)](const DownloadChanges& changes) {
                if (!changes.notes.isEmpty())
                    publishDownloadedNotes(*downloaded, changes.notes);
                bumpNotesDataVersion(*version);
            });
        return notifier;
    },
    u"syncProvider"_s);

} // namespace bw

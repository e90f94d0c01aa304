/*
 * Builds the note repository from the bottom up. One HTTP client and one base address feed two API
 * services, each service goes into a server object together with the sync gate, and the repository
 * receives both servers. The client and the address are watched, so a change of either builds the
 * whole chain again, while the sync check is only read.
 */
#include "app/features/notes/application/note_repository_provider.h"

#include <QUuid>

#include "app/core/network/network_providers.h"
#include "app/features/notes/data/folder_api_service.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_api_service.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/data/note_repository_impl.h"
#include "app/core/network/sync_check_service.h"
#include "platform/state/provider_scope.h"

namespace bw {

const platform::Provider<NoteRepository> noteRepositoryProvider(
    [](platform::Ref& ref) -> std::shared_ptr<NoteRepository> {
        auto client = ref.watchShared(httpClientProvider);
        const QString baseUrl = ref.watch(baseUrlProvider);
        // Asked on the worker that makes the call: the check blocks on the credential store.
        SyncGate canSync = [check = ref.readShared(syncCheckServiceProvider)] { return check->canSync(); };
        auto folderApi = std::make_shared<FolderApiService>(client, baseUrl);
        auto cardApi = std::make_shared<NoteCardApiService>(client, baseUrl);
        auto folders = std::make_shared<FolderServer>(folderApi, canSync);
        // The function handed over yields a new random UUID at each call, as 36 characters with
        // hyphens.
        auto cards = std::make_shared<NoteCardServer>(
            cardApi, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, canSync);
        return std::make_shared<NoteRepositoryImpl>(folders, cards);
    },
    QStringLiteral("noteRepositoryProvider"));

} // namespace bw

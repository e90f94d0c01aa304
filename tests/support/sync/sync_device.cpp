/*
 * Builds a signed-in installation against the fake service and switches the process from one such
 * device to another. The constructor opens a session, stores its tokens, overrides the scope's
 * providers and only then reads the HTTP client, which the sync service, the note and folder
 * servers and the review repository share. activate() points the process-wide database at the
 * device's folder, and s_current records whose folder that is. Worker tasks are waited for before
 * a switch, so that a late write does not land in another device's database.
 */
#include "tests/support/sync/sync_device.h"

#include <QDateTime>
#include <QDir>
#include <QThreadPool>

#include "app/core/database/database_service.h"
#include "app/core/network/network_providers.h"
#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/notes/data/folder_api_service.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_api_service.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/review/data/plan_api_service.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/review/data/task_api_service.h"
#include "app/features/sync/application/sync_manager.h"
#include "app/features/sync/data/sync_service.h"
#include "platform/core/paths.h"
#include "platform/http/http_client.h"
#include "platform/state/worker_pool.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/fake_service/fake_service.h"

namespace bw::test {

using namespace Qt::StringLiterals;

namespace {
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// A memory-backed folder where there is one: each commit's flush to disk
// would otherwise cost most of a run's time.
QString temporaryTemplate()
{
    // QTemporaryDir replaces the XXXXXX with characters that make the name unique, so each device
    // gets its own folder.
    const QDir shm(u"/dev/shm"_s);
    return shm.exists() ? shm.filePath(u"bw-sync-XXXXXX"_s) : QDir::temp().filePath(u"bw-sync-XXXXXX"_s);
}
} // namespace

SyncDevice::SyncDevice(FakeService& fake, std::string name, const std::string& userId, qint64 clockOffsetMs,
                       DirectWrites directWrites)
    : m_name(std::move(name))
    , m_userId(qs(userId))
    , m_dir(temporaryTemplate())
{
    std::string access;
    std::string refresh;
    // The tokens are copied out because the session is a reference into state that is reached
    // inside withState.
    fake.withState([&](FakeServiceState& s) {
        FakeSession& session = s.openSession(userId);
        access = session.accessToken;
        refresh = session.refreshToken;
    });
    m_store = std::make_shared<MemoryCredentialStore>();
    m_store->write(accessTokenKey, qs(access));
    m_store->write(refreshTokenKey, qs(refresh));
    const QString base = qs(fake.baseUrl());
    m_scope.overrideWithValue(credentialStoreProvider, std::static_pointer_cast<platform::CredentialStore>(m_store));
    m_scope.overrideWithValue(baseUrlProvider, std::make_shared<QString>(base));
    auto settings = std::make_shared<HttpClientSettings>();
    settings->timeouts = {std::chrono::seconds(20), std::chrono::seconds(20), std::chrono::seconds(20)};
    // A handler that does nothing keeps the client's errors out of the test output.
    settings->log.error = [](const QString&, const QString&) {};
    m_scope.overrideWithValue(httpClientSettingsProvider, settings);
    // Read as a shared pointer: the sync service below is given only *m_client, so its deleter
    // holds a copy that keeps the client alive until the service is deleted.
    m_client = m_scope.readShared(httpClientProvider);
    // Retries without the real 2 s and 4 s waits.
    m_service = std::shared_ptr<SyncService>(new SyncService(*m_client, {}, [](std::chrono::milliseconds) {}),
                                             [client = m_client](SyncService* s) { delete s; });
    // The manager and its change collector get the same clock; an offset of 60000 puts both one
    // minute ahead of the system.
    const SyncManager::Clock clock = [clockOffsetMs] { return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs; };
    m_manager = std::make_unique<SyncManager>(m_service, StorageService{}, ChangeCollector(m_userId, clock), m_userId,
                                              clock);

    // Fixed for the device's life: the folder, card and review paths share this one answer.
    const bool online = directWrites == DirectWrites::on;
    const SyncGate gate = [online] { return online; };
    m_folders = std::make_unique<FolderServer>(std::make_shared<FolderApiService>(m_client, base), gate);
    // A device named A numbers its cards A-c1, A-c2 and so on. The lambda captures this, which
    // holds because a device cannot be copied.
    m_cards = std::make_unique<NoteCardServer>(
        std::make_shared<NoteCardApiService>(m_client, base),
        [this] { return qs(m_name) + u"-c"_s + QString::number(++m_cardCounter); }, gate);
    // Only canSync is set, so the review repository does not receive the clock offset.
    ReviewRepositoryOptions options;
    options.canSync = gate;
    m_review = std::make_unique<ReviewRepositoryImpl>(std::make_shared<TaskApiService>(m_client, base),
                                                      std::make_shared<PlanApiService>(m_client, base), options);
}

SyncDevice::~SyncDevice()
{
    // A device that is not current leaves the open database alone, as it belongs to another. The
    // reset runs before m_dir is destroyed and removes the folder.
    if (s_current == this) {
        platform::workerPool().waitForDone();
        DatabaseService::resetForTesting();
        platform::setDocumentsDirOverride({});
        // Left set, the pointer could match a later device built at the same address, and its
        // activate() would return without switching.
        s_current = nullptr;
    }
}

void SyncDevice::settle()
{
    // Waits for the whole process's pool, not for one device's tasks.
    platform::workerPool().waitForDone();
}

void SyncDevice::activate()
{
    // A repeated call keeps the open database and the cached weights.
    if (s_current == this)
        return;
    platform::workerPool().waitForDone();
    // The old database is let go before the folder changes.
    DatabaseService::resetForTesting();
    platform::setDocumentsDirOverride(m_dir.path());
    // The weight cache is per process, and both devices use one account id.
    Fsrs7ParamResolver::instance().invalidateAll();
    s_current = this;
}

} // namespace bw::test

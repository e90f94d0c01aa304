/*
 * Holds the rows under one parent as a loading, data or failure state. build and refresh both end
 * in load, and each takes a new ticket from m_generation; a result may touch the state only while
 * its ticket is still the newest, but the caller's callbacks run regardless. Batch actions do not
 * edit the rows: their success raises the notes data version, which leads back into build. The
 * breadcrumb lookup only reads the repository and leaves the state alone.
 */
#include "app/features/notes/application/folder_list_notifier.h"

#include <QPointer>
#include <QSet>

#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_state_messages.h"
#include "app/features/notes/application/notes_user.h"
#include "app/features/notes/domain/note_repository.h"
#include "app/utils/logging/app_logger.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"
#include "platform/state/worker_pool.h"

namespace bw {

using namespace Qt::StringLiterals;

QList<BreadcrumbEntry> storedBreadcrumb(NoteRepository& repository, const QString& userId, const QString& folderId)
{
    QList<BreadcrumbEntry> path;
    QSet<QString> visited; // moves and downloaded rows can leave a parent cycle
    std::optional<QString> id = folderId;
    // The walk goes upward and each step is prepended, so c under b under a gives a, b, c. If a
    // and b name each other as parent, starting at b gives a, b and stops when b comes up again.
    while (id && !id->isEmpty() && !visited.contains(*id)) {
        visited.insert(*id);
        const std::optional<Folder> item = repository.folderById(userId, *id);
        if (!item)
            break;
        path.prepend({item->id.value_or(*id), item->folderName});
        id = item->parentId;
    }
    return path;
}

// m_actions copies the members and not the parameters, which have been moved from by then. Members
// are initialised in the order of their declaration, so it must stay declared after the three it
// reads.
FolderListNotifier::FolderListNotifier(std::shared_ptr<NoteRepository> repository, QString userId,
                                       std::optional<QString> parentId, std::shared_ptr<NotesDataVersion> version,
                                       std::chrono::milliseconds loadTimeout, QObject* parent)
    : StateNotifier(FolderListState::loading(), parent)
    , m_repository(std::move(repository))
    , m_userId(std::move(userId))
    , m_parentId(std::move(parentId))
    , m_version(std::move(version))
    , m_actions(m_repository, m_userId, m_version)
{
    // The timer has to be set up before build, which starts it.
    m_loadTimeout.setSingleShot(true);
    m_loadTimeout.setInterval(loadTimeout);
    m_loadTimeout.callOnTimeout(this, &FolderListNotifier::onLoadTimeout);
    connect(m_version.get(), &platform::StateNotifierBase::stateChanged, this, &FolderListNotifier::build);
    build();
}

FolderListNotifier::~FolderListNotifier()
{
    // Called here and not left to the base class: once this class's part is destroyed, a virtual
    // call no longer reaches the release override below.
    releaseRecords();
}

void FolderListNotifier::release(FolderListState&& old)
{
    // A large folder's rows are many frees: a reload or a closed folder in
    // the tree would wait for them on the UI thread.
    constexpr qsizetype freedInBackgroundFrom = 1000;
    // A list of 999 rows stays in old for the caller to free; from 1000 rows on it is moved out.
    if (old.value && old.value->size() >= freedInBackgroundFrom)
        platform::releaseInBackground(std::move(*old.value));
}

void FolderListNotifier::build()
{
    const auto ticket = ++m_generation;
    // A reload keeps the rows on screen until the new ones are there.
    FolderListState loading = FolderListState::loading();
    loading.value = state().value;
    setState(std::move(loading));
    // Starting a running timer restarts it, so each reload gets the full time.
    m_loadTimeout.start();
    load(ticket, {}, [](const AppException&) {}); // the error is the state
}

void FolderListNotifier::refresh(OnDone onDone, OnFailure onFailure)
{
    const auto ticket = ++m_generation;
    // A timer left over from build would otherwise fire during this load, put an empty list in
    // place and make the ticket stale.
    m_loadTimeout.stop();
    setState(FolderListState::loading());
    load(ticket, std::move(onDone), std::move(onFailure));
}

void FolderListNotifier::load(std::uint64_t ticket, OnDone onDone, OnFailure onFailure)
{
    // The application owns the delivery and can outlive this list, so the callbacks go through a
    // QPointer that turns null instead of dangling.
    QPointer<FolderListNotifier> self(this);
    platform::runThen(
        listResultOwner(),
        [repository = m_repository, userId = m_userId, parentId = m_parentId.value_or(QString())] {
            return repository->childrenWithPlanTask(userId, parentId);
        },
        [self, ticket, onDone](QList<FolderPlanTaskVo> rows) {
            // If load 1 is under way when a version change starts load 2, the rows of load 1 fail
            // this test. The timer is left running too, because by then it belongs to load 2.
            if (self && ticket == self->m_generation) {
                self->m_loadTimeout.stop();
                self->setState(FolderListState::data(std::move(rows)));
            }
            if (onDone)
                onDone();
        },
        [self, ticket, onFailure](const AppException& e) {
            if (self && ticket == self->m_generation) {
                self->m_loadTimeout.stop();
                self->setState(FolderListState::failure(e.message()));
            }
            deliverFailure(onFailure, e);
        });
}

void FolderListNotifier::onLoadTimeout()
{
    ++m_generation; // the late result is dropped
    AppLogger::e(notes_state_messages::folderListTimeout + m_parentId.value_or(u"null"_s) + u" userId="_s + m_userId);
    // A time-out shows an empty list and not a failure, and it also replaces rows that build had
    // kept. The next version change or refresh loads again.
    setState(FolderListState::data({}));
}

void FolderListNotifier::deleteItems(const QStringList& ids, OnValue<FolderBatchResult> onResult, OnFailure onFailure)
{
    m_actions.deleteItems(ids, std::move(onResult), std::move(onFailure));
}

void FolderListNotifier::moveItems(const QStringList& ids, const std::optional<QString>& targetId,
                                   OnValue<FolderBatchResult> onResult, OnFailure onFailure)
{
    m_actions.moveItems(ids, targetId, std::move(onResult), std::move(onFailure));
}

void FolderListNotifier::getMoveTargets(const QStringList& ids, OnValue<QList<Folder>> onResult, OnFailure onFailure)
{
    m_actions.getMoveTargets(ids, std::move(onResult), std::move(onFailure));
}

void FolderListNotifier::renameFolder(const QString& id, const QString& newName, OnDone onDone, OnFailure onFailure)
{
    m_actions.renameFolder(id, newName, std::move(onDone), std::move(onFailure));
}

void FolderListNotifier::resolveBreadcrumbPath(const QString& folderId, OnValue<QList<BreadcrumbEntry>> onResult,
                                               OnFailure onFailure)
{
    // Nothing here captures this, so neither a QPointer nor a ticket is needed.
    platform::runThen(
        listResultOwner(),
        [repository = m_repository, userId = m_userId, folderId] {
            return storedBreadcrumb(*repository, userId, folderId);
        },
        [onResult](QList<BreadcrumbEntry> path) {
            if (onResult)
                onResult(std::move(path));
        },
        [onFailure](const AppException& e) { deliverFailure(onFailure, e); });
}

const platform::ProviderFamily<FolderListNotifier, std::optional<QString>> folderListProvider(
    [](platform::Ref& ref, const std::optional<QString>& parentId) {
        // The notifier shares ownership of the repository and the version, so neither can go away
        // before it. No time-out is passed, so the default of 5000 ms applies.
        return std::make_shared<FolderListNotifier>(ref.readShared(noteRepositoryProvider), watchCurrentUserId(ref),
                                                    parentId, ref.readShared(notesDataVersionProvider));
    },
    QStringLiteral("folderListProvider"), platform::Disposal::autoDispose);

} // namespace bw

/*
 * Keeps a flat list of the user's folders and stores single folders and notes. A stored change
 * does not touch that list; it raises the notes data version, and the list follows only when
 * loadFolders is called again. The jobs have the notifier itself as owner and their callbacks use
 * it directly. An update passes through folderStored, which lets the current theme refresh first
 * if the item is the theme's folder, and raises the version afterwards.
 */
#include "app/features/notes/application/folder_notifier.h"

#include <QPointer>

#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_state_messages.h"
#include "app/features/notes/application/notes_user.h"
#include "app/features/notes/application/recent_theme_notifier.h"
#include "app/features/notes/domain/note_repository.h"
#include "app/utils/logging/app_logger.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"

namespace bw {

namespace {

// A child's ancestors are its parent's followed by the parent; the level stays
// as the caller gave it.
Folder withAncestors(NoteRepository& repository, const QString& userId, const Folder& folder)
{
    if (!folder.parentId || folder.parentId->isEmpty())
        return folder;
    const std::optional<Folder> parent = repository.folderById(userId, *folder.parentId);
    // An item whose parent is not stored is still saved, with the ancestors the caller gave it.
    if (!parent || !parent->id)
        return folder;
    // A parent "b" with ancestors {"a"} gives {"a", "b"}. The search for move targets relies on
    // these lists to tell which folders lie below a selected one.
    QStringList ancestors = parent->ancestors.value_or(QStringList{});
    ancestors << *parent->id;
    return folder.copyWith({.ancestors = ancestors});
}

} // namespace

FolderNotifier::FolderNotifier(std::shared_ptr<NoteRepository> repository, QString userId,
                               std::shared_ptr<NotesDataVersion> version, CurrentTheme currentTheme, QObject* parent)
    : StateNotifier(QList<Folder>{}, parent)
    , m_repository(std::move(repository))
    , m_userId(std::move(userId))
    , m_version(std::move(version))
    , m_currentTheme(std::move(currentTheme))
{
}

void FolderNotifier::loadFolders(OnDone onDone)
{
    platform::runThen(
        this, [repository = m_repository, userId = m_userId] { return repository->allFolders(userId); },
        [this, onDone](QList<Folder> folders) {
            setState(std::move(folders));
            if (onDone)
                onDone();
        },
        [this, onDone](const AppException& e) {
            AppLogger::e(notes_state_messages::loadFoldersFailed + e.message());
            // The folders of an earlier load go as well, so after an error the state is empty and
            // not outdated.
            setState({});
            if (onDone)
                onDone();
        });
}

void FolderNotifier::addFolder(const Folder& folder, OnDone onDone, OnFailure onFailure)
{
    platform::runThen(
        this,
        [repository = m_repository, userId = m_userId, folder] {
            // The parent is looked up inside the job, which keeps that read off the caller's
            // thread and next to the write that depends on it.
            repository->saveFolder(userId, withAncestors(*repository, userId, folder));
        },
        [this, onDone] {
            bumpNotesDataVersion(*m_version);
            if (onDone)
                onDone();
        },
        [onFailure](const AppException& e) { deliverFailure(onFailure, e); });
}

void FolderNotifier::updateFolder(const Folder& folder, OnDone onDone, OnFailure onFailure)
{
    // Unlike in addFolder, the ancestors are stored as given. An item without an id is passed on
    // as an empty id, which folderStored never takes for the theme.
    platform::runThen(
        this, [repository = m_repository, userId = m_userId, folder] { repository->saveFolder(userId, folder); },
        [this, id = folder.id.value_or(QString()), onDone, onFailure] { folderStored(id, onDone, onFailure); },
        [onFailure](const AppException& e) { deliverFailure(onFailure, e); });
}

void FolderNotifier::folderStored(const QString& id, OnDone onDone, OnFailure onFailure)
{
    RecentThemeNotifier* theme = m_currentTheme ? m_currentTheme() : nullptr;
    // The value is tested twice: first whether the theme's state holds one at all, then whether
    // that value names a theme.
    const bool isTheme = theme != nullptr && !id.isEmpty() && theme->state().value && *theme->state().value
        && (*theme->state().value)->id == id;
    if (!isTheme) {
        bumpNotesDataVersion(*m_version);
        if (onDone)
            onDone();
        return;
    }
    // The item is stored either way, so the lists reload even when the theme could not.
    QPointer<FolderNotifier> self(this);
    // The version is raised only after the refresh has ended, so lists that reload on it do not
    // run ahead of the theme. These callbacks are held by the theme, hence the QPointer to this
    // notifier.
    theme->refresh(
        [self, onDone] {
            if (!self)
                return;
            bumpNotesDataVersion(*self->m_version);
            if (onDone)
                onDone();
        },
        [self, onFailure](const AppException& e) {
            if (self)
                bumpNotesDataVersion(*self->m_version);
            deliverFailure(onFailure, e);
        });
}

const platform::Provider<FolderNotifier> folderProvider(
    [](platform::Ref& ref) {
        QPointer<platform::ProviderScope> scope(&ref.scope());
        // The lookup runs at each call and not once here, so it finds the theme holder of that
        // moment. Without a scope or a holder it gives null, and folderStored treats the item as
        // an ordinary one.
        auto currentTheme = [scope]() -> RecentThemeNotifier* {
            if (!scope || !scope->contains(recentThemeProvider))
                return nullptr;
            return &scope->read(recentThemeProvider);
        };
        return std::make_shared<FolderNotifier>(ref.readShared(noteRepositoryProvider), watchCurrentUserId(ref),
                                                ref.readShared(notesDataVersionProvider), currentTheme);
    },
    QStringLiteral("folderProvider"));

} // namespace bw

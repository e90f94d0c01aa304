/*
 * Cleans up the ids a caller picked, runs the repository work as a runThen job and hands the
 * outcome back through callbacks. The jobs capture copies of the shared repository pointer, the
 * user id and the arguments, never the FolderActions object, so it may be destroyed while one is
 * under way. Work that changed something raises the notes data version before the caller's
 * callback runs; work that changed nothing leaves the counter alone.
 */
#include "app/features/notes/application/folder_actions.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>

#include "app/features/notes/application/notes_state_messages.h"
#include "app/features/notes/domain/note_repository.h"
#include "platform/state/run_then.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// Non-empty ids without repeats, in their first order.
QStringList selection(const QStringList& ids)
{
    QStringList out;
    // moveTargets compares the number of ids with the number of folders found, so a repeated id
    // could make a complete selection look incomplete. For example, {"a", "", "b", "a"} becomes
    // {"a", "b"}.
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            out << id;
        }
    }
    return out;
}

FolderBatchResult refusal(const QString& message)
{
    FolderBatchResult r;
    r.message = message;
    return r;
}

// Folders the selection may move into: not selected, and not below a selected folder.
QList<Folder> moveTargets(NoteRepository& repository, const QString& userId, const QStringList& ids)
{
    const QList<Folder> selected = repository.foldersByIds(userId, ids);
    if (selected.size() != ids.size())
        return {}; // an item of the selection no longer exists
    // Nothing that is selected may be a target, but only a selected folder can have items below
    // it, hence two sets.
    QSet<QString> selectedIds;
    QSet<QString> selectedFolderIds;
    for (const Folder& f : selected) {
        if (!f.id)
            continue;
        selectedIds.insert(*f.id);
        if (f.type == ContentType::folder)
            selectedFolderIds.insert(*f.id);
    }
    QList<Folder> targets;
    for (const Folder& f : repository.allFolders(userId)) {
        if (!f.id || selectedIds.contains(*f.id))
            continue;
        // With folder "a" selected, a folder whose ancestors are {"r", "a"} is left out, since
        // moving "a" into it would close a parent cycle. An item without stored ancestors counts
        // as not being below anything.
        const QStringList ancestors = f.ancestors.value_or(QStringList{});
        const bool below = std::any_of(ancestors.begin(), ancestors.end(),
                                       [&](const QString& a) { return selectedFolderIds.contains(a); });
        if (!below)
            targets << f;
    }
    return targets;
}

void finishBatch(NotesDataVersion& version, const FolderBatchResult& result, const OnValue<FolderBatchResult>& onResult)
{
    // A partial success counts: if two of five items went through, the stored rows differ from
    // those on screen.
    if (result.totalSuccess > 0)
        bumpNotesDataVersion(version);
    if (onResult)
        onResult(result);
}

} // namespace

QObject* listResultOwner()
{
    return QCoreApplication::instance();
}

// The version must not be null, because the result callbacks dereference it unchecked.
FolderActions::FolderActions(std::shared_ptr<NoteRepository> repository, QString userId,
                             std::shared_ptr<NotesDataVersion> version)
    : m_repository(std::move(repository))
    , m_userId(std::move(userId))
    , m_version(std::move(version))
{
}

void FolderActions::deleteItems(const QStringList& ids, OnValue<FolderBatchResult> onResult, OnFailure onFailure) const
{
    const QStringList picked = selection(ids);
    // An empty selection is a result with a message, not a failure: onResult runs before this call
    // returns and no job is started.
    if (picked.isEmpty()) {
        if (onResult)
            onResult(refusal(notes_state_messages::selectItemsToDelete));
        return;
    }
    platform::runThen(
        listResultOwner(),
        [repository = m_repository, userId = m_userId, picked] {
            return repository->batchDeleteFolders(userId, picked);
        },
        [version = m_version, onResult](FolderBatchResult result) { finishBatch(*version, result, onResult); },
        [onFailure](const AppException& e) { deliverFailure(onFailure, e); });
}

void FolderActions::moveItems(const QStringList& ids, const std::optional<QString>& targetId,
                              OnValue<FolderBatchResult> onResult, OnFailure onFailure) const
{
    const QStringList picked = selection(ids);
    if (picked.isEmpty()) {
        if (onResult)
            onResult(refusal(notes_state_messages::selectItemsToMove));
        return;
    }
    // The target is passed on as given; getMoveTargets is what works out which folders qualify.
    platform::runThen(
        listResultOwner(),
        [repository = m_repository, userId = m_userId, picked, targetId] {
            return repository->batchMoveFolders(userId, picked, targetId);
        },
        [version = m_version, onResult](FolderBatchResult result) { finishBatch(*version, result, onResult); },
        [onFailure](const AppException& e) { deliverFailure(onFailure, e); });
}

void FolderActions::getMoveTargets(const QStringList& ids, OnValue<QList<Folder>> onResult, OnFailure onFailure) const
{
    const QStringList picked = selection(ids);
    if (picked.isEmpty()) {
        if (onResult)
            onResult({});
        return;
    }
    platform::runThen(
        listResultOwner(),
        [repository = m_repository, userId = m_userId, picked] { return moveTargets(*repository, userId, picked); },
        [onResult](QList<Folder> targets) {
            if (onResult)
                onResult(std::move(targets));
        },
        [onFailure](const AppException& e) { deliverFailure(onFailure, e); });
}

void FolderActions::renameFolder(const QString& id, const QString& newName, OnDone onDone, OnFailure onFailure) const
{
    platform::runThen(
        listResultOwner(),
        [repository = m_repository, userId = m_userId, id, newName] {
            const std::optional<Folder> item = repository->folderById(userId, id);
            if (!item)
                return false;
            // The copy starts from the row read in this same job, so the fields not named here
            // keep their stored values. A row at version 4 is saved as version 5.
            repository->saveFolder(userId,
                                   item->copyWith({.folderName = newName,
                                                   .version = item->version + 1,
                                                   .updateTime = QDateTime::currentMSecsSinceEpoch()}));
            return true;
        },
        [version = m_version, onDone](bool renamed) {
            // onDone runs even when the item was missing, so it tells the caller that the work has
            // ended, not that a name has changed.
            if (renamed)
                bumpNotesDataVersion(*version);
            if (onDone)
                onDone();
        },
        [onFailure](const AppException& e) { deliverFailure(onFailure, e); });
}

} // namespace bw

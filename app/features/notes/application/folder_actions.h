#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/features/notes/application/notes_callbacks.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/folder_batch_result.h"

class QObject;

namespace bw {

class NoteRepository;

// A folder list is auto-disposed soon after a read nobody watches, often
// before its work is back: the callers' callbacks must still run, so results
// are delivered through the application, and a list's own state only while it lives.
[[nodiscard]] QObject* listResultOwner();

// The batch actions on the rows of one parent, as the folder tree and the
// note list run them; a success raises the notes data version. The results
// reach the callers whether or not the list that asked still lives.
class FolderActions
{
public:
    FolderActions(std::shared_ptr<NoteRepository> repository, QString userId,
                  std::shared_ptr<NotesDataVersion> version);

    void deleteItems(const QStringList& ids, OnValue<FolderBatchResult> onResult, OnFailure onFailure = {}) const;
    // targetId none: the top of the tree.
    void moveItems(const QStringList& ids, const std::optional<QString>& targetId, OnValue<FolderBatchResult> onResult,
                   OnFailure onFailure = {}) const;
    void getMoveTargets(const QStringList& ids, OnValue<QList<Folder>> onResult, OnFailure onFailure = {}) const;
    // A missing item changes nothing.
    void renameFolder(const QString& id, const QString& newName, OnDone onDone = {}, OnFailure onFailure = {}) const;

private:
    std::shared_ptr<NoteRepository> m_repository;
    QString m_userId;
    std::shared_ptr<NotesDataVersion> m_version;
};

} // namespace bw

/*
 * Declares the repository that joins the folder server and the card server behind the
 * NoteRepository interface. A caller works with the interface alone, and each call ends in one of
 * the two shared servers, or in both for saveNoteEdits. The class keeps no state besides the two
 * pointers, so whatever is stored or sent is the servers' concern.
 */
#pragma once

#include <memory>

#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/domain/note_repository.h"

namespace bw {

// Forwards every operation to the folder or card server, unchanged.
class NoteRepositoryImpl final : public NoteRepository
{
public:
    NoteRepositoryImpl(std::shared_ptr<FolderServer> folders, std::shared_ptr<NoteCardServer> cards);

    QList<Folder> allFolders(const QString& userId) override;
    QList<Folder> topLevelFolders(const QString& userId) override;
    std::optional<Folder> folderById(const QString& userId, const QString& id) override;
    QList<Folder> foldersByIds(const QString& userId, const QStringList& ids) override;
    QList<FolderPlanTaskVo> childrenWithPlanTask(const QString& userId, const QString& parentId) override;
    QList<FolderChildKey> childKeys(const QString& userId, const QString& parentId) override;
    // The implementation ignores parentId and looks the rows up by user and ids.
    QList<FolderPlanTaskVo> childrenByIds(const QString& userId, const QString& parentId,
                                          const QStringList& ids) override;
    std::optional<FolderHead> firstChildKeys(const QString& userId, const QString& parentId, bool byReviewTime,
                                             qsizetype count, qint64 startOfToday) override;
    void saveFolder(const QString& userId, const Folder& folder) override;
    FolderBatchResult batchDeleteFolders(const QString& userId, const QStringList& ids) override;
    FolderBatchResult batchMoveFolders(const QString& userId, const QStringList& ids,
                                       const std::optional<QString>& targetId) override;
    QList<NoteCard> cardsByFolderId(const QString& userId, const QString& noteId) override;
    // Here send has no default, unlike in NoteCardServer, so a call through this type has to say
    // whether it waits for the service.
    void saveNewCards(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                      qint64 operationTime, bool isAiGenerated, CardSend send) override;
    // Stores cards and title in one transaction; calling updateNoteCards and then a title save
    // would give two.
    void saveNoteEdits(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                       const QList<NoteCard>& storedCards, const QString& title, qint64 operationTime,
                       CardSend send) override;
    void updateNoteCards(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                         const QList<NoteCard>& storedCards, qint64 operationTime, CardSend send) override;

private:
    // Ownership is shared, so the servers live at least as long as this repository.
    std::shared_ptr<FolderServer> m_folders;
    std::shared_ptr<NoteCardServer> m_cards;
};

} // namespace bw

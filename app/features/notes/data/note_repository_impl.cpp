/*
 * Splits the repository's work between two servers: folder and title calls go to the folder
 * server, card calls to the card server. Results and exceptions pass back to the caller as the
 * servers gave them, since nothing is caught, cached or converted here. saveNoteEdits is the one
 * method that joins both servers: it hands the title write to the card update as a callback, so
 * that the card server decides when it runs.
 */
#include "app/features/notes/data/note_repository_impl.h"

namespace bw {

// Both pointers must be non-null: the methods dereference them without a check.
NoteRepositoryImpl::NoteRepositoryImpl(std::shared_ptr<FolderServer> folders, std::shared_ptr<NoteCardServer> cards)
    : m_folders(std::move(folders))
    , m_cards(std::move(cards))
{
}

QList<Folder> NoteRepositoryImpl::allFolders(const QString& userId)
{
    return m_folders->getAllFolders(userId);
}

QList<Folder> NoteRepositoryImpl::topLevelFolders(const QString& userId)
{
    return m_folders->getTopLevelFolders(userId);
}

std::optional<Folder> NoteRepositoryImpl::folderById(const QString& userId, const QString& id)
{
    return m_folders->getFolderById(userId, id);
}

QList<Folder> NoteRepositoryImpl::foldersByIds(const QString& userId, const QStringList& ids)
{
    return m_folders->getFoldersByIds(userId, ids);
}

QList<FolderPlanTaskVo> NoteRepositoryImpl::childrenWithPlanTask(const QString& userId, const QString& parentId)
{
    return m_folders->getChildrenWithPlanTask(userId, parentId);
}

QList<FolderChildKey> NoteRepositoryImpl::childKeys(const QString& userId, const QString& parentId)
{
    return m_folders->getChildKeys(userId, parentId);
}

std::optional<FolderHead> NoteRepositoryImpl::firstChildKeys(const QString& userId, const QString& parentId,
                                                             bool byReviewTime, qsizetype count, qint64 startOfToday)
{
    return m_folders->getFirstChildKeys(userId, parentId, byReviewTime, count, startOfToday);
}

// The parent id is left unnamed because the lookup needs only the user and the row ids. Nothing at
// this level checks that the ids are children of that parent.
QList<FolderPlanTaskVo> NoteRepositoryImpl::childrenByIds(const QString& userId, const QString&, const QStringList& ids)
{
    return m_folders->getChildrenByIds(userId, ids);
}

void NoteRepositoryImpl::saveFolder(const QString& userId, const Folder& folder)
{
    m_folders->saveFolder(userId, folder);
}

FolderBatchResult NoteRepositoryImpl::batchDeleteFolders(const QString& userId, const QStringList& ids)
{
    return m_folders->batchDeleteFolders(userId, ids);
}

FolderBatchResult NoteRepositoryImpl::batchMoveFolders(const QString& userId, const QStringList& ids,
                                                       const std::optional<QString>& targetId)
{
    return m_folders->batchMoveFolders(userId, ids, targetId);
}

QList<NoteCard> NoteRepositoryImpl::cardsByFolderId(const QString& userId, const QString& noteId)
{
    return m_cards->getCardsByFolderId(userId, noteId);
}

void NoteRepositoryImpl::saveNewCards(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                                      qint64 operationTime, bool isAiGenerated, CardSend send)
{
    m_cards->saveNewCards(userId, noteId, cards, operationTime, isAiGenerated, send);
}

// No callback is passed, so only the cards are written. An edit that also changes the title goes
// through saveNoteEdits instead.
void NoteRepositoryImpl::updateNoteCards(const QString& userId, const QString& noteId,
                                         const std::vector<CardInput>& cards, const QList<NoteCard>& storedCards,
                                         qint64 operationTime, CardSend send)
{
    m_cards->updateNoteCards(userId, noteId, cards, storedCards, operationTime, send);
}

// The lambda captures by reference, which holds because the card server runs it inside its
// transaction, before updateNoteCards returns. It must not be kept for later, as userId, noteId
// and title belong to this call. The same operationTime goes to both writes, so the cards and the
// title of one save carry one time.
void NoteRepositoryImpl::saveNoteEdits(const QString& userId, const QString& noteId,
                                       const std::vector<CardInput>& cards, const QList<NoteCard>& storedCards,
                                       const QString& title, qint64 operationTime, CardSend send)
{
    // Killed between the two, the title would stay a save behind the cards.
    m_cards->updateNoteCards(userId, noteId, cards, storedCards, operationTime, send,
                             [&] { m_folders->saveNoteTitle(userId, noteId, title, operationTime); });
}

} // namespace bw

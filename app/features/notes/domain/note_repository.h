#pragma once

#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/folder_batch_result.h"
#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "app/features/notes/domain/note_card.h"
#include "platform/json/json.h"

namespace bw {

// A card as the editors hand it over: "id" (edits only; a stored id, null, or a
// "temp_"/"edit_" id), "cardType", "title", "answer", "extra"; any may be missing.
using CardInput = platform::Json;

// Whether a card write waits for its service call. A way out of the editor
// must not wait for the network: its rows and journal are stored, and the
// call goes in the background (the journal keeps what it does not deliver).
enum class CardSend {
    awaited,
    background,
};

// The one entry point of the notes data. User ids are "" when no user is known.
// Calls block on the database (and card writes on the service): call them from
// a worker, never from the UI thread.
class NoteRepository
{
public:
    virtual ~NoteRepository() = default;

    [[nodiscard]] virtual QList<Folder> allFolders(const QString& userId) = 0;
    [[nodiscard]] virtual QList<Folder> topLevelFolders(const QString& userId) = 0;
    [[nodiscard]] virtual std::optional<Folder> folderById(const QString& userId, const QString& id) = 0;
    [[nodiscard]] virtual QList<Folder> foldersByIds(const QString& userId, const QStringList& ids) = 0;
    // parentId "" lists the top of the tree.
    [[nodiscard]] virtual QList<FolderPlanTaskVo> childrenWithPlanTask(const QString& userId,
                                                                       const QString& parentId) = 0;
    // The same rows with only what orders and counts them, in the same order,
    // and the full rows of some of them (those still live, in any order): a
    // large folder is read a page at a time. Stores without a faster road
    // take both from childrenWithPlanTask.
    [[nodiscard]] virtual QList<FolderChildKey> childKeys(const QString& userId, const QString& parentId);
    [[nodiscard]] virtual QList<FolderPlanTaskVo> childrenByIds(const QString& userId, const QString& parentId,
                                                                const QStringList& ids);
    // The first count keys of the shown order of a folder of more rows, with
    // its row count and its notes due on the day from startOfToday; none
    // when that cannot be told faster than the whole order (so by default).
    [[nodiscard]] virtual std::optional<FolderHead> firstChildKeys(const QString& userId, const QString& parentId,
                                                                   bool byReviewTime, qsizetype count,
                                                                   qint64 startOfToday);
    virtual void saveFolder(const QString& userId, const Folder& folder) = 0;
    virtual FolderBatchResult batchDeleteFolders(const QString& userId, const QStringList& ids) = 0;
    // targetId none: the top of the tree.
    virtual FolderBatchResult batchMoveFolders(const QString& userId, const QStringList& ids,
                                               const std::optional<QString>& targetId) = 0;

    [[nodiscard]] virtual QList<NoteCard> cardsByFolderId(const QString& userId, const QString& noteId) = 0;
    // operationTime in epoch milliseconds.
    virtual void saveNewCards(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                              qint64 operationTime, bool isAiGenerated, CardSend send) = 0;
    virtual void updateNoteCards(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                                 const QList<NoteCard>& storedCards, qint64 operationTime, CardSend send) = 0;
    // An editor's save of a stored note: its cards as updateNoteCards takes
    // them and its name (title), both onto the rows as stored now, so that
    // what a download brought (a move, versions, added cards) stays. The
    // product stores the two in one transaction.
    virtual void saveNoteEdits(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                               const QList<NoteCard>& storedCards, const QString& title, qint64 operationTime,
                               CardSend send)
    {
        updateNoteCards(userId, noteId, cards, storedCards, operationTime, send);
        if (const std::optional<Folder> row = folderById(userId, noteId))
            saveFolder(userId, row->copyWith({.folderName = title, .updateTime = operationTime}));
    }
};

} // namespace bw

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/folder_batch_result.h"
#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "platform/json/json.h"

namespace bw {

class FolderApiService;

// Whether a direct service write may be tried now.
using SyncGate = std::function<bool()>;

// The write path and read facade of folders and notes: each mutation is written
// locally and journalled in one transaction, then sent to the service on the
// worker pool when the gate allows; a failed call leaves the journal rows for
// the synchronisation engine. Callers never wait for the service.
class FolderServer
{
public:
    explicit FolderServer(std::shared_ptr<FolderApiService> api, SyncGate canSync = {});

    void saveFolder(const QString& userId, const Folder& folder);
    // A note's name onto its row as stored now; nothing for a note without
    // a row, NoteDeletedException for one a download deleted.
    void saveNoteTitle(const QString& userId, const QString& noteId, const QString& title, qint64 operationTime);
    FolderBatchResult batchDeleteFolders(const QString& userId, const QStringList& ids);
    FolderBatchResult batchMoveFolders(const QString& userId, const QStringList& ids,
                                       const std::optional<QString>& targetId);

    [[nodiscard]] std::optional<Folder> getFolderById(const QString& userId, const QString& id) const;
    [[nodiscard]] QList<Folder> getAllFolders(const QString& userId) const;
    [[nodiscard]] QList<Folder> getTopLevelFolders(const QString& userId) const;
    [[nodiscard]] QList<Folder> getFoldersByIds(const QString& userId, const QStringList& ids) const;
    [[nodiscard]] QList<FolderPlanTaskVo> getChildrenWithPlanTask(const QString& userId, const QString& parentId) const;
    [[nodiscard]] QList<FolderChildKey> getChildKeys(const QString& userId, const QString& parentId) const;
    [[nodiscard]] std::optional<FolderHead> getFirstChildKeys(const QString& userId, const QString& parentId,
                                                              bool byReviewTime, qsizetype count,
                                                              qint64 startOfToday) const;
    [[nodiscard]] QList<FolderPlanTaskVo> getChildrenByIds(const QString& userId, const QStringList& ids) const;

private:
    std::shared_ptr<FolderApiService> m_api;
    SyncGate m_canSync;
};

} // namespace bw

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "app/features/notes/application/folder_actions.h"
#include "app/features/notes/application/notes_callbacks.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/folder_batch_result.h"
#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "platform/state/async_value.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

class NoteRepository;

struct BreadcrumbEntry
{
    QString id;
    QString name;
    bool operator==(const BreadcrumbEntry&) const = default;
};

using FolderListState = platform::AsyncValue<QList<FolderPlanTaskVo>>;

// The rows under one parent (none: the top of the tree) with the batch actions
// of the folder tree and the note list. Reloads whenever the notes data
// version moves; a newer load always wins over an older one.
// The stored path down to a folder, top first, read on the calling thread;
// it ends early where a parent is not stored, and is empty without the folder.
[[nodiscard]] QList<BreadcrumbEntry> storedBreadcrumb(NoteRepository& repository, const QString& userId,
                                                      const QString& folderId);

class FolderListNotifier final : public platform::StateNotifier<FolderListState>
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultLoadTimeout{5000};

    // Starts the first load at once.
    FolderListNotifier(std::shared_ptr<NoteRepository> repository, QString userId, std::optional<QString> parentId,
                       std::shared_ptr<NotesDataVersion> version,
                       std::chrono::milliseconds loadTimeout = defaultLoadTimeout, QObject* parent = nullptr);
    ~FolderListNotifier() override;

    [[nodiscard]] const std::optional<QString>& parentId() const { return m_parentId; }

    // Reloads without a time-out; the error reaches the caller.
    void refresh(OnDone onDone = {}, OnFailure onFailure = {});
    void deleteItems(const QStringList& ids, OnValue<FolderBatchResult> onResult, OnFailure onFailure = {});
    // targetId none: the top of the tree.
    void moveItems(const QStringList& ids, const std::optional<QString>& targetId, OnValue<FolderBatchResult> onResult,
                   OnFailure onFailure = {});
    void getMoveTargets(const QStringList& ids, OnValue<QList<Folder>> onResult, OnFailure onFailure = {});
    // A missing item changes nothing.
    void renameFolder(const QString& id, const QString& newName, OnDone onDone = {}, OnFailure onFailure = {});
    // From the top of the tree down to the given item.
    void resolveBreadcrumbPath(const QString& folderId, OnValue<QList<BreadcrumbEntry>> onResult,
                               OnFailure onFailure = {});

protected:
    void release(FolderListState&& old) override;

private:
    void build();
    void load(std::uint64_t ticket, OnDone onDone, OnFailure onFailure);
    void onLoadTimeout();

    std::shared_ptr<NoteRepository> m_repository;
    QString m_userId;
    std::optional<QString> m_parentId;
    std::shared_ptr<NotesDataVersion> m_version;
    FolderActions m_actions;
    QTimer m_loadTimeout;
    std::uint64_t m_generation = 0;
};

// One instance per parent id, disposed when no screen watches it.
extern const platform::ProviderFamily<FolderListNotifier, std::optional<QString>> folderListProvider;

} // namespace bw

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include "app/features/ai/data/ai_chat_client.h"
#include "app/features/ai/data/ai_note_importer.h"
#include "app/features/ai/domain/ai_model_config.h"
#include "app/features/ai/domain/ai_state.h"
#include "platform/core/app_exception.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw::platform {
class ProviderScope;
}

namespace bw {

class NoteRepository;

// One picked file of a batch run.
struct AiBatchFile
{
    QString filePath;
    QString fileName;
    QString inputType; // "image" or "file"
};

// What a run tells its caller, on the UI thread.
struct AiRunCallbacks
{
    // The task exists: the caller may follow it from now on.
    std::function<void(const QString& taskId)> onRegistered = {};
    std::function<void(const QString& taskId)> onFinished = {};
    // A missing configuration or user, a failed container, a failed text run.
    std::function<void(const AppException& error)> onFailure = {};
};

// What the notifier reads and starts around a run, each read on the UI thread
// at the moment it is needed.
struct AiNotifierAccess
{
    std::function<std::optional<AiModelConfig>()> config;
    std::function<QString()> currentUserId; // "" without a user
    std::function<std::shared_ptr<NoteRepository>()> notes;
    // The review-task step of this run's import; runs on a worker.
    std::function<AiNoteImporter::CreateReviewTask()> reviewTaskCreator;
    // After the container was stored or removed: the folder lists that show it reload.
    std::function<void(const std::optional<QString>& parentFolderId)> containerChanged;
    // After each import: the notes data version moves and a synchronisation starts.
    std::function<void()> afterImport;
    std::function<QDateTime()> now; // local time
    AiChatTimeouts timeouts = {};
};

// Runs the generations the dialog submits: a container folder per run, the
// generator on the worker pool, and every generated item imported as a note
// at once. A run that ends with nothing imported takes its container away.
// Tasks live for the process; every change is published here.
class AiNotifier final : public platform::StateNotifier<AiState>
{
    Q_OBJECT
public:
    explicit AiNotifier(AiNotifierAccess access, QObject* parent = nullptr);

    // inputType "text" only. noteTypeCounts in the order the calls are to be made.
    void submitAnalyze(const QString& source, const QString& text, const QString& inputType,
                       const std::optional<QString>& parentFolderId, int level,
                       const std::optional<NoteTypeCounts>& noteTypeCounts, AiRunCallbacks callbacks = {});
    // A failed file is skipped and logged; the run fails only when all did,
    // and even then onFinished is called (the task says so).
    void submitAnalyzeWithFileBatch(const QList<AiBatchFile>& files, const QString& source,
                                    const std::optional<QString>& parentFolderId, int level,
                                    const std::optional<NoteTypeCounts>& noteTypeCounts, AiRunCallbacks callbacks = {});

    // The focus task's item count: the items were imported while they were made.
    [[nodiscard]] int batchImport() const;
    void setFocusTask(const QString& id);
    void setPendingNoteType(const QString& type);
    void markTaskViewed(const QString& id);
    // Stops a running task: its model request ends, no further note is
    // written, and the task ends in error as cancelled (onFinished, no
    // failure). What was imported before stays.
    void cancelTask(const QString& id);
    // Shows the same task again; starts nothing.
    [[nodiscard]] QString retryTask(const QString& id) const { return id; }

    [[nodiscard]] bool isViewed(const QString& id) const { return m_viewedIds.count(id) != 0; }

private:
    struct Run;
    struct Batch;

    [[nodiscard]] std::shared_ptr<Run> prepare(const QString& source, const QString& inputType,
                                               const std::optional<NoteTypeCounts>& counts,
                                               const AiRunCallbacks& callbacks);
    void createContainer(const std::shared_ptr<Run>& run, const std::optional<QString>& parentFolderId, int level,
                         std::function<void()> onCreated);
    void registerTask(const std::shared_ptr<Run>& run, const QString& idPrefix, const QString& message);
    void updateTask(const QString& id, const AiTaskState::Changes& changes);
    void runText(const std::shared_ptr<Run>& run, const QString& text);
    void endCancelled(const std::shared_ptr<Run>& run);
    void removeContainerIfEmpty(const std::shared_ptr<Run>& run);
    void runBatchFile(const std::shared_ptr<Batch>& batch, int index);
    void finishBatch(const std::shared_ptr<Batch>& batch);

    AiNotifierAccess m_access;
    std::set<QString> m_viewedIds;
    QHash<QString, platform::http::CancelToken> m_running; // by task id
};

// What aiProvider hands its notifier: the holders of this scope.
[[nodiscard]] AiNotifierAccess aiNotifierAccess(platform::ProviderScope& scope);

extern const platform::Provider<AiNotifier> aiProvider;

} // namespace bw

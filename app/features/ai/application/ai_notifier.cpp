/*
 * Runs AI generations as tasks: a submission is checked, gets a container folder and a task, and
 * then has its notes generated and imported. Each blocking part goes through platform::runThen,
 * whose first function does the work and whose other two take up the result or the error and are
 * the ones to touch the state and m_running. A text run is one such step; a batch chains one step
 * per file. A cancel only sets the run's token, and the run's next completion ends the task. The
 * functions in AiNotifierAccess tie the notifier to the rest of the application.
 */
#include "app/features/ai/application/ai_notifier.h"

#include <atomic>

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "app/core/journal/sync_trigger.h"
#include "app/core/storage/storage_service.h"
#include "app/features/ai/application/ai_settings_notifier.h"
#include "app/features/ai/data/ai_direct_generator.h"
#include "app/features/ai/data/document_text.h"
#include "app/features/ai/domain/ai_chat_exception.h"
#include "app/features/ai/domain/ai_import_rules.h"
#include "app/features/ai/domain/ai_messages.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/folder_notifier.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/domain/note_repository.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/utils/logging/app_logger.h"
#include "app/utils/uuid/uuid_util.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

const QString viewedTaskIdsKey = u"ai_viewed_task_ids"_s;
const QString textInput = u"text"_s;
const QString imageInput = u"image"_s;

// The result's message, saying how many items were too long to keep.
QString withTooLong(const QString& message, int tooLong)
{
    return tooLong > 0 ? message + ai_messages::tooLongLeftOut.arg(tooLong) : message;
}

// Read whole and sent as Base64, so held to the same bound as documents.
QByteArray readImage(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    // Both values go into one arg call, so a file name that itself contains %2 is not taken for a
    // place marker.
    if (!file.open(QIODevice::ReadOnly))
        throw AiInputException(ai_messages::fileUnreadable.arg(name, file.errorString()));
    // Checked before reading, so an oversized image is never loaded into memory.
    if (file.size() > DocumentText::maxFileBytes)
        throw AiInputException(ai_messages::fileTooLarge.arg(name));
    return file.readAll();
}

} // namespace

// What one run carries from step to step. The worker and completion functions share ownership of
// it, so it lives until the last of them is gone. The steps follow one another: createContainer
// fills in the target and registerTask the id before the import starts, so no lock is needed.
struct AiNotifier::Run
{
    QString id;
    QString source;
    QString inputType;
    // Copied at submission, so a later setPendingNoteType does not alter a run already under way.
    QString pendingNoteType;
    // Must hold at least one entry: createContainer takes the folder's note type from the first.
    NoteTypeCounts counts;
    AiImportTarget target;
    QString containerName;
    std::shared_ptr<AiDirectGenerator> generator;
    std::shared_ptr<NoteRepository> notes;
    std::shared_ptr<AiNoteImporter> importer;
    AiRunCallbacks callbacks;
    std::optional<QString> parentFolderId; // of the stored container
    platform::http::CancelToken cancel;

    [[nodiscard]] bool cancelled() const { return cancel.isCancelled(); }
    // Captures the token rather than the Run, so whoever holds the function does not keep the
    // whole run alive.
    [[nodiscard]] std::function<bool()> stopped() const
    {
        return [cancel = cancel] { return cancel.isCancelled(); };
    }
};

// The results a batch gathers over its files. Only the completion functions change them, one file
// at a time; the worker gets the Run and its own copy of the file, never the Batch.
struct AiNotifier::Batch
{
    std::shared_ptr<Run> run;
    QList<AiBatchFile> files;
    QList<GeneratedItem> items;
    int tooLong = 0;
    QList<AiFailedFile> failed;
    qsizetype inputFaults = 0; // of failed: the files' own, not the model's or the network's
};

AiNotifier::AiNotifier(AiNotifierAccess access, QObject* parent)
    : StateNotifier(AiState{}, parent)
    , m_access(std::move(access))
{
    // The marks arrive later and are added to the set, so one made before the load ends is kept.
    platform::runThen(
        this, [] { return StorageService().get(viewedTaskIdsKey); },
        [this](platform::Json value) {
            // An absent key reads as null and ends here, leaving the set as it is.
            if (!value.is_array())
                return;
            for (const platform::Json& id : value)
                m_viewedIds.insert(platform::textOf(id));
        },
        [](const AppException&) {
            // Nothing reads the set but markTaskViewed; an unreadable row only loses old marks.
        });
}

// Checks what a run needs and gathers it, before any folder or task exists. On a missing
// configuration or user it calls onFailure and returns null, and the caller has nothing to undo.
std::shared_ptr<AiNotifier::Run> AiNotifier::prepare(const QString& source, const QString& inputType,
                                                     const std::optional<NoteTypeCounts>& counts,
                                                     const AiRunCallbacks& callbacks)
{
    auto fail = [&callbacks](const AppException& e) {
        if (callbacks.onFailure)
            callbacks.onFailure(e);
    };
    const std::optional<AiModelConfig> config = m_access.config ? m_access.config() : std::nullopt;
    if (!config || !config->isComplete()) {
        fail(AiConfigMissingException());
        return nullptr;
    }
    const QString userId = m_access.currentUserId ? m_access.currentUserId() : QString();
    if (userId.isEmpty()) {
        fail(AppException(ai_messages::noCurrentUser));
        return nullptr;
    }
    auto run = std::make_shared<Run>();
    run->source = source;
    run->inputType = inputType;
    run->pendingNoteType = state().pendingNoteType;
    run->counts = AiImportRules::normalizeCounts(counts, state().pendingNoteType);
    run->target.userId = userId;
    // The generator gets the run's own token, which is how cancelTask reaches a model request in
    // progress.
    run->generator = std::make_shared<AiDirectGenerator>(*config, m_access.timeouts, run->cancel);
    run->notes = m_access.notes();
    // The review-task creator is fetched here, while the function it returns is called later by
    // the import on a worker.
    run->importer = std::make_shared<AiNoteImporter>(
        run->notes, m_access.reviewTaskCreator ? m_access.reviewTaskCreator() : AiNoteImporter::CreateReviewTask{},
        [] { return QDateTime::currentMSecsSinceEpoch(); });
    run->callbacks = callbacks;
    return run;
}

// Stores the folder that will hold the run's notes and calls onCreated only once it is stored. If
// storing fails, only onFailure is called: no task has been registered yet, so none is left
// waiting.
void AiNotifier::createContainer(const std::shared_ptr<Run>& run, const std::optional<QString>& parentFolderId,
                                 int level, std::function<void()> onCreated)
{
    Folder container;
    container.id = UuidUtil::generateUuid();
    // An empty id counts as no parent.
    if (parentFolderId && !parentFolderId->isEmpty())
        container.parentId = *parentFolderId;
    container.folderName = AiImportRules::containerName(m_access.now ? m_access.now() : QDateTime::currentDateTime());
    // The level passed in is that of the place the container goes into: 2 gives a container of
    // level 3.
    container.level = level + 1;
    container.type = ContentType::folder;
    container.noteType = noteTypeFromWire(run->counts.front().first);
    container.noteAmount = 0;
    container.childFolderAmount = 0;
    container.version = 1;

    platform::runThen(
        this,
        [notes = run->notes, userId = run->target.userId, container]() mutable {
            QStringList ancestors;
            // The path is the parent's own path plus the parent: for a parent p with ancestors a,
            // b it is a, b, p. A parent that is not found, or has no stored ancestors, gives just
            // p.
            if (container.parentId) {
                const std::optional<Folder> parent = notes->folderById(userId, *container.parentId);
                ancestors = (parent && parent->ancestors ? *parent->ancestors : QStringList())
                    + QStringList{*container.parentId};
            }
            container.ancestors = ancestors;
            notes->saveFolder(userId, container);
            return container;
        },
        [this, run, onCreated = std::move(onCreated)](Folder stored) {
            // The target must be complete before onCreated, since registering the task and
            // importing the notes both read it.
            run->target.containerId = *stored.id;
            run->target.containerAncestors = stored.ancestors.value_or(QStringList());
            run->target.containerLevel = stored.level;
            run->containerName = stored.folderName;
            run->parentFolderId = stored.parentId;
            if (m_access.containerChanged)
                m_access.containerChanged(stored.parentId);
            onCreated();
        },
        [run](const AppException& e) {
            if (run->callbacks.onFailure)
                run->callbacks.onFailure(e);
        });
}

// Publishes the task under a new id. The container must be stored by now, because its id and name
// become the task's folder and title.
void AiNotifier::registerTask(const std::shared_ptr<Run>& run, const QString& idPrefix, const QString& message)
{
    run->id = idPrefix + UuidUtil::generateUuid();
    AiTaskState task;
    task.id = run->id;
    task.folderId = run->target.containerId;
    task.title = run->containerName;
    task.source = run->source;
    task.inputType = run->inputType;
    task.noteType = run->pendingNoteType;
    task.message = message;
    setState(state().copyWith({.tasks = state().withTask(task)}));
    // Both the state and the token are in place before onRegistered, so a caller that looks the
    // task up or cancels it from that callback finds it.
    m_running.insert(run->id, run->cancel);
    if (run->callbacks.onRegistered)
        run->callbacks.onRegistered(run->id);
}

// Only signals the cancel. The task keeps its status until the work in progress returns and its
// completion calls endCancelled. An unknown or finished id is ignored.
void AiNotifier::cancelTask(const QString& id)
{
    const auto it = m_running.constFind(id);
    // constFind gives a const token, so a copy is cancelled; this relies on copies sharing one
    // cancel state.
    if (it != m_running.constEnd())
        platform::http::CancelToken(*it).cancel(ai_messages::cancelled);
}

// The common end of a cancelled run, text or batch. It reports through onFinished, not onFailure,
// because the user asked for it.
void AiNotifier::endCancelled(const std::shared_ptr<Run>& run)
{
    updateTask(run->id,
               {.status = AiStatus::error,
                .progress = 0,
                .message = ai_messages::cancelled,
                .generatedItems = QList<GeneratedItem>{},
                .errorMessage = ai_messages::cancelled,
                .errorIsConfig = false});
    removeContainerIfEmpty(run);
    m_running.remove(run->id);
    if (run->callbacks.onFinished)
        run->callbacks.onFinished(run->id);
}

// Takes back a container nothing was imported into. The callers do not wait for it, and if it
// fails the empty folder stays and a warning is logged.
void AiNotifier::removeContainerIfEmpty(const std::shared_ptr<Run>& run)
{
    platform::runThen(
        this,
        [notes = run->notes, userId = run->target.userId, id = run->target.containerId] {
            // Asked of the database: a failed import may have written some notes.
            if (!notes->childrenWithPlanTask(userId, id).isEmpty())
                return false;
            notes->batchDeleteFolders(userId, {id});
            return true;
        },
        [this, parentId = run->parentFolderId](bool removed) {
            // A container that was kept changes no folder list, so no reload is asked for.
            if (removed && m_access.containerChanged)
                m_access.containerChanged(parentId);
        },
        [](const AppException& e) { AppLogger::w(ai_messages::containerKept + e.message()); });
}

void AiNotifier::updateTask(const QString& id, const AiTaskState::Changes& changes)
{
    // An unknown id changes nothing and publishes nothing.
    const AiTaskState* current = state().task(id);
    if (!current)
        return;
    setState(state().copyWith({.tasks = state().withTask(current->copyWith(changes))}));
}

void AiNotifier::submitAnalyze(const QString& source, const QString& text, const QString& inputType,
                               const std::optional<QString>& parentFolderId, int level,
                               const std::optional<NoteTypeCounts>& noteTypeCounts, AiRunCallbacks callbacks)
{
    // Once this returns null, onFailure has already been called.
    std::shared_ptr<Run> run = prepare(source, inputType, noteTypeCounts, callbacks);
    if (!run)
        return;
    createContainer(run, parentFolderId, level, [this, run, text] {
        registerTask(run, u"local_"_s, ai_messages::calling);
        runText(run, text);
    });
}

void AiNotifier::runText(const std::shared_ptr<Run>& run, const QString& text)
{
    // Set once the first note is being written, so a failed import still
    // makes the lists show what it left behind.
    auto importing = std::make_shared<std::atomic<bool>>(false);
    platform::runThen(
        this,
        [run, text, importing] {
            // Thrown inside the work, so a wrong input type ends like any failed run: the task
            // shows the error, the container is removed and onFailure is called.
            if (run->inputType != textInput)
                throw AppException(ai_messages::unsupportedInputType + run->inputType);
            AiGeneration generation = run->generator->generateFromText(text, run->counts);
            // Set after the model has answered: if the generation itself fails, no note can have
            // been written and the lists need no refresh.
            importing->store(true);
            (void)run->importer->importItems(run->target, generation.items, run->stopped());
            return generation;
        },
        [this, run](AiGeneration generation) {
            // Comes before the cancel check, because notes written before a cancel stay and must
            // still show up and be synchronised.
            if (m_access.afterImport)
                m_access.afterImport();
            // The token decides, not the way the work ended: a cancel may come so late that the
            // work still returns normally.
            if (run->cancelled()) {
                endCancelled(run);
                return;
            }
            updateTask(run->id,
                       {.status = AiStatus::success,
                        .progress = 100,
                        .message = withTooLong(ai_messages::generated.arg(generation.items.size()), generation.tooLong),
                        .generatedItems = generation.items,
                        .tooLong = generation.tooLong});
            // From here on cancelTask no longer finds the run, so a late cancel cannot touch a
            // finished task.
            m_running.remove(run->id);
            if (run->callbacks.onFinished)
                run->callbacks.onFinished(run->id);
        },
        [this, run, importing](const AppException& e) {
            if (importing->load() && m_access.afterImport)
                m_access.afterImport();
            // A cancel can surface as an exception too. Without this check it would be shown as a
            // failed generation and reported through onFailure.
            if (run->cancelled()) {
                endCancelled(run);
                return;
            }
            // A failed model call has its own prefix and can point the user to the settings. The
            // task's message carries the prefix, while errorMessage holds the bare reason.
            if (const auto* chat = dynamic_cast<const AiChatException*>(&e)) {
                updateTask(run->id,
                           {.status = AiStatus::error,
                            .progress = 0,
                            .message = ai_messages::aiCallFailedPrefix + chat->message(),
                            .generatedItems = QList<GeneratedItem>{},
                            .errorMessage = chat->message(),
                            .errorIsConfig = chat->pointsToSettings()});
            } else {
                updateTask(run->id,
                           {.status = AiStatus::error,
                            .progress = 0,
                            .message = ai_messages::generationFailedPrefix + e.message(),
                            .generatedItems = QList<GeneratedItem>{},
                            .errorMessage = e.message()});
            }
            // Also right after an import that failed halfway: the folder goes only if it holds no
            // note.
            removeContainerIfEmpty(run);
            m_running.remove(run->id);
            // A failed text run ends with onFailure alone; a batch in which every file failed ends
            // with onFinished instead.
            if (run->callbacks.onFailure)
                run->callbacks.onFailure(e);
        });
}

void AiNotifier::submitAnalyzeWithFileBatch(const QList<AiBatchFile>& files, const QString& source,
                                            const std::optional<QString>& parentFolderId, int level,
                                            const std::optional<NoteTypeCounts>& noteTypeCounts,
                                            AiRunCallbacks callbacks)
{
    // Refused first, since the first file is read below for the task's input type.
    if (files.isEmpty()) {
        if (callbacks.onFailure)
            callbacks.onFailure(AppException(ai_messages::noFiles));
        return;
    }
    std::shared_ptr<Run> run = prepare(source, files.front().inputType, noteTypeCounts, callbacks);
    if (!run)
        return;
    auto batch = std::make_shared<Batch>();
    batch->run = run;
    batch->files = files;
    createContainer(run, parentFolderId, level, [this, batch] {
        registerTask(batch->run, u"local_batch_"_s, ai_messages::preparing.arg(batch->files.size()));
        runBatchFile(batch, 0);
    });
}

// Handles one file and calls itself for the next from either completion, so files run strictly one
// after another in the given order. It ends in finishBatch, after the last file or at the first
// step that sees the cancel.
void AiNotifier::runBatchFile(const std::shared_ptr<Batch>& batch, int index)
{
    const qsizetype n = batch->files.size();
    if (index >= n || batch->run->cancelled()) {
        finishBatch(batch);
        return;
    }
    const AiBatchFile file = batch->files.at(index);
    // Progress counts the files already done: three files show 0, 33 and 66, and 100 is set only
    // by finishBatch. The file name is filled in last, so a %1 within it is not replaced.
    updateTask(batch->run->id,
               {.inputType = file.inputType,
                .progress = static_cast<int>(index * 100 / n),
                .message = ai_messages::processing.arg(index + 1).arg(n).arg(file.fileName)});
    auto importing = std::make_shared<std::atomic<bool>>(false);
    platform::runThen(
        this,
        [run = batch->run, file, importing] {
            AiGeneration generation;
            // Every input type other than image is read as a document and sent as text.
            if (file.inputType == imageInput) {
                generation = run->generator->generateFromImage(readImage(file.filePath),
                                                               AiChatClient::mimeTypeOf(file.filePath), run->counts);
            } else {
                generation = run->generator->generateFromText(
                    AiDirectGenerator::extractTextFromFile(file.filePath, run->stopped()), run->counts);
            }
            importing->store(true);
            (void)run->importer->importItems(run->target, generation.items, run->stopped());
            return generation;
        },
        [this, batch, index](AiGeneration generation) {
            // The notes are already stored by now; the items are gathered only for the task's
            // final state.
            batch->items += generation.items;
            batch->tooLong += generation.tooLong;
            if (m_access.afterImport)
                m_access.afterImport();
            runBatchFile(batch, index + 1);
        },
        [this, batch, index, file, importing](const AppException& e) {
            if (importing->load() && m_access.afterImport)
                m_access.afterImport();
            // After a cancel the error is most likely the cancel itself, so it is neither logged
            // nor counted against the file.
            if (!batch->run->cancelled()) {
                AppLogger::w(ai_messages::batchFileFailed.arg(file.fileName, e.message()));
                batch->failed.append(AiFailedFile{file.fileName, e.message()});
                // Counted apart so that finishBatch can tell files that could not be used from a
                // failing model or network.
                if (dynamic_cast<const AiInputException*>(&e))
                    ++batch->inputFaults;
            }
            runBatchFile(batch, index + 1);
        });
}

// Turns the gathered results into the task's final state. One file that worked is enough for
// success: with three files and one failure the task succeeds and lists the failed one in
// failedFiles.
void AiNotifier::finishBatch(const std::shared_ptr<Batch>& batch)
{
    const std::shared_ptr<Run>& run = batch->run;
    // Must come first: a cancelled batch has handled only some of its files, so the counts below
    // would mislead.
    if (run->cancelled()) {
        endCancelled(run);
        return;
    }
    const qsizetype n = batch->files.size();
    const auto failed = batch->failed.size();
    if (failed == n) {
        // Blaming the network or the model for files that hold nothing would
        // send the user to mend what is not broken.
        const bool inputsFailed = batch->inputFaults == failed;
        // The input type followed each file during the run; both outcomes set it back to the first
        // file's, as when the task was registered.
        updateTask(
            run->id,
            {.inputType = batch->files.front().inputType,
             .status = AiStatus::error,
             .message = ai_messages::allFilesFailed,
             .errorMessage = inputsFailed ? ai_messages::allInputsFailedReason : ai_messages::allFilesFailedReason,
             .errorIsConfig = false,
             .errorIsInput = inputsFailed,
             .failedFiles = batch->failed});
        removeContainerIfEmpty(run);
    } else {
        const QString message = failed == 0 ? ai_messages::generated.arg(batch->items.size())
                                            : ai_messages::generatedWithFailures.arg(batch->items.size()).arg(failed);
        updateTask(run->id,
                   {.inputType = batch->files.front().inputType,
                    .status = AiStatus::success,
                    .progress = 100,
                    .message = withTooLong(message, batch->tooLong),
                    .generatedItems = batch->items,
                    .failedFiles = batch->failed,
                    .tooLong = batch->tooLong});
    }
    m_running.remove(run->id);
    if (run->callbacks.onFinished)
        run->callbacks.onFinished(run->id);
}

int AiNotifier::batchImport() const
{
    // A run that was cancelled or failed has its item list emptied, so it counts 0 even if some of
    // its notes were kept.
    const AiTaskState* task = state().focusTask();
    return task ? static_cast<int>(task->generatedItems.size()) : 0;
}

void AiNotifier::setFocusTask(const QString& id)
{
    // An unknown id leaves the focus where it was.
    if (state().task(id))
        setState(state().copyWith({.focusTaskId = std::optional<QString>(id)}));
}

void AiNotifier::setPendingNoteType(const QString& type)
{
    setState(state().copyWith({.pendingNoteType = type}));
}

void AiNotifier::markTaskViewed(const QString& id)
{
    if (!state().task(id))
        return;
    // Kept in two places: the set answers isViewed, also for ids loaded from the settings, and the
    // flag makes the change visible in the published state.
    m_viewedIds.insert(id);
    updateTask(id, {.viewed = true});
}

AiNotifierAccess aiNotifierAccess(platform::ProviderScope& scope)
{
    QObject* timerContext = &scope;
    // The functions may be called after the scope is gone, so each tests this pointer first. They
    // then give empty values, and without a configuration prepare refuses the run.
    QPointer<platform::ProviderScope> guard(&scope);
    AiNotifierAccess access;
    access.config = [guard]() -> std::optional<AiModelConfig> {
        return guard ? guard->read(aiSettingsProvider).state() : std::nullopt;
    };
    access.currentUserId = [guard] { return guard ? guard->read(currentUserProvider).userId() : QString(); };
    // Shared ownership lets the worker keep using the repository for the whole run.
    access.notes = [guard] { return guard ? guard->readShared(noteRepositoryProvider) : nullptr; };
    access.reviewTaskCreator = [guard]() -> AiNoteImporter::CreateReviewTask {
        if (!guard)
            return {};
        // The default plan is read when the run is prepared, so choosing another one later does
        // not affect this run's review tasks.
        return guard->read(reviewTaskGatewayProvider).blockingTaskCreator(guard->read(planProvider).defaultPlan());
    };
    access.containerChanged = [guard](const std::optional<QString>& parentId) {
        if (!guard)
            return;
        // A container at the top has no parent list to refresh; the reload below covers both
        // cases.
        if (parentId)
            guard->read(folderListProvider(parentId)).refresh();
        guard->read(folderProvider).loadFolders();
    };
    access.afterImport = [guard, timerContext] {
        if (!guard)
            return;
        bumpNotesDataVersion(guard->read(notesDataVersionProvider));
        // Not awaited: the run is over for the user before the sync is.
        QTimer::singleShot(0, timerContext, [guard] {
            if (!guard)
                return;
            // An exception must not escape into the event loop. The notes are already stored, so a
            // synchronisation that fails to start is only logged.
            try {
                guard->read(syncTriggerProvider)();
            } catch (const std::exception& e) {
                AppLogger::w(ai_messages::syncUnfinished + QString::fromUtf8(e.what()));
            }
        });
    };
    access.now = [] { return QDateTime::currentDateTime(); };
    return access;
}

const platform::Provider<AiNotifier> aiProvider(
    [](platform::Ref& ref) { return std::make_shared<AiNotifier>(aiNotifierAccess(ref.scope())); },
    QStringLiteral("aiProvider"));

} // namespace bw

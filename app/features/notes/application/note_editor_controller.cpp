/*
 * Saves the editor's note as a chain of callbacks in which each step starts from the success of
 * the one before. A stored note writes its cards and title, then tells the folder notifier; a new
 * note adds its row, then its cards, then a review task, then reloads the pending tasks. Failures
 * carry the note id once the row exists, which lets the caller's next attempt take the path for
 * stored notes. The scope is held by QPointer throughout, and when it is gone the chain stops with
 * neither callback run.
 */
#include "app/features/notes/application/note_editor_controller.h"

#include <nlohmann/json.hpp>

#include "app/features/notes/application/folder_notifier.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/notes/application/notes_state_messages.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/utils/logging/app_logger.h"
#include "app/utils/uuid/uuid_util.h"
#include "platform/state/provider_scope.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

// A missing key and a JSON null both give none, so callers need one default for the two cases.
std::optional<QString> textAt(const CardInput& card, std::string_view key)
{
    const auto it = card.find(key);
    if (it == card.end() || it->is_null())
        return std::nullopt;
    return platform::textOf(*it);
}

Folder newNoteRow(const SaveNoteRequest& request, const QString& id)
{
    Folder row;
    row.id = id;
    // An empty parent id leaves the field unset and does not store an empty string.
    if (!request.parentId.isEmpty())
        row.parentId = request.parentId;
    row.folderName = request.title;
    row.level = 1;
    row.type = ContentType::note;
    row.noteType = request.noteType;
    row.noteAmount = 0;
    row.childFolderAmount = 0;
    row.version = 1;
    row.createTime = request.operationTime;
    row.updateTime = request.operationTime;
    return row;
}

} // namespace

// Builds a fresh object from four known keys, so anything else on the editor's card is dropped. A
// card with only an answer "x" gets that answer, the cardType "supplement" and no "extra" key.
CardInput newCardInput(const CardInput& editorCard)
{
    Json input = Json::object();
    input["title"] = platform::jsonText(textAt(editorCard, "title"));
    input["answer"] = platform::jsonText(textAt(editorCard, "answer").value_or(QString()));
    input["cardType"] = platform::jsonText(textAt(editorCard, "cardType").value_or(u"supplement"_s));
    // Copied as raw JSON: a null stays null, and an absent key stays absent.
    if (const auto extra = editorCard.find("extra"); extra != editorCard.end())
        input["extra"] = *extra;
    return input;
}

NoteEditorController::NoteEditorController(platform::ProviderScope& scope, NoteEditorReviewSteps reviewSteps)
    : m_scope(&scope)
    , m_reviewSteps(std::move(reviewSteps))
{
}

void NoteEditorController::saveNote(const SaveNoteRequest& request, OnValue<QString> onSaved,
                                    OnSaveFailure onFailure) const
{
    // An empty id counts as no id and creates a note.
    if (request.noteId && !request.noteId->isEmpty())
        saveExisting(request, *request.noteId, onSaved, onFailure);
    else
        saveNew(request, onSaved, onFailure);
}

void NoteEditorController::saveExisting(const SaveNoteRequest& request, const QString& noteId,
                                        const OnValue<QString>& onSaved, const OnSaveFailure& onFailure) const
{
    if (!m_scope)
        return;
    auto fail = [onFailure, noteId](const AppException& e) {
        if (onFailure)
            onFailure(e, noteId);
        else
            deliverFailure({}, e);
    };
    auto finish = [onSaved, noteId] {
        if (onSaved)
            onSaved(noteId);
    };
    // The callback holds its own guarded pointer and not this, so it does not depend on the
    // controller still being there.
    QPointer<platform::ProviderScope> scope = m_scope;
    // The title becomes the row's name; the row's place and version stay as stored.
    m_scope->read(noteCardProvider)
        .saveNoteEdits(
            noteId, request.editorCards, request.storedCards, request.title, request.operationTime,
            [scope, noteId, finish, fail] {
                if (scope)
                    scope->read(folderProvider).folderStored(noteId, finish, fail);
            },
            fail, request.send);
}

void NoteEditorController::saveNew(const SaveNoteRequest& request, const OnValue<QString>& onSaved,
                                   const OnSaveFailure& onFailure) const
{
    if (!m_scope)
        return;
    // Made before anything is stored, because the row, the cards, the review task and the
    // callbacks must all name the same note.
    const QString noteId = UuidUtil::generateUuid();
    std::vector<CardInput> cards;
    cards.reserve(request.editorCards.size());
    for (const CardInput& card : request.editorCards)
        cards.push_back(newCardInput(card));

    // The steps are built last to first, since each lambda captures the one that follows it. They
    // run as addFolder, saveCards, createTask, reloadPending, finish.
    QPointer<platform::ProviderScope> scope = m_scope;
    auto finish = [onSaved, noteId] {
        if (onSaved)
            onSaved(noteId);
    };
    // Once the row is stored the failure names it, so a retry edits this note.
    auto failStored = [onFailure, noteId](const AppException& e) {
        if (onFailure)
            onFailure(e, noteId);
        else
            deliverFailure({}, e);
    };
    // Used for the row alone: with no id reported, a retry creates a note under a new id.
    auto failUnstored = [onFailure](const AppException& e) {
        if (onFailure)
            onFailure(e, std::nullopt);
        else
            deliverFailure({}, e);
    };
    auto reloadPending = [steps = m_reviewSteps, finish, failStored] {
        if (steps.reloadPending)
            steps.reloadPending(finish, failStored);
        else
            finish();
    };
    auto createTask = [steps = m_reviewSteps, noteId, plan = request.plan, reloadPending] {
        if (!steps.createTask) {
            reloadPending();
            return;
        }
        // A failed task is logged and the chain goes on, as the row and cards are stored by then;
        // the caller still gets onSaved.
        steps.createTask(noteId, plan, reloadPending, [noteId, reloadPending](const AppException& e) {
            AppLogger::e(notes_state_messages::createTaskFailed + noteId + u", error="_s + e.message());
            reloadPending();
        });
    };
    // The lambda owns the cards, time and send mode, because request is only a reference and may
    // be gone when the row's callback runs.
    auto saveCards = [scope, noteId, cards = std::move(cards), time = request.operationTime, send = request.send,
                      createTask, failStored] {
        if (scope)
            scope->read(noteCardProvider).saveNewCards(noteId, cards, time, createTask, failStored, send);
    };
    m_scope->read(folderProvider).addFolder(newNoteRow(request, noteId), saveCards, failUnstored);
}

NoteEditorReviewSteps gatewayReviewSteps(platform::ProviderScope& scope)
{
    QPointer<platform::ProviderScope> guard(&scope);
    NoteEditorReviewSteps steps;
    steps.createTask = [guard](const QString& noteId, const std::optional<ReviewPlan>& plan, OnDone done,
                               OnFailure failed) {
        if (!guard)
            return;
        ReviewTaskGateway& gateway = guard->read(reviewTaskGatewayProvider);
        // The request's plan decides the kind of task; without one the gateway creates an SM19
        // task.
        if (plan)
            gateway.createTaskForNote(noteId, *plan, std::move(done), std::move(failed));
        else
            gateway.createSm19Task(noteId, std::move(done), std::move(failed));
    };
    steps.reloadPending = [guard](OnDone done, OnFailure failed) {
        if (guard)
            guard->read(pendingTasksProvider).loadPendingTasks(std::move(done), std::move(failed));
    };
    return steps;
}

const platform::Provider<NoteEditorController> noteEditorControllerProvider(
    [](platform::Ref& ref) {
        return std::make_shared<NoteEditorController>(ref.scope(), gatewayReviewSteps(ref.scope()));
    },
    QStringLiteral("noteEditorControllerProvider"));

} // namespace bw

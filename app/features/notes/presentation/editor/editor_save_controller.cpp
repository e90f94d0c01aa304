/*
 * Carries one save at a time from the editor's model to storage and turns its outcome into a
 * status, toasts and signals. saveNote refuses blank or over-long notes, then startSave snapshots
 * the cards into a ticket and sends the request. On success onSaved reads the note back and
 * switches a changed review plan, and endSave settles the status. The asynchronous callbacks share
 * the ticket, so an outcome can still be reported after the controller is destroyed.
 */
#include "app/features/notes/presentation/editor/editor_save_controller.h"

#include <utility>

#include <QWidget>

#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/notes/application/note_editor_controller.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/presentation/editor/editor_loader.h"
#include "app/features/notes/presentation/editor/editor_note_model.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"
#include "platform/ui/device_clock.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

// What one save must remember until it ends. The callbacks hold it by shared_ptr, so it outlives
// the controller if the editor closes first.
struct EditorSaveController::SaveTicket
{
    std::function<void()> done;
    EditorNoteModel::WrittenCards written; // as the save took them
    // Fixed when the save starts, because the model may get its note id before the save is over.
    bool existing = false;
    // Set only for a note that already had an id and whose plan changed; a new note's plan travels
    // in the request alone.
    std::optional<ReviewPlan> switchPlan;
    bool left = false; // the user left while it ran
    QPointer<QWidget> reportTo;
};

// The view becomes the QObject parent and so deletes the controller. The model is held by
// reference and must outlive it.
EditorSaveController::EditorSaveController(platform::ProviderScope& scope, EditorNoteModel& model,
                                           QString parentFolderId, QWidget* view)
    : QObject(view)
    , m_scope(&scope)
    , m_model(model)
    , m_parentFolderId(std::move(parentFolderId))
    , m_view(view)
    // Nothing of a new note is stored before its first save.
    , m_status(model.noteId() ? EditorSaveStatus::saved : EditorSaveStatus::notStored)
{
}

EditorSaveController::~EditorSaveController() = default;

QString EditorSaveController::currentUserId() const
{
    return m_scope->read(currentUserProvider).userId();
}

// False while a save runs, even if the user types meanwhile; changedDuringSave answers for that
// time. A failed save counts as unsaved, since its edits may not have been stored.
bool EditorSaveController::holdsUnsavedEdits() const
{
    return m_status == EditorSaveStatus::dirty || m_status == EditorSaveStatus::failed;
}

void EditorSaveController::markDirty()
{
    // The status stays at saving until the save ends, so the edit is only noted here; endSave then
    // picks dirty instead of saved.
    if (m_saving)
        m_changedDuringSave = true;
    else
        setStatus(EditorSaveStatus::dirty);
}

void EditorSaveController::setStatus(EditorSaveStatus status)
{
    // Repeated edits emit one signal: ten keystrokes after a save change the status from saved to
    // dirty once.
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void EditorSaveController::saveNote(std::function<void()> done, CardSend send)
{
    // A running save is neither queued behind nor waited for: done runs at once, and m_saveRefused
    // keeps its earlier value.
    if (m_saving) {
        if (done)
            done();
        return;
    }
    const std::vector<Json> entries = m_model.collectCardsData();
    // Set before the checks so that both early returns leave it true; it is cleared once the cards
    // pass.
    m_saveRefused = true;
    if (EditorNoteModel::isEmptyNote(entries)) {
        ToastUtils::showError(m_view, u"请输入笔记内容"_s);
        if (done)
            done();
        return;
    }
    if (const std::optional<QString> refusal = m_model.oversizedCardMessage(entries)) {
        // Stored, such a card could never be opened again: the edits stay here.
        ToastUtils::showError(m_view, *refusal + u"，请删减后再保存"_s);
        if (done)
            done();
        return;
    }
    m_saveRefused = false;
    startSave(entries, std::move(done), send);
}

// Expects that no save is running, since it replaces the running ticket without looking.
void EditorSaveController::startSave(const std::vector<Json>& entries, std::function<void()> done, CardSend send)
{
    m_lastError.reset();
    auto ticket = std::make_shared<SaveTicket>();
    ticket->done = std::move(done);
    ticket->existing = m_model.noteId().has_value();
    if (ticket->existing && m_model.planChanged() && m_model.plan())
        ticket->switchPlan = m_model.plan();
    // The text revisions are recorded before the request goes out, so adoptStoredCards can tell
    // cards typed in during the save from those that were stored as they stand.
    ticket->written = m_model.writtenCards();
    m_runningSave = ticket;
    m_changedDuringSave = false;
    // Set before the signals below, so a slot that asks isSaving gets the new answer.
    m_saving = true;
    setStatus(EditorSaveStatus::saving);
    emit headerChanged();

    SaveNoteRequest request;
    request.editorCards = entries;
    request.storedCards = m_model.baseCards();
    request.noteId = m_model.noteId();
    request.noteType = m_model.noteType();
    request.operationTime = m_scope->read(platform::deviceClockProvider).nowMs();
    request.parentId = m_parentFolderId;
    request.plan = m_model.plan();
    request.title = EditorNoteModel::firstCardTitle(entries);
    request.send = send;

    // The view may be destroyed before the answer comes, so the controller and the scope are held
    // weakly and checked in the callbacks.
    QPointer<EditorSaveController> self(this);
    m_scope->read(noteEditorControllerProvider)
        .saveNote(
            request,
            [self, ticket, scope = QPointer<platform::ProviderScope>(m_scope)](QString noteId) {
                if (self) {
                    self->onSaved(ticket, noteId);
                    return;
                }
                // The editor is gone; the plan the user picked still goes to the task.
                auto report = [ticket](const std::optional<QString>& error) {
                    // Null when leaveRunningSave was not called or that widget is gone too; the
                    // outcome then stays silent.
                    if (!ticket->reportTo)
                        return;
                    if (error)
                        ToastUtils::showError(ticket->reportTo, *error);
                    else
                        ToastUtils::showSuccess(ticket->reportTo, u"已保存"_s);
                };
                if (!ticket->switchPlan || !scope) {
                    report(std::nullopt);
                    return;
                }
                scope->read(reviewTaskGatewayProvider)
                    .switchTaskPlan(
                        noteId, *ticket->switchPlan,
                        [scope, report] {
                            // The reload is started but not waited for, unlike in onSaved, where
                            // the save ends only after the pending tasks are loaded.
                            if (scope)
                                scope->read(pendingTasksProvider).loadPendingTasks();
                            report(std::nullopt);
                        },
                        [report](const AppException& e) { report(u"保存失败："_s + e.message()); });
            },
            [self, ticket](const AppException& e, const std::optional<QString>& storedNoteId) {
                const QString message = u"保存失败："_s + e.message();
                if (!self) {
                    if (ticket->reportTo)
                        ToastUtils::showError(ticket->reportTo, message);
                    return;
                }
                // A new note can be stored although the save failed. Keeping its id makes the next
                // save address that note, and because the plan is still marked changed, a picked
                // plan is switched then.
                if (!ticket->existing && storedNoteId)
                    self->m_model.setNoteId(*storedNoteId);
                self->endSave(ticket, message);
            });
}

void EditorSaveController::onSaved(const std::shared_ptr<SaveTicket>& ticket, const QString& noteId)
{
    // The plan went with the request, so no separate switch is needed.
    if (!ticket->existing) {
        m_model.setNoteId(noteId);
        m_model.setPlanStored();
    }
    QPointer<EditorSaveController> self(this);
    // Last stage, run whether or not the read-back worked. A reload error is carried along: if the
    // reload fails and the switch succeeds, the save still ends as failed. If the switch fails,
    // its own message is shown instead.
    auto switchPlan = [self, ticket, noteId](std::optional<QString> reloadError) {
        if (!self)
            return;
        if (!ticket->switchPlan) {
            self->endSave(ticket, reloadError);
            return;
        }
        platform::ProviderScope* scope = self->m_scope;
        scope->read(reviewTaskGatewayProvider)
            .switchTaskPlan(
                noteId, *ticket->switchPlan,
                [self, ticket, scope, reloadError] {
                    if (!self)
                        return;
                    scope->read(pendingTasksProvider)
                        .loadPendingTasks(
                            [self, ticket, reloadError] {
                                if (!self)
                                    return;
                                // Cleared only after both the switch and the reload succeed;
                                // otherwise the plan stays marked changed and the next save
                                // switches it again.
                                self->m_model.setPlanStored();
                                self->endSave(ticket, reloadError);
                            },
                            [self, ticket](const AppException& e) {
                                if (self)
                                    self->endSave(ticket, u"保存失败："_s + e.message());
                            });
                },
                [self, ticket](const AppException& e) {
                    if (self)
                        self->endSave(ticket, u"保存失败："_s + e.message());
                });
    };
    // Read the note back; the editors stay as they are (so nothing typed
    // meanwhile is lost) and take the stored ids.
    platform::runThen(
        this, readStoredNote(m_scope->readShared(noteRepositoryProvider), currentUserId(), noteId),
        [this, ticket, switchPlan](const StoredNote& loaded) {
            // Only the row is replaced here; the loaded cards go to adoptStoredCards, together
            // with the texts the save took.
            m_model.setBase(loaded.row, m_model.baseCards());
            m_model.adoptStoredCards(ticket->written, loaded.cards);
            emit headerChanged();
            switchPlan(std::nullopt);
        },
        [this, ticket, noteId, switchPlan](const AppException& e) {
            // The cards were stored all the same: the card holder knows their ids.
            m_model.adoptStoredCards(ticket->written, m_scope->read(noteCardProvider).state().value(noteId));
            switchPlan(u"保存失败："_s + e.message());
        });
}

// Every path on which the controller is still alive ends here, with no error meaning success.
void EditorSaveController::endSave(const std::shared_ptr<SaveTicket>& ticket, const std::optional<QString>& error)
{
    // Compared by identity, so that ending one save can't drop another's ticket.
    if (m_runningSave == ticket)
        m_runningSave.reset();
    m_saving = false;
    QWidget* toastContext = ticket->left && ticket->reportTo ? ticket->reportTo.data() : m_view.data();
    // Set before the status changes, so slots of statusChanged read this save's error, or none
    // after a success.
    m_lastError = error;
    if (error) {
        setStatus(EditorSaveStatus::failed);
        ToastUtils::showError(toastContext, *error);
    } else {
        // What changed while it ran is not in storage yet.
        setStatus(m_changedDuringSave ? EditorSaveStatus::dirty : EditorSaveStatus::saved);
        m_savedHere = true;
        ToastUtils::showSuccess(toastContext, u"已保存"_s);
    }
    emit headerChanged();
    // Runs after the status and lastError are settled, so the caller can read the outcome from
    // them.
    if (ticket->done)
        ticket->done();
    emit saveFinished();
}

// Does nothing when no save runs. The widget is noted on the ticket, which endSave and the
// callbacks of a destroyed editor both read.
void EditorSaveController::leaveRunningSave(QWidget* reportTo)
{
    if (!m_runningSave)
        return;
    m_runningSave->left = true;
    m_runningSave->reportTo = reportTo;
}

} // namespace bw

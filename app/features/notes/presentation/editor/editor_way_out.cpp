/*
 * Decides what becomes of unsaved edits when something takes the user away from the editor, and
 * gives the caller one go or stay. leave() sorts the cases in a fixed order: a running save,
 * nothing to store, an empty note, a note deleted elsewhere, an over-long card, then a plain save.
 * What cannot be stored goes to leaveUnstored(), which asks over the view, or falls back to a new
 * note or a report when the way may not ask. The answer travels through these steps as a callback,
 * often across asynchronous saves, so the callbacks check that this object is still alive.
 */
#include "app/features/notes/presentation/editor/editor_way_out.h"

#include <memory>
#include <utility>

#include <QWidget>

#include "app/components/confirm_dialog.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/domain/note_elsewhere.h"
#include "app/features/notes/presentation/editor/editor_note_model.h"
#include "app/features/notes/presentation/editor/editor_save_controller.h"
#include "app/utils/logging/app_logger.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"
#include "platform/ui/overlay_host.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

EditorWayOut::EditorWayOut(platform::ProviderScope& scope, EditorNoteModel& model, EditorSaveController& save,
                           std::function<bool()> isLoading, QWidget* view)
    : QObject(view)
    , m_scope(&scope)
    , m_model(model)
    , m_save(save)
    , m_isLoading(std::move(isLoading))
    , m_view(view)
{
}

void EditorWayOut::leave(LeaveWay way, std::function<void(LeaveAnswer)> answer)
{
    // nullopt stands for no choice, which the dialog callback in leaveUnstored() turns into stay
    // for the earlier caller. The old question has to go first, since this way cannot wait for it.
    if (!canAsk(way) && m_prompt)
        platform::OverlayHost::answer(m_prompt, std::nullopt);
    // The callback sits behind a shared pointer, so that every copy of give empties the same one.
    // It is taken out before it is called: the first answer wins, and a later one, such as from
    // destroyed after a go, does nothing.
    auto reply = std::make_shared<Answer>(std::move(answer));
    auto give = [reply](LeaveAnswer a) {
        if (Answer f = std::exchange(*reply, {}))
            f(a);
    };
    // Closed meanwhile: its save goes on without it, and nothing is left to ask.
    connect(this, &QObject::destroyed, this, [give] { give(LeaveAnswer::go); });

    if (m_save.isSaving()) {
        // Nothing typed since the save began means that the save already carries all the edits.
        if (!m_save.changedDuringSave()) {
            // Its rows are written on the worker before it waits for the
            // service, and the process waits for the worker: nothing to wait for here.
            if (m_view) // the page outlives the view: the save's outcome is shown there
                m_save.leaveRunningSave(m_view->parentWidget() ? m_view->parentWidget() : m_view->window());
            give(LeaveAnswer::go);
            return;
        }
        // Typed while it ran: stored by one more save once it is over.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(&m_save, &EditorSaveController::saveFinished, this, [this, way, give, once] {
            // The handler must cut its own connection before it calls leave(), or a later
            // saveFinished would start the whole decision again. leave() then judges afresh, as
            // the save may have failed or more may have been typed; it wraps give once more, and
            // the inner one still fires once.
            disconnect(*once);
            leave(way, give);
        });
        return;
    }
    if (m_isLoading() || !m_save.holdsUnsavedEdits()) {
        give(LeaveAnswer::go);
        return;
    }
    // One snapshot serves the empty check, the size check and the reduced save, so that all three
    // judge the same text.
    const std::vector<Json> entries = m_model.collectCardsData();
    if (EditorNoteModel::isEmptyNote(entries)) {
        give(LeaveAnswer::go);
        return;
    }
    // Tested before any save is tried: the stored note is gone, so the edits need a new note to
    // live in.
    if (m_model.deletedElsewhere()) {
        leaveUnstored(way, noteDeletedElsewhere, NewNote::possible, give);
        return;
    }
    // One over-long card holds up the full save. A way that may ask sends the user back to shorten
    // it; any other stores the remaining cards and reports this one.
    if (const std::optional<QString> tooLong = m_model.oversizedCardMessage(entries)) {
        if (canAsk(way))
            leaveUnstored(way, *tooLong + u"，请删减后再保存"_s, NewNote::impossible, give);
        else
            leaveStoringWhatFits(entries, *tooLong + u"，此卡片的修改未保存"_s, give);
        return;
    }
    // The save can end after this object is gone. The callback may then return without an answer,
    // because the destroyed handler has already given go.
    QPointer<EditorWayOut> self(this);
    m_save.saveNote(
        [self, way, give] {
            if (!self)
                return;
            if (self->m_save.status() != EditorSaveStatus::failed) {
                give(LeaveAnswer::go);
                return;
            }
            // A download that deleted the note can come first as this refusal.
            const QString reason = self->m_save.lastError().value_or(QString());
            // The reason is matched by its text, and a missing error counts as an empty reason.
            // Just the deleted note leads to the offer of a new one.
            if (reason.contains(noteDeletedElsewhere))
                self->leaveUnstored(way, noteDeletedElsewhere, NewNote::possible, give);
            else
                self->leaveUnstored(way, reason, NewNote::impossible, give);
        },
        CardSend::background);
}

// Without a dialog each branch ends in go, since such a way cannot be held up, and the loss is
// reported instead. With a dialog, stay keeps the user at the edits.
void EditorWayOut::leaveUnstored(LeaveWay way, const QString& reason, NewNote newNote, Answer give)
{
    QPointer<EditorWayOut> self(this);
    if (!canAsk(way)) {
        if (newNote == NewNote::impossible) {
            reportNotKept(u"笔记的修改未能保存："_s + reason);
            give(LeaveAnswer::go);
            return;
        }
        // give runs even when this object is gone; just the report needs it alive.
        saveAsNewNote([self, reason, give](bool stored) {
            if (self)
                self->reportNotKept(stored ? reason + u"，修改已另存为新笔记"_s : u"笔记的修改未能保存："_s + reason);
            give(LeaveAnswer::go);
        });
        return;
    }
    // No view is left to carry a dialog, so the way is let go.
    if (!m_view) {
        give(LeaveAnswer::go);
        return;
    }
    const QString title = u"修改无法保存"_s;
    // The last button text belongs to the answer true, the one before it to false. So true means
    // "save as a new note" in the first dialog and "discard" in the second, and the callback below
    // has to read it by newNote.
    ConfirmDialog* prompt = newNote == NewNote::possible
        ? new ConfirmDialog(title, reason, u"放弃修改"_s, u"另存为新笔记"_s, false)
        : new ConfirmDialog(title, reason, u"返回"_s, u"放弃修改"_s, true);
    if (newNote == NewNote::possible)
        prompt->addBackButton(u"返回"_s);
    // Remembered so that a later leave() that may not ask can close it.
    m_prompt = prompt;
    platform::OverlayHost::of(m_view).showDialog(prompt, [self, newNote, give](std::optional<bool> choice) {
        if (!self) {
            give(LeaveAnswer::go);
            return;
        }
        // An empty choice compared with true gives false, so closing the dialog without a choice
        // means stay.
        if (newNote == NewNote::impossible) {
            give(choice == true ? LeaveAnswer::go : LeaveAnswer::stay);
            return;
        }
        if (!choice) {
            give(LeaveAnswer::stay);
            return;
        }
        if (!*choice) {
            give(LeaveAnswer::go); // "放弃修改"
            return;
        }
        // If the new note could not be stored either, the user stays with the edits.
        self->saveAsNewNote([give](bool stored) { give(stored ? LeaveAnswer::go : LeaveAnswer::stay); });
    });
}

void EditorWayOut::leaveStoringWhatFits(const std::vector<Json>& entries, const QString& reason, Answer give)
{
    // Runs after the reduced save or at once when there is none. reason already names the card
    // that is lost, so it also serves when a failed save left no error text.
    QPointer<EditorWayOut> self(this);
    auto reportAndGo = [self, reason, give] {
        if (self)
            self->reportNotKept(self->m_save.status() == EditorSaveStatus::failed
                                    ? u"笔记的修改未能保存："_s + self->m_save.lastError().value_or(reason)
                                    : reason);
        give(LeaveAnswer::go);
    };
    const std::vector<Json> fitting = m_model.cardsThatFit(entries);
    // With no card left to store, a save would write an empty note, so just the report is made.
    if (EditorNoteModel::isEmptyNote(fitting)) {
        reportAndGo();
        return;
    }
    m_save.startSave(fitting, reportAndGo, CardSend::background);
}

// The stored note is forgotten before the save, so that the save no longer aims at the deleted
// one. done hears false if this object goes away in between.
void EditorWayOut::saveAsNewNote(std::function<void(bool stored)> done)
{
    m_model.forgetStoredNote();
    emit storedAsNewNote();
    QPointer<EditorWayOut> self(this);
    auto save = [self, done] {
        if (!self) {
            done(false);
            return;
        }
        self->m_save.saveNote(
            [self, done] {
                // Stored means all three: this object is alive, the save was not refused, and it
                // did not fail.
                done(self && !self->m_save.saveRefused() && self->m_save.status() != EditorSaveStatus::failed);
            },
            CardSend::background);
    };
    const QString parentId = m_save.parentFolderId();
    // Without a parent folder there is nothing to look up. Otherwise the save waits for the
    // lookup, and a lookup that throws still saves, with the folder left as it was.
    if (parentId.isEmpty()) {
        save();
        return;
    }
    // A folder deleted with the note would hide the new one: it goes to the top then.
    platform::runThen(
        this,
        [repository = m_scope->readShared(noteRepositoryProvider), userId = m_scope->read(currentUserProvider).userId(),
         parentId] { return repository->folderById(userId, parentId).has_value(); },
        [this, save](bool parentLive) {
            if (!parentLive)
                m_save.setParentFolderId(QString());
            save();
        },
        [save](const AppException&) { save(); });
}

// Reached on the ways that cannot ask, where a dialog is no option: the text goes to the log and
// to the open-edits provider.
void EditorWayOut::reportNotKept(const QString& what)
{
    AppLogger::e(u"桌面编辑器：离开时未能保存："_s + what);
    m_scope->read(openEditsProvider).reportNotKept(what);
}

} // namespace bw

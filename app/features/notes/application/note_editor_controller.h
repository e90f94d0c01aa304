#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include "app/features/notes/application/notes_callbacks.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/notes/domain/note_repository.h"
#include "app/features/review/domain/review_plan.h"
#include "platform/state/provider.h"

namespace bw::platform {
class ProviderScope;
}

namespace bw {

// What the note editor hands over when the user saves.
struct SaveNoteRequest
{
    std::vector<CardInput> editorCards;
    // The cards the editor holds as stored; those missing from editorCards are deleted.
    QList<NoteCard> storedCards;
    std::optional<QString> noteId; // none or empty: a new note
    NoteType noteType = NoteType::qa;
    qint64 operationTime = 0; // epoch milliseconds
    QString parentId;         // empty: the top of the tree
    std::optional<ReviewPlan> plan;
    QString title;
    // A way out of the editor sends the cards in the background.
    CardSend send = CardSend::awaited;
};

// The review side of a new note: its first task and the reload of the pending
// reviews. Each runs on the UI thread and reports when it is over.
struct NoteEditorReviewSteps
{
    std::function<void(const QString& noteId, const std::optional<ReviewPlan>& plan, OnDone, OnFailure)> createTask;
    std::function<void(OnDone, OnFailure)> reloadPending;
};

// Saves the editor's content: a new note with its cards and its review task,
// or the new card list and title of an existing note. The steps run one after
// the other; those already done stay done when a later one fails.
class NoteEditorController final
{
public:
    // storedNoteId: the note's id once its row is stored, so that a retry
    // edits that note instead of creating a second one.
    using OnSaveFailure = std::function<void(const AppException& error, const std::optional<QString>& storedNoteId)>;

    NoteEditorController(platform::ProviderScope& scope, NoteEditorReviewSteps reviewSteps);

    // onSaved gets the note's id. A failed task creation is logged and does
    // not fail the save.
    void saveNote(const SaveNoteRequest& request, OnValue<QString> onSaved, OnSaveFailure onFailure = {}) const;

private:
    void saveExisting(const SaveNoteRequest& request, const QString& noteId, const OnValue<QString>& onSaved,
                      const OnSaveFailure& onFailure) const;
    void saveNew(const SaveNoteRequest& request, const OnValue<QString>& onSaved, const OnSaveFailure& onFailure) const;

    QPointer<platform::ProviderScope> m_scope;
    NoteEditorReviewSteps m_reviewSteps;
};

// The review task gateway and the pending reviews, read from the scope at each step.
[[nodiscard]] NoteEditorReviewSteps gatewayReviewSteps(platform::ProviderScope& scope);

extern const platform::Provider<NoteEditorController> noteEditorControllerProvider;

// The editor's card as the card writes take it: its id dropped, a missing type
// made a supplement card.
[[nodiscard]] CardInput newCardInput(const CardInput& editorCard);

} // namespace bw

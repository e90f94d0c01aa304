#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

#include "app/features/notes/domain/note_repository.h"
#include "app/features/notes/presentation/editor/editor_card_kinds.h"
#include "platform/json/json.h"

class QWidget;

namespace bw::platform {
class ProviderScope;
}

namespace bw {

class EditorNoteModel;

// Saves the editor's note and keeps its save status: what is typed and not
// stored yet, the running save, and the answer a way out gets.
class EditorSaveController final : public QObject
{
    Q_OBJECT
public:
    // Toasts go to view; parentFolderId is where a new note is stored.
    EditorSaveController(platform::ProviderScope& scope, EditorNoteModel& model, QString parentFolderId, QWidget* view);
    ~EditorSaveController() override;

    [[nodiscard]] EditorSaveStatus status() const { return m_status; }
    [[nodiscard]] bool isSaving() const { return m_saving; }
    // The last save was stopped before storing anything.
    [[nodiscard]] bool saveRefused() const { return m_saveRefused; }
    // Typed since the last save that stored it, or a save that failed.
    [[nodiscard]] bool holdsUnsavedEdits() const;
    void markDirty();
    void setStatus(EditorSaveStatus status);

    // done runs once the save is over (also when nothing was saved). A way
    // out sends the cards in the background: it waits for the local write only.
    void saveNote(std::function<void()> done = {}, CardSend send = CardSend::awaited);
    // These cards, without the checks of saveNote.
    void startSave(const std::vector<platform::Json>& entries, std::function<void()> done, CardSend send);
    // Why the last save failed.
    [[nodiscard]] const std::optional<QString>& lastError() const { return m_lastError; }
    // Typed while the running save runs.
    [[nodiscard]] bool changedDuringSave() const { return m_changedDuringSave; }
    // A save of this editor has stored the note.
    [[nodiscard]] bool savedHere() const { return m_savedHere; }
    [[nodiscard]] const QString& parentFolderId() const { return m_parentFolderId; }
    void setParentFolderId(QString id) { m_parentFolderId = std::move(id); }
    // The user left while a save runs: its outcome is told to reportTo.
    void leaveRunningSave(QWidget* reportTo);

signals:
    void statusChanged(EditorSaveStatus status);
    // Saving began or ended, or the stored row was read back.
    void headerChanged();
    void saveFinished();

private:
    struct SaveTicket;

    void onSaved(const std::shared_ptr<SaveTicket>& ticket, const QString& noteId);
    void endSave(const std::shared_ptr<SaveTicket>& ticket, const std::optional<QString>& error);
    [[nodiscard]] QString currentUserId() const;

    platform::ProviderScope* m_scope;
    EditorNoteModel& m_model;
    QString m_parentFolderId;
    QPointer<QWidget> m_view;
    bool m_saving = false;
    bool m_changedDuringSave = false;
    bool m_saveRefused = false;
    bool m_savedHere = false;
    std::optional<QString> m_lastError;
    EditorSaveStatus m_status = EditorSaveStatus::saved;
    std::shared_ptr<SaveTicket> m_runningSave;
};

} // namespace bw

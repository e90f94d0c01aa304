#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"

namespace bw::platform {
class ProviderScope;
}

namespace bw {

class AppException;
class EditorNoteModel;
class NoteRepository;

// A note's row and, when there is one, its live cards.
struct StoredNote
{
    std::optional<Folder> row;
    QList<NoteCard> cards;
};

// Reads a stored note (a job for a worker).
[[nodiscard]] std::function<StoredNote()> readStoredNote(std::shared_ptr<NoteRepository> repository,
                                                         const QString& userId, const QString& noteId);

// Fills the editor's model when it opens: the stored note (or a new note's
// cards) and the review plan, within the initialisation time-out.
class EditorLoader final : public QObject
{
    Q_OBJECT
public:
    static constexpr int initTimeoutMs = 10'000;
    static constexpr int planTimeoutMs = 5'000;

    // A new note has the given type, qa without one.
    EditorLoader(platform::ProviderScope& scope, EditorNoteModel& model, std::optional<NoteType> newNoteType,
                 QObject* parent);

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool hasStarted() const { return m_started; }
    [[nodiscard]] const std::optional<QString>& errorText() const { return m_error; }
    [[nodiscard]] bool isShown() const { return !m_loading && !m_error; }
    void start();
    void retry();

signals:
    // Loading began, or ended shown or failed.
    void stateChanged();
    void finished();
    // The note's plan was found.
    void planSelected();

private:
    void finish(quint64 generation, const std::optional<QString>& error);
    void loadReviewPlan(std::function<void()> done, std::function<void(const AppException&)> failed);
    void loadExistingNote(quint64 generation, const QString& noteId, std::function<void()> done,
                          std::function<void(const AppException&)> failed);

    platform::ProviderScope* m_scope;
    EditorNoteModel& m_model;
    std::optional<NoteType> m_newNoteType;
    bool m_loading = true;
    bool m_started = false;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
};

} // namespace bw

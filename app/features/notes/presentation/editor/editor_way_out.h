#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/features/notes/application/open_edits.h"
#include "platform/json/json.h"

class QWidget;

namespace bw::platform {
class ProviderScope;
}

namespace bw {

class EditorNoteModel;
class EditorSaveController;

// The editor's answer to a way out that passes it by (a sign-out, a refused
// sign-in, the window's close, the end of the process): what was typed is
// stored locally first, and the card call goes in the background. When it
// cannot be stored, a way that may ask asks once with the reason
// ("另存为新笔记" where a new note can hold it, "放弃修改", or back to the
// edits); one that cannot ask stores every card it can, keeps a deleted
// note's text in a new note, and reports what it could not keep. Nothing
// unsaved answers at once.
class EditorWayOut final : public QObject
{
    Q_OBJECT
public:
    // isLoading: the note is not shown yet. Dialogs go over view.
    EditorWayOut(platform::ProviderScope& scope, EditorNoteModel& model, EditorSaveController& save,
                 std::function<bool()> isLoading, QWidget* view);

    void leave(LeaveWay way, std::function<void(LeaveAnswer)> answer);
    // A question over the edits that a way which cannot ask closes, so that
    // it does not stay over the next page with dead buttons.
    void holdPrompt(QWidget* prompt) { m_prompt = prompt; }

signals:
    // The note deleted elsewhere became a new one: its notice goes.
    void storedAsNewNote();

private:
    enum class NewNote {
        possible,
        impossible,
    };
    using Answer = std::function<void(LeaveAnswer)>;
    void leaveUnstored(LeaveWay way, const QString& reason, NewNote newNote, Answer give);
    // The cards that can be stored, the over-long ones as they were stored.
    void leaveStoringWhatFits(const std::vector<platform::Json>& entries, const QString& reason, Answer give);
    // stored is false when nothing could be written.
    void saveAsNewNote(std::function<void(bool stored)> done);
    void reportNotKept(const QString& what);

    platform::ProviderScope* m_scope;
    EditorNoteModel& m_model;
    EditorSaveController& m_save;
    std::function<bool()> m_isLoading;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_prompt;
};

} // namespace bw

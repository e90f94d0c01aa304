#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"

namespace bw::platform {
class ProviderScope;
}

namespace bw {

class EditorNoteModel;
class EditorSaveController;

// What a download of the open note from another device does to it: shown at
// once when nothing is unsaved, else held beside the edits until the user
// takes it or keeps their own; a deletion is told and what is shown stays.
class EditorDownloadFollower final : public QObject
{
    Q_OBJECT
public:
    // isShown: the note is on screen (not loading, not failed).
    EditorDownloadFollower(platform::ProviderScope& scope, EditorNoteModel& model, EditorSaveController& save,
                           std::function<bool()> isShown, QObject* parent);

    // What is left to say: the other device's change beside unsaved edits,
    // or its deletion; none when nothing.
    [[nodiscard]] std::optional<QString> notice() const;
    // The choices beside "此笔记已在其他设备修改".
    void takeOtherDevicesVersion();
    void keepOwnVersion();
    // Reads the loaded note's folder path and tells it by pathChanged: the
    // note may have been opened from somewhere other than its folder (the tree).
    void readPath();

signals:
    // The bar's text and whether it offers the choice; none hides it.
    void noticeChanged(const std::optional<QString>& notice, bool offersChoice);
    // The names of the note's folder path, after a load or a move by a download.
    void pathChanged(const QStringList& names);

private:
    void follow();
    // Saves what the user chose; the bar ends once it is stored.
    void storeChoice();
    void apply(const std::optional<Folder>& row, const QList<NoteCard>& cards);

    platform::ProviderScope* m_scope;
    EditorNoteModel& m_model;
    EditorSaveController& m_save;
    std::function<bool()> m_isShown;
    quint64 m_ticket = 0;
    bool m_replacedElsewhere = false; // a download replaced what this editor had stored
};

} // namespace bw

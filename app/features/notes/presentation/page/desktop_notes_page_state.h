#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/domain/folder.h"

namespace bw::platform {
class ProviderScope;
}

namespace bw {

// What the page state asks of the screen around it; tests put their own here.
struct NotesPageUi
{
    // Answers the chosen kind, or none when the dialog was dismissed.
    std::function<void(std::function<void(std::optional<NoteType>)>)> chooseNoteType;
    // Opens the generation dialog for a folder (none: the top) of a stored level.
    std::function<void(std::optional<QString> folderId, int level)> openAiGenerate;
    std::function<void(bool isOpen)> editingChanged;
};

struct NotesPageFields
{
    // Never empty: the first entry is the top {"", "我的笔记"}, the last the folder shown.
    QList<BreadcrumbEntry> crumbs;
    std::optional<QString> editorFolderId;
    // none: browsing; "": a new note; anything else: the note open in the editor.
    std::optional<QString> editingNoteId;
    std::optional<NoteType> newNoteType;

    bool operator==(const NotesPageFields&) const = default;
};

// The notes tab's path and mode: which folder is shown, whether the editor
// is open and on what. It holds no notes data; paths, levels and the check
// that the shown folders still exist are read from the notes holders.
// Results that arrive after it is gone are dropped.
class DesktopNotesPageState final : public QObject
{
    Q_OBJECT
public:
    static const QString rootName; // "我的笔记"

    DesktopNotesPageState(platform::ProviderScope& scope, NotesPageUi ui, QObject* parent = nullptr);

    [[nodiscard]] const NotesPageFields& fields() const { return m_fields; }
    [[nodiscard]] const QList<BreadcrumbEntry>& crumbs() const { return m_fields.crumbs; }
    [[nodiscard]] bool isEditing() const { return m_fields.editingNoteId.has_value(); }
    // While editing the editor's folder, else the last crumb's (none at the top).
    [[nodiscard]] std::optional<QString> currentFolderId() const;
    // The last crumb's id, none at the top.
    [[nodiscard]] std::optional<QString> shownFolderId() const;
    [[nodiscard]] QStringList crumbNames() const;

    // id none or empty: the top. A known crumb cuts the path there and takes
    // the name; any other folder is appended behind the path.
    void openFolder(const std::optional<QString>& id, const QString& name);
    // A folder picked in the tree: the path becomes the top and the folder's
    // stored path, whatever was shown before. When that path cannot be read
    // the folder is opened as openFolder does.
    void openFolderFromTree(const std::optional<QString>& id, const QString& name);
    void openNote(const QString& id);
    // Asks for the kind, then opens the editor on a new note; nothing while editing.
    void createNote();
    // Shows the folder with its whole path, then runs createNote.
    void createNoteAt(const std::optional<QString>& folderId);
    // The path becomes the top and the stored path of the folder; done runs
    // only when it did.
    void jumpToSearchResult(const std::optional<QString>& folderId, std::function<void()> done = {});
    void closeEditor();
    // The dialog gets the shown folder's stored level (0 at the top).
    void openAiGenerate();

signals:
    void changed();

private:
    void update(const std::function<void(NotesPageFields&)>& change);
    void setEditing(bool open);
    // After a change of the notes data the path becomes the shown folder's
    // stored one (it may have moved or been renamed); when the folder has
    // gone, that of the nearest folder before it on the path that is left.
    void checkCrumbs();

    platform::ProviderScope& m_scope;
    NotesPageUi m_ui;
    NotesPageFields m_fields;
    std::shared_ptr<FolderListNotifier> m_pathSource;
    quint64 m_openTicket = 0; // a newer navigation wins over a path still being read
    bool m_choosingType = false;
    bool m_checkAgain = false;
    bool m_checking = false;
};

} // namespace bw

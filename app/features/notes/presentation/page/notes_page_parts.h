#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/domain/folder.h"

class QWidget;

namespace bw {

// What the folder tree may ask of the page.
struct NotesTreeActions
{
    std::function<void(std::optional<QString> id, QString name)> openFolder;
    std::function<void(QString noteId)> openNote;
    std::function<void()> createNote;
    std::function<void(std::optional<QString> folderId)> createNoteAt;
};

// What the note list may ask of the page.
struct NotesListActions
{
    std::function<void(QString id, QString name)> openFolder;
    std::function<void(QString noteId)> openNote;
    std::function<void()> createNote;
    std::function<void()> aiGenerate;
};

// The folder the note list shows.
struct NotesListFolder
{
    std::optional<QString> folderId; // none: the top
    QString folderName;
    QList<BreadcrumbEntry> crumbs; // first {"", "我的笔记"}
    bool operator==(const NotesListFolder&) const = default;
};

struct NotesEditorArgs
{
    QString folderId;              // "": the top
    std::optional<QString> noteId; // none: a new note
    std::optional<NoteType> noteType;
    std::function<void()> onClose;
    QStringList crumbNames;
};

// The pieces the notes page is made of. The page moves its tree and list to
// the folder shown and makes them anew when they come back (after the
// editor, the tree after a narrow window); the editor is built for each
// note. Tests put light pieces here.
struct NotesPageParts
{
    std::function<QWidget*(std::optional<QString> currentFolderId, NotesTreeActions actions, QWidget* parent)> makeTree;
    std::function<void(QWidget* tree, std::optional<QString> currentFolderId)> setTreeFolder;
    std::function<int(int windowWidth)> treeWidth;
    std::function<QWidget*(const NotesListFolder& folder, NotesListActions actions, QWidget* parent)> makeList;
    std::function<void(QWidget* list, const NotesListFolder& folder)> setListFolder;
    std::function<QWidget*(NotesEditorArgs args, QWidget* parent)> makeEditor;
    std::function<void(QWidget* anchor, std::function<void(std::optional<NoteType>)> done)> chooseNoteType;
    std::function<void(QWidget* anchor, std::function<void()> onOpenSettings, std::optional<QString> folderId,
                       int level)>
        openAiGenerate;
};

// The application's own pieces. The generation dialog lives in a feature
// above this page, so openAiGenerate is left to whoever builds the page;
// without it the page offers no generation.
[[nodiscard]] NotesPageParts notesPageParts();

} // namespace bw

/*
 * Binds the slots of the notes page to concrete widgets. Each factory unpacks the page's arguments
 * into a constructor call and returns the new widget as a plain QWidget, and each setter casts
 * such a widget back to its class to move it to another folder. The page thus works through the
 * function objects alone and needs no widget class by name.
 */
#include "app/features/notes/presentation/page/notes_page_parts.h"

#include <QWidget>

#include "app/features/notes/presentation/dialogs/note_type_dialog.h"
#include "app/features/notes/presentation/editor/desktop_editor_view.h"
#include "app/features/notes/presentation/list/note_list_view.h"
#include "app/features/notes/presentation/tree/folder_tree_panel.h"

namespace bw {

using namespace Qt::StringLiterals;

NotesPageParts notesPageParts()
{
    NotesPageParts parts;
    parts.makeTree = [](std::optional<QString> currentFolderId, NotesTreeActions actions, QWidget* parent) -> QWidget* {
        return new FolderTreePanel(std::move(currentFolderId), std::move(actions.openFolder),
                                   std::move(actions.openNote), std::move(actions.createNote),
                                   std::move(actions.createNoteAt), parent);
    };
    parts.setTreeFolder = [](QWidget* tree, std::optional<QString> currentFolderId) {
        // The cast is unchecked, so tree must be a widget that makeTree returned; another kind of
        // QWidget here is undefined behaviour. setListFolder relies on makeList in the same way.
        static_cast<FolderTreePanel*>(tree)->setCurrentFolderId(std::move(currentFolderId));
    };
    parts.treeWidth = &FolderTreePanel::panelWidth;
    parts.makeList = [](const NotesListFolder& folder, NotesListActions actions, QWidget* parent) -> QWidget* {
        return new NoteListView(folder.folderId, folder.folderName, folder.crumbs, std::move(actions.openFolder),
                                std::move(actions.openNote), std::move(actions.createNote),
                                std::move(actions.aiGenerate), parent);
    };
    parts.setListFolder = [](QWidget* list, const NotesListFolder& folder) {
        static_cast<NoteListView*>(list)->setFolder(folder.folderId, folder.folderName, folder.crumbs);
    };
    parts.makeEditor = [](NotesEditorArgs args, QWidget* parent) -> QWidget* {
        return new DesktopEditorView(std::move(args.folderId), std::move(args.noteId), args.noteType,
                                     std::move(args.onClose), std::move(args.crumbNames), parent);
    };
    // openAiGenerate stays an empty std::function here, and calling it in that state throws
    // std::bad_function_call, so test it before use.
    parts.chooseNoteType = &NoteTypeDialog::show;
    return parts;
}

} // namespace bw

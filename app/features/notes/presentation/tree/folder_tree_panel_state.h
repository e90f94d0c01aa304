#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "app/features/notes/presentation/tree/tree_drag_data.h"
#include "app/features/notes/presentation/tree/tree_panel_ui.h"

namespace bw::platform {
class ProviderScope;
}

namespace bw {

class FolderListNotifier;

// How the tree hands navigation to the notes page.
struct FolderTreeCallbacks
{
    std::function<void(std::optional<QString> id, QString name)> onOpenFolder;
    std::function<void(QString noteId)> onOpenNote;
    std::function<void()> onCreateNote;
    std::function<void(std::optional<QString> folderId)> onCreateNoteAt;
};

// The folder tree's state and every action that changes it: expansion,
// search, selection, drops, moves, deletes, and the menus with their dialogs.
// It lives as long as the panel; results that arrive after it is gone are
// dropped. changed() tells the panel to bring its rows up to date.
class FolderTreePanelState final : public QObject
{
    Q_OBJECT
public:
    FolderTreePanelState(platform::ProviderScope& scope, TreePanelUi ui, FolderTreeCallbacks callbacks,
                         std::optional<QString> currentFolderId, QObject* parent = nullptr);

    [[nodiscard]] platform::ProviderScope& scope() const { return m_scope; }
    [[nodiscard]] const std::optional<QString>& currentFolderId() const { return m_currentFolderId; }
    void setCurrentFolderId(std::optional<QString> id);

    [[nodiscard]] const QSet<QString>& expandedIds() const { return m_expandedIds; }
    [[nodiscard]] const QStringList& selectedIds() const { return m_selectedIds; }
    // In selection order; always exactly the items of selectedIds.
    [[nodiscard]] QList<FolderPlanTaskVo> selectedItems() const;
    [[nodiscard]] bool isSelected(const QString& id) const { return m_selectedItems.contains(id); }
    [[nodiscard]] const QString& query() const { return m_query; }
    [[nodiscard]] bool selectionMode() const { return m_selectionMode; }
    [[nodiscard]] bool busy() const { return m_busy; }

    // The search text as typed; the query is its trimmed form.
    void setSearchText(const QString& text);
    // Whether a row whose title folds to foldedTitle passes the search; the
    // levels fold each title once, not at every keystroke.
    [[nodiscard]] bool matchesFoldedTitle(const QString& foldedTitle) const;
    [[nodiscard]] static QString foldTitle(const QString& title) { return title.toCaseFolded(); }
    // Searching opens every shown folder.
    [[nodiscard]] bool isExpanded(const QString& folderId) const;

    void toggleExpand(const QString& folderId);
    void collapseAll();
    void toggleItemSelection(const FolderPlanTaskVo& item);
    void enterSelectionMode();
    void exitSelectionMode();

    [[nodiscard]] TreeDragData createDragData(const FolderPlanTaskVo& item) const;
    void acceptDrop(const TreeDragData& payload, const std::optional<QString>& targetId, const QString& targetName);
    void moveItems(const QStringList& ids, const std::optional<QString>& targetId, const QString& targetName);
    void deleteItems(const QStringList& ids, const QString& successText);

    // Menus; pos in window coordinates.
    void showBlankMenu(QPoint pos);
    void showTreeFolderMenu(const FolderPlanTaskVo& folder, QPoint pos);
    void showTreeNoteMenu(const FolderPlanTaskVo& note, QPoint pos);
    void showBatchMenu(QPoint pos);
    // A right-click on a row: the selection's menu when the row is selected in
    // selection mode, else the row's own.
    void showRowMenu(const FolderPlanTaskVo& item, QPoint pos);

    [[nodiscard]] static std::vector<platform::MenuEntry> blankMenuEntries();
    [[nodiscard]] static std::vector<platform::MenuEntry> folderMenuEntries();
    [[nodiscard]] static std::vector<platform::MenuEntry> noteMenuEntries();
    [[nodiscard]] static std::vector<platform::MenuEntry> batchMenuEntries();

    void createFolder();
    void createFolderUnder(const std::optional<QString>& parentId);
    void renameTreeFolder(const FolderPlanTaskVo& folder);
    void deleteTreeFolder(const FolderPlanTaskVo& folder);
    void deleteTreeNote(const FolderPlanTaskVo& note);
    void deleteSelectedItems();
    void showMoveDialog(const QStringList& ids);
    void openPlanPickerForNote(const FolderPlanTaskVo& note);
    void openBatchPlanPicker();
    // Every note id below the selection, each once, in the order first met.
    void collectSelectedNoteIds(std::function<void(QStringList)> done);
    void applyPlanToNotes(const ReviewPlan& plan, const QStringList& noteIds);
    [[nodiscard]] QSet<QString> getAffectedFolderIds() const;

    // The open folder, the blank menu and creation start from the page.
    [[nodiscard]] const FolderTreeCallbacks& callbacks() const { return m_callbacks; }
    [[nodiscard]] const TreePanelUi& ui() const { return m_ui; }

    // A row's drag runs its own event loop; levels hold their reloads till it ends.
    [[nodiscard]] bool dragging() const { return m_dragging; }
    void setDragging(bool dragging);

signals:
    void changed();
    void dragEnded();

private:
    struct NoteWalk;
    void setBusy(bool busy);
    void toast(TreeToastKind kind, const QString& text) const;
    void openFolder(const std::optional<QString>& id, const QString& name) const;
    void runDelete(const QStringList& ids, const QString& successText, const QStringList& currentPath);
    void whenListLoaded(const std::optional<QString>& parentId, std::function<void(QList<FolderPlanTaskVo>)> done);
    void collectFolderNoteIds(const QString& folderId, std::shared_ptr<NoteWalk> walk, std::function<void()> done);
    void walkRows(std::shared_ptr<NoteWalk> walk, QList<FolderPlanTaskVo> rows, qsizetype from,
                  std::function<void()> done);
    void setPlan(const ReviewPlan& plan, const QStringList& noteIds, std::function<void()> afterSave);
    void openPicker(std::function<void(const ReviewPlan&)> onChosen);

    platform::ProviderScope& m_scope;
    TreePanelUi m_ui;
    FolderTreeCallbacks m_callbacks;
    std::optional<QString> m_currentFolderId;
    QSet<QString> m_expandedIds;
    QStringList m_selectedIds;
    QHash<QString, FolderPlanTaskVo> m_selectedItems;
    QString m_query;
    QString m_foldedQuery;
    bool m_selectionMode = false;
    bool m_busy = false;
    bool m_dragging = false;
};

} // namespace bw

#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QWidget>

#include "app/features/notes/presentation/tree/folder_tree_panel_state.h"
#include "app/features/notes/presentation/tree/tree_panel_ui.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace bw {

class TreeCanvas;
class TreeLevel;
class TreeRootChip;
class TreeRowBase;

// The left column of the notes page: the whole tree of folders and notes,
// loaded level by level, with search, selection, drag and drop and the
// context menus. The page keeps one panel; its state lives with it.
class FolderTreePanel final : public QWidget
{
    Q_OBJECT
public:
    FolderTreePanel(std::optional<QString> currentFolderId,
                    std::function<void(std::optional<QString> id, QString name)> onOpenFolder,
                    std::function<void(QString noteId)> onOpenNote, std::function<void()> onCreateNote,
                    std::function<void(std::optional<QString> folderId)> onCreateNoteAt, QWidget* parent = nullptr);
    // With the window's layers replaced (tests). Built at once when parent is
    // given, else once the event loop runs (the page has placed it by then).
    FolderTreePanel(std::optional<QString> currentFolderId,
                    std::function<void(std::optional<QString> id, QString name)> onOpenFolder,
                    std::function<void(QString noteId)> onOpenNote, std::function<void()> onCreateNote,
                    std::function<void(std::optional<QString> folderId)> onCreateNoteAt, TreePanelUi ui,
                    QWidget* parent = nullptr);
    ~FolderTreePanel() override;

    void setCurrentFolderId(std::optional<QString> id);
    // 300 from a window width of 1280 on, else 250.
    [[nodiscard]] static int panelWidth(int windowWidth);

    [[nodiscard]] FolderTreePanelState& state() const { return *m_state; }
    [[nodiscard]] TreeLevel* topLevel() const { return m_top.get(); }
    [[nodiscard]] QLineEdit* searchField() const { return m_search; }
    [[nodiscard]] QWidget* treeArea() const;
    // The widget of the shown row with this id, scrolled into sight; nullptr
    // when the search or a closed folder hides it.
    TreeRowBase* showRow(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void start(std::optional<QString> currentFolderId, FolderTreeCallbacks callbacks, std::optional<TreePanelUi> ui);
    void build(FolderTreeCallbacks callbacks, std::optional<TreePanelUi> ui);
    void refresh();

    std::optional<QString> m_pendingFolderId;

    FolderTreePanelState* m_state = nullptr;
    TreeRootChip* m_root = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_toolbar = nullptr;
    QLabel* m_selectedCount = nullptr;
    QPushButton* m_move = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_exit = nullptr;
    QScrollArea* m_scroll = nullptr;
    TreeCanvas* m_canvas = nullptr;
    // Destroyed before the state it reads.
    std::unique_ptr<TreeLevel> m_top;
};

} // namespace bw

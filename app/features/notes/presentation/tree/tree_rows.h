#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "app/features/notes/presentation/tree/tree_drag_data.h"

class QPainter;
class QVariantAnimation;

namespace bw {

class FolderTreePanelState;
class TreeLevel;
class TreeSelectionCheckbox;

// A folder of a level, with the level of its children while it is open.
class TreeNode final
{
public:
    // path: the ids of the folders above it, top first.
    TreeNode(FolderPlanTaskVo item, QStringList path);
    ~TreeNode();
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    [[nodiscard]] const FolderPlanTaskVo& item() const { return m_item; }
    [[nodiscard]] const QStringList& path() const { return m_path; }
    [[nodiscard]] bool canDrop(const DraggedObject& dragged) const;
    [[nodiscard]] TreeLevel* childLevel() const { return m_child.get(); }

private:
    friend class TreeLevel;

    void setItem(FolderPlanTaskVo item);

    FolderPlanTaskVo m_item;
    QString m_foldedTitle;
    QStringList m_path;
    std::unique_ptr<TreeLevel> m_child;
};

// One level of the tree: the rows of one parent (none: the top), loaded
// through that parent's folder list, folders first, then notes. It holds
// data only; the panel's view gives widgets to the rows in sight.
class TreeLevel final : public QObject
{
    Q_OBJECT
public:
    static constexpr int indentPerDepth = 22;
    static constexpr int folderIndent = 10;

    // path: the ids of the folders above this level, top first. onChanged is
    // told whenever what the level shows may have changed.
    TreeLevel(FolderTreePanelState& state, std::optional<QString> parentId, int depth, QStringList path,
              std::function<void()> onChanged);
    ~TreeLevel() override;

    // Brings filter and expansion up to the panel's state: closes the levels
    // below that were closed and opens those the user opened. A folder the
    // search opens waits for openInSight.
    void refresh();
    // Opens the level of a shown folder that the search opened, once the view
    // comes to it: a search over thousands of folders loads only those seen.
    void openInSight(const TreeNode& node);

    [[nodiscard]] const std::optional<QString>& parentId() const { return m_parentId; }
    [[nodiscard]] int depth() const { return m_depth; }
    [[nodiscard]] const std::vector<std::unique_ptr<TreeNode>>& folderNodes() const { return m_nodes; }
    [[nodiscard]] const std::vector<const FolderPlanTaskVo*>& noteRows() const { return m_notes; }
    // The rows the search leaves, as of the last refresh.
    [[nodiscard]] const QList<const TreeNode*>& shownFolders() const { return m_shownFolders; }
    [[nodiscard]] const QList<const FolderPlanTaskVo*>& shownNotes() const { return m_shownNotes; }
    // "加载失败" or "无匹配结果" while shown, else "".
    [[nodiscard]] QString messageText() const;
    [[nodiscard]] bool isFailed() const { return m_failed; }
    [[nodiscard]] bool isLoadingShown() const { return m_loading; }

private:
    void listChanged();
    // folded: the notes' folded titles, in their order, worked out already.
    void applyRows(const QList<FolderPlanTaskVo>& rows, std::vector<QString>* folded = nullptr);
    // Folds a large list's note titles on a worker, then applies it.
    void foldAway(const QList<FolderPlanTaskVo>& rows);
    void applyFolded(std::uint64_t ticket, const QList<FolderPlanTaskVo>& rows, std::vector<QString>* folded);
    void open(TreeNode& node);

    FolderTreePanelState& m_state;
    std::optional<QString> m_parentId;
    int m_depth;
    QStringList m_path;
    std::function<void()> m_onChanged;
    bool m_failed = false;
    bool m_loading = false;
    bool m_listPending = false;
    std::uint64_t m_foldTicket = 0; // the latest list sent to be folded
    std::optional<QList<FolderPlanTaskVo>> m_rows;
    std::vector<std::unique_ptr<TreeNode>> m_nodes;
    std::vector<const FolderPlanTaskVo*> m_notes; // rows of m_rows
    std::vector<QString> m_foldedNoteTitles;
    QList<const TreeNode*> m_shownFolders;
    QList<const FolderPlanTaskVo*> m_shownNotes;
};

// The widget of a row in sight, shared by folders and notes: click,
// Ctrl+click, right-click and dragging out. The view reuses it for other
// rows as the tree scrolls.
class TreeRowBase : public QWidget
{
    Q_OBJECT
public:
    TreeRowBase(FolderTreePanelState& state, QWidget* parent);

    [[nodiscard]] const FolderPlanTaskVo& item() const { return m_item; }
    // Shows the row of item at depth; path: the ids of the folders above it.
    virtual void bind(const FolderPlanTaskVo& item, int depth, const QStringList& path);
    [[nodiscard]] bool isDragging() const { return m_dragging; }
    [[nodiscard]] TreeSelectionCheckbox* checkbox() const { return m_checkbox; }
    // What a plain or Ctrl click does.
    void activate(Qt::KeyboardModifiers modifiers);
    virtual void refresh();

protected:
    virtual void open() = 0;
    // The left edge of the row's content, after the check box.
    [[nodiscard]] int contentLeft() const;
    [[nodiscard]] bool isTinted() const;
    void paintTint(QPainter& p) const;
    void paintTitle(QPainter& p, int left, int right, bool bright) const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Presses that a subclass handles itself (the chevron).
    virtual bool handlePress(QPoint) { return false; }

    FolderTreePanelState& m_state;
    FolderPlanTaskVo m_item;
    int m_depth = 0;
    QStringList m_path;

private:
    void startDrag(QPoint grabbedAt);

    struct Look
    {
        bool selecting;
        bool tinted;
        bool current;
        bool operator==(const Look&) const = default;
    };
    TreeSelectionCheckbox* m_checkbox;
    std::optional<Look> m_look;
    std::optional<QPoint> m_pressAt;
    bool m_dragging = false;
};

// A folder row (36 high): chevron, icon, name and count; it takes drops.
class TreeFolderRow final : public TreeRowBase
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 36;

    TreeFolderRow(FolderTreePanelState& state, QWidget* parent);
    void bind(const FolderPlanTaskVo& item, int depth, const QStringList& path) override;
    void refresh() override;
    [[nodiscard]] bool canDrop(const DraggedObject& dragged) const;
    [[nodiscard]] bool isDropHovered() const { return m_dropHover; }

protected:
    void open() override;
    bool handlePress(QPoint at) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    [[nodiscard]] QRect chevronRect() const;
    void setExpanded(bool expanded, bool animate);
    void setDropHover(bool on);

    QVariantAnimation* m_turn;
    double m_angle = 0;
    bool m_dropHover = false;
};

// A note row (30 high): a drag source, never a drop target.
class TreeNoteRow final : public TreeRowBase
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;

    TreeNoteRow(FolderTreePanelState& state, QWidget* parent);

protected:
    void open() override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace bw

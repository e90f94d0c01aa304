#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "app/features/notes/presentation/tree/tree_drag_data.h"

class QPainter;
class QVBoxLayout;

namespace bw {

class FolderTreePanelState;
class Spinner;
class TreeNode;
class TreeNoteRow;
class TreeSelectionCheckbox;

namespace platform {
class PlainLabel;
}

// One level of the tree: the rows of one parent (none: the top), loaded
// through that parent's folder list, folders first, then notes.
class TreeLevel final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int indentPerDepth = 22;
    static constexpr int folderIndent = 10;

    // path: the ids of the folders above this level, top first.
    TreeLevel(FolderTreePanelState& state, std::optional<QString> parentId, int depth, QStringList path,
              QWidget* parent = nullptr);

    // Brings filter, tints and expansion up to the panel's state.
    void refresh();

    [[nodiscard]] const std::optional<QString>& parentId() const { return m_parentId; }
    [[nodiscard]] int depth() const { return m_depth; }
    [[nodiscard]] const QList<TreeNode*>& folderNodes() const { return m_nodes; }
    [[nodiscard]] const QList<TreeNoteRow*>& noteRows() const { return m_notes; }
    // "加载失败" or "无匹配结果" while shown, else "".
    [[nodiscard]] QString messageText() const;
    [[nodiscard]] bool isLoadingShown() const;

private:
    void listChanged();
    void applyRows(const QList<FolderPlanTaskVo>& rows);

    FolderTreePanelState& m_state;
    std::optional<QString> m_parentId;
    int m_depth;
    QStringList m_path;
    QVBoxLayout* m_layout;
    QWidget* m_spinnerRow = nullptr;
    Spinner* m_spinner;
    platform::PlainLabel* m_message;
    bool m_failed = false;
    bool m_listPending = false;
    std::optional<QList<FolderPlanTaskVo>> m_rows;
    QList<TreeNode*> m_nodes;
    QList<TreeNoteRow*> m_notes;
};

// The part of a row shared by folders and notes: click, Ctrl+click,
// right-click and dragging out.
class TreeRowBase : public QWidget
{
    Q_OBJECT
public:
    TreeRowBase(FolderTreePanelState& state, FolderPlanTaskVo item, int depth, QWidget* parent);

    [[nodiscard]] const FolderPlanTaskVo& item() const { return m_item; }
    void setItem(FolderPlanTaskVo item);
    [[nodiscard]] bool isDragging() const { return m_dragging; }
    [[nodiscard]] TreeSelectionCheckbox* checkbox() const { return m_checkbox; }
    // What a plain or Ctrl click does.
    void activate(Qt::KeyboardModifiers modifiers);
    void refresh();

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
    int m_depth;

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

// A folder row (36 high) with its child level under it when expanded.
class TreeNode final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 36;

    TreeNode(FolderTreePanelState& state, FolderPlanTaskVo item, int depth, QStringList path,
             QWidget* parent = nullptr);

    [[nodiscard]] const FolderPlanTaskVo& item() const;
    void setItem(FolderPlanTaskVo item);
    void refresh();
    [[nodiscard]] bool canDrop(const DraggedObject& dragged) const;
    [[nodiscard]] TreeRowBase* row() const { return m_row; }
    [[nodiscard]] TreeLevel* childLevel() const { return m_child; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // The child level's rows changed: take its new height.
    void childLevelChanged();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();

    FolderTreePanelState& m_state;
    int m_depth;
    QStringList m_path;
    TreeRowBase* m_row;
    TreeLevel* m_child = nullptr;
};

// A note row (30 high): a drag source, never a drop target.
class TreeNoteRow final : public TreeRowBase
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;

    TreeNoteRow(FolderTreePanelState& state, FolderPlanTaskVo item, int depth, QWidget* parent = nullptr);

protected:
    void open() override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace bw

#pragma once

#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

namespace bw {

class FolderTreePanelState;
class Spinner;
class TreeFolderRow;
class TreeLevel;
class TreeNode;
class TreeNoteRow;
class TreeRowBase;
struct FolderPlanTaskVo;

// The tree area's content, as high as every shown row together: only the
// rows in sight (and a few around them) have widgets, taken from a pool and
// placed as it scrolls, so a search or an opened folder of thousands of rows
// costs a walk over data and a screenful of widgets. A right-click beside
// the rows opens the blank menu.
class TreeCanvas final : public QWidget
{
    Q_OBJECT
public:
    TreeCanvas(FolderTreePanelState& state, QWidget* parent = nullptr);
    ~TreeCanvas() override;

    // none: the levels are going; nothing is shown and no line is kept.
    void setTopLevel(TreeLevel* top);
    // What the levels show may have changed: lays out again before the next
    // use, and soon.
    void invalidate();
    // Lays the rows out again now.
    void rebuild();
    // The widget of the row with this id, scrolled into sight; nullptr when
    // the row is not shown.
    TreeRowBase* showRow(const QString& id);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A level's notes are one line of rows as high as each other, so a level
    // of 100,000 notes costs one line, not one each.
    enum class LineKind { folder, notes, spinner, message };
    struct Line
    {
        LineKind kind;
        TreeLevel* level;
        const TreeNode* node; // folder lines
        int depth;
        int y;
        int height;
    };

    void addLevel(TreeLevel& level, int& y);
    void placeRows();
    [[nodiscard]] std::pair<std::size_t, std::size_t> linesWithin(int top, int bottom) const;
    TreeRowBase* takeRow(LineKind kind);

    FolderTreePanelState& m_state;
    TreeLevel* m_top = nullptr;
    std::vector<Line> m_lines;
    int m_total = 0;
    bool m_dirty = true;
    bool m_rebuildPosted = false;
    QHash<QString, TreeRowBase*> m_bound;
    QList<TreeFolderRow*> m_freeFolders;
    QList<TreeNoteRow*> m_freeNotes;
    QList<Spinner*> m_spinners;
};

} // namespace bw

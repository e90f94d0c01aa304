#pragma once

#include <optional>
#include <variant>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/features/notes/domain/folder_plan_task_vo.h"

class QMimeData;

namespace bw {

// Several rows of the tree dragged together; never empty.
struct TreeDragData
{
    QList<FolderPlanTaskVo> items;

    [[nodiscard]] QStringList ids() const;
    [[nodiscard]] bool isBatch() const { return items.size() >= 2; }
    // "移动 N 个项目" for a batch, else the single item's title.
    [[nodiscard]] QString feedbackLabel() const;

    bool operator==(const TreeDragData&) const = default;
};

// What a drag carries once its token is resolved: nothing we know, one row
// (from the tree or the note list), or a batch of the tree.
using DraggedObject = std::variant<std::monostate, FolderPlanTaskVo, TreeDragData>;

// A batch with items is taken as it is, a row with an id becomes a batch of
// one; anything else is refused.
[[nodiscard]] std::optional<TreeDragData> normalizeTreeDragData(const DraggedObject& dragged);

// Whether a folder row accepts the drag: every dragged row passes
// folderAcceptsDrop. path holds the ids of the folders the row is shown
// under in the tree, top first.
[[nodiscard]] bool canDropOnFolder(const FolderPlanTaskVo& target, const QStringList& path,
                                   const DraggedObject& dragged);

// The drag's contents (the process-local token) and back; a drag from
// outside the application resolves to nothing.
[[nodiscard]] QMimeData* mimeDataFor(const TreeDragData& data);
[[nodiscard]] DraggedObject draggedObjectOf(const QMimeData* mime);

} // namespace bw

#include "app/features/notes/presentation/tree/tree_drag_data.h"

#include <algorithm>

#include <QMimeData>

#include "app/features/notes/presentation/list/note_drag_payload.h"
#include "app/features/notes/presentation/tree/tree_texts.h"

namespace bw {

QStringList TreeDragData::ids() const
{
    QStringList out;
    out.reserve(items.size());
    for (const FolderPlanTaskVo& item : items)
        out << item.id.value_or(QString());
    return out;
}

QString TreeDragData::feedbackLabel() const
{
    if (isBatch())
        return tree_texts::batchLabel(items.size());
    return items.isEmpty() ? QString() : items.front().title;
}

std::optional<TreeDragData> normalizeTreeDragData(const DraggedObject& dragged)
{
    if (const auto* batch = std::get_if<TreeDragData>(&dragged)) {
        if (batch->items.isEmpty())
            return std::nullopt;
        return *batch;
    }
    if (const auto* row = std::get_if<FolderPlanTaskVo>(&dragged)) {
        if (!row->id || row->id->isEmpty())
            return std::nullopt;
        return TreeDragData{{*row}};
    }
    return std::nullopt;
}

namespace {

// Stored ancestors fit the row when they end with its parent (a top-level
// row has none); anything else was written wrongly or could not be read.
bool ancestorsReadable(const FolderPlanTaskVo& target)
{
    const QString parent = target.parentId.value_or(QString());
    if (parent.isEmpty())
        return !target.ancestors || target.ancestors->isEmpty();
    return target.ancestors && !target.ancestors->isEmpty() && target.ancestors->back() == parent;
}

} // namespace

bool canDropOnFolder(const FolderPlanTaskVo& target, const QStringList& path, const DraggedObject& dragged)
{
    const std::optional<TreeDragData> data = normalizeTreeDragData(dragged);
    if (!data || !target.id)
        return false;
    const bool trusted = ancestorsReadable(target);
    const QStringList stored = target.ancestors.value_or(QStringList());
    return std::none_of(data->items.begin(), data->items.end(), [&](const FolderPlanTaskVo& item) {
        if (!item.id || item.id->isEmpty() || *item.id == *target.id)
            return true;
        if (item.type != ContentType::folder)
            return false;
        return !trusted || stored.contains(*item.id) || path.contains(*item.id);
    });
}

QMimeData* mimeDataFor(const TreeDragData& data)
{
    // One row travels as the row itself, so the note list's folder cards take it too.
    return createBatchDragData(data.items);
}

DraggedObject draggedObjectOf(const QMimeData* mime)
{
    const std::optional<NoteDragPayload> payload = readNoteDragPayload(mime);
    if (!payload || payload->items.isEmpty())
        return std::monostate{};
    if (payload->isBatch())
        return TreeDragData{payload->items};
    return payload->items.front();
}

} // namespace bw

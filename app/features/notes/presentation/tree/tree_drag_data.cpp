/*
 * Turns dragged tree rows into mime data and back, and decides whether a folder takes them.
 * draggedObjectOf() reads the payload into a DraggedObject, normalizeTreeDragData() brings a row
 * or a batch to one shape, and canDropOnFolder() tests every item of that shape against the
 * target. Data that can't be read or holds no items ends as a refused drop.
 */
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
    // An item without an id adds an empty string, so the result lines up with items index by
    // index.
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

bool canDropOnFolder(const FolderPlanTaskVo& target, const QStringList& path, const DraggedObject& dragged)
{
    const std::optional<TreeDragData> data = normalizeTreeDragData(dragged);
    // all_of() is true for an empty range, so this relies on normalizeTreeDragData() having
    // refused an empty batch.
    return data && std::all_of(data->items.begin(), data->items.end(), [&](const FolderPlanTaskVo& item) {
               return folderAcceptsDrop(target, item, path);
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

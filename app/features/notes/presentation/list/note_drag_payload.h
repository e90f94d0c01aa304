#pragma once

#include <optional>

#include <QList>
#include <QStringList>

#include "app/features/notes/domain/folder_plan_task_vo.h"

class QMimeData;

namespace bw {

// The only format a notes drag carries. Its bytes are a token of this process;
// the rows stay in a registry here, so a drop from another application (or
// another run of this one) finds no entry and is refused.
inline constexpr char noteDragMimeType[] = "application/x-brindlewick-items";

// What a notes drag holds: one row (folder cards of the list and the tree
// accept it) or a batch of two or more rows (only the tree accepts it).
struct NoteDragPayload
{
    QList<FolderPlanTaskVo> items;

    [[nodiscard]] bool isBatch() const { return items.size() >= 2; }
    bool operator==(const NoteDragPayload&) const = default;
};

// New mime data for QDrag (which takes ownership). The registry entry lives as
// long as the mime data does. UI thread only.
[[nodiscard]] QMimeData* createRowDragData(const FolderPlanTaskVo& row);
// Fewer than two rows make a single-row drag (one) or nothing (none).
[[nodiscard]] QMimeData* createBatchDragData(const QList<FolderPlanTaskVo>& rows);

// The payload of a drag started in this process, or none for anything else.
[[nodiscard]] std::optional<NoteDragPayload> readNoteDragPayload(const QMimeData* data);
// The dragged row when the drag holds exactly one row; none for a batch.
[[nodiscard]] std::optional<FolderPlanTaskVo> readDraggedRow(const QMimeData* data);

// The one drop rule of the tree's folder rows and the list's folder cards: a
// row never lands on itself, and a folder never inside its own subtree. A
// top-level target (no parent) has no ancestors; a nested target whose stored
// ancestors are unknown (or do not end with its parent) refuses folders, since
// it may lie inside them. shownPath adds the ids the tree shows the target
// under, top first.
[[nodiscard]] bool folderAcceptsDrop(const FolderPlanTaskVo& target, const FolderPlanTaskVo& dragged,
                                     const QStringList& shownPath = {});

} // namespace bw

#pragma once

#include <QList>

#include "app/core/journal/change_collector.h"
#include "app/core/journal/sync_item.h"

namespace bw {

// The upload: each pending row of the six synchronised types rebuilt from the
// entity's current row (soft-deleted rows included) in its service shape,
// types in the order FOLDER, PLAN, TASK, CARD, REVIEW_LOG, SCHEDULER_CONFIG,
// rows of a type in journal order. `data` is null when the row is gone; a row
// that cannot be read is reported on the console and stays pending.
[[nodiscard]] QList<SyncItem> collectAllChanges(const ChangeCollector& journal);
[[nodiscard]] QList<SyncItem> collectFolderChanges(const ChangeCollector& journal);
[[nodiscard]] QList<SyncItem> collectPlanChanges(const ChangeCollector& journal);
[[nodiscard]] QList<SyncItem> collectTaskChanges(const ChangeCollector& journal);
[[nodiscard]] QList<SyncItem> collectCardChanges(const ChangeCollector& journal);
[[nodiscard]] QList<SyncItem> collectReviewLogChanges(const ChangeCollector& journal);
[[nodiscard]] QList<SyncItem> collectSchedulerConfigChanges(const ChangeCollector& journal);

} // namespace bw

/*
 * Turns a downloaded review log into a review_log row and writes it through a DownloadWriter. The
 * overload without a writer opens a transaction, builds a writer on the stored clock and calls the
 * other one, which passes convertLogData to the shared applyLogLike.
 */
#include "app/features/sync/apply/review_log_sync_applier.h"

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/sync/apply/applier_rows.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

const applier_rows::Columns logColumns{
    "id",     "user_id", "task_id",     "folder_id",        "plan_id",     "algorithm_type", "grade",
    "rating", "delta_t", "review_time", "next_review_time", "create_time", "update_time",    "delete_time"};

} // namespace

// An empty clock, which is the default argument, is replaced by systemNowMs.
ReviewLogSyncApplier::ReviewLogSyncApplier(Clock systemClock)
    : m_clock(systemClock ? std::move(systemClock) : Clock(systemNowMs))
{
}

Json ReviewLogSyncApplier::convertLogData(const QString& userId, const Json& data, qint64 now)
{
    Json row = applier_rows::mapKeys(data, logColumns);
    // The signed-in user owns every downloaded row, whatever the item says.
    row["user_id"] = platform::toUtf8(userId);
    const Json nowValue(static_cast<std::int64_t>(now));
    // Defaults come after the key mapping, so they look at column names, whichever key style the
    // data used. An item without any times gets the same now for review, create and update;
    // next_review_time gets no default.
    applier_rows::fallback(row, "grade", -1);
    applier_rows::fallback(row, "algorithm_type", 1);
    applier_rows::fallback(row, "review_time", nowValue);
    applier_rows::fallback(row, "create_time", nowValue);
    applier_rows::fallback(row, "update_time", nowValue);
    return row;
}

bool ReviewLogSyncApplier::processItem(DownloadWriter& writer, const QString& userId, const SyncItem& item)
{
    return applier_rows::applyLogLike(writer, u"review_log"_s, userId, item, &ReviewLogSyncApplier::convertLogData);
}

void ReviewLogSyncApplier::processItem(const QString& userId, const SyncItem& item)
{
    // The inner result is dropped, so the caller cannot tell an item with nothing to write from a
    // written one.
    DatabaseService::transaction([&](platform::Transaction& txn) {
        DownloadWriter writer(txn, m_clock);
        processItem(writer, userId, item);
    });
}

} // namespace bw

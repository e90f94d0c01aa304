/*
 * Turns a downloaded weight profile into a scheduler_config row and keeps the resolver's cached
 * weights in step with it. The overload with a writer only writes, inside the caller's
 * transaction. The other one opens its own transaction, calls the first and then drops the user's
 * cache where needed.
 */
#include "app/features/sync/apply/scheduler_config_sync_applier.h"

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/sync/apply/applier_rows.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

const applier_rows::Columns configColumns{"id",          "user_id",      "config_type", "scope_type",      "scope_id",
                                          "weights",     "review_count", "converged",   "trainer_version", "version",
                                          "create_time", "update_time",  "delete_time"};

} // namespace

SchedulerConfigSyncApplier::SchedulerConfigSyncApplier(Clock systemClock)
    : m_clock(systemClock ? std::move(systemClock) : Clock(systemNowMs))
{
}

Json SchedulerConfigSyncApplier::convertConfigData(const QString& userId, const Json& data, qint64 now)
{
    Json row = applier_rows::mapKeys(data, configColumns);
    row["user_id"] = platform::toUtf8(userId);
    // A JSON true becomes 1 and false 0; a value of another kind stays as it came.
    if (const auto it = row.find("converged"); it != row.end() && it->is_boolean())
        *it = it->get<bool>() ? 1 : 0;
    // The weights column holds JSON text, also when a list arrives.
    if (const auto it = row.find("weights"); it != row.end() && it->is_structured())
        *it = platform::dumpJsonUtf8(*it);
    const Json nowValue(static_cast<std::int64_t>(now));
    applier_rows::fallback(row, "scope_id", "");
    applier_rows::fallback(row, "config_type", "FSRS7_WEIGHTS");
    // The default is text, not a JSON list, because the conversion to text has already run. A
    // profile without weights thus gets the same two characters as one that sent an empty list.
    applier_rows::fallback(row, "weights", "[]");
    applier_rows::fallback(row, "create_time", nowValue);
    applier_rows::fallback(row, "update_time", nowValue);
    return row;
}

bool SchedulerConfigSyncApplier::processItem(DownloadWriter& writer, const QString& userId, const SyncItem& item)
{
    return applier_rows::applyLogLike(writer, u"scheduler_config"_s, userId, item,
                                      &SchedulerConfigSyncApplier::convertConfigData);
}

void SchedulerConfigSyncApplier::processItem(const QString& userId, const SyncItem& item)
{
    // The cache is dropped after this returns, not inside the lambda, where a reader could load
    // the old weights again before the commit. If the transaction throws, the cache stays as it
    // was.
    const bool wrote = DatabaseService::transaction([&](platform::Transaction& txn) {
        DownloadWriter writer(txn, m_clock);
        return processItem(writer, userId, item);
    });
    // A create or update without data returns before the cache is touched.
    const bool emptyWrite = !wrote
        && (item.operation == sync_operation::create || item.operation == sync_operation::update);
    // A deletion gets here even when wrote is false, since only a create or update counts as an
    // empty write.
    if (!emptyWrite)
        Fsrs7ParamResolver::instance().invalidate(userId);
}

} // namespace bw

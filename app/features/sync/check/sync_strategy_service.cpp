/*
 * Decides whether the next sync is full or incremental and gives a reason text with the choice.
 * The checks run in a fixed order and the first that applies wins: owner and token of the stored
 * position, last sync time, a stored request for a full sync, then the age of the last sync.
 * Nothing is written here.
 */
#include "app/features/sync/check/sync_strategy_service.h"
#include "platform/core/time_units.h"

#include "app/core/journal/sync_position.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

namespace bw {

namespace {
constexpr std::int64_t fullSyncAfterMs = 7 * platform::dayMs;
} // namespace

const platform::Provider<SyncStrategyService> syncStrategyServiceProvider(
    [](platform::Ref&) { return std::make_shared<SyncStrategyService>(); }, QStringLiteral("syncStrategyService"));

SyncStrategyService::SyncStrategyService(StorageService settings)
    : m_settings(settings)
{
}

SyncStrategy SyncStrategyService::determineSyncStrategy(const QString& userId, std::optional<std::int64_t> nowMs) const
{
    // The cycle forgets another account's position before it sends anything,
    // so continuing from it would be an incremental request without a token.
    const bool own = !userId.isEmpty() && m_settings.getText(QStringLiteral("last_sync_user_id")) == userId;
    const nlohmann::ordered_json token = m_settings.get(QStringLiteral("last_sync_token"));
    if (!own || token.is_null() || (token.is_string() && token.get<std::string>().empty()))
        return {true, QStringLiteral("首次同步，无同步令牌")};
    const std::int64_t now = nowMs.value_or(QDateTime::currentMSecsSinceEpoch());
    const nlohmann::ordered_json stored = m_settings.get(QStringLiteral("last_sync_time"));
    // The integer test comes first because get<std::int64_t>() throws on a text value. A stored 0
    // also counts as no time.
    const bool usable = stored.is_number_integer() && stored.get<std::int64_t>() != 0
        && stored.get<std::int64_t>() <= now;
    if (!usable)
        return {true, QStringLiteral("无最后同步时间记录")};
    if (m_settings.get(sync_settings::fullSyncRequested) == true)
        return {true, QStringLiteral("上次同步有无法读取的数据，重新全量同步")};
    // An age of exactly fullSyncAfterMs still syncs incrementally; one millisecond more makes it
    // full.
    if (now - stored.get<std::int64_t>() > fullSyncAfterMs)
        return {true, QStringLiteral("超过7天未同步，建议全量同步")};
    return {false, QStringLiteral("正常增量同步")};
}

} // namespace bw

#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "app/core/storage/storage_service.h"
#include "platform/state/provider.h"

namespace bw {

struct SyncStrategy
{
    bool needFullSync = false;
    QString reason;
    bool operator==(const SyncStrategy&) const = default;
};

// Full or incremental, from the stored sync token and the last sync time.
class SyncStrategyService
{
public:
    explicit SyncStrategyService(StorageService settings = {});

    // For the account userId: a position stored for another account (or for
    // no known one) counts as no token. nowMs defaults to the system clock. A
    // stored time that is not an integer, or lies in the future (the clock was
    // set back), counts as no time: a full sync then runs and rewrites it,
    // instead of failing every run.
    [[nodiscard]] SyncStrategy determineSyncStrategy(const QString& userId,
                                                     std::optional<std::int64_t> nowMs = std::nullopt) const;

private:
    StorageService m_settings;
};

extern const platform::Provider<SyncStrategyService> syncStrategyServiceProvider;

} // namespace bw

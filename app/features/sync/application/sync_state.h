#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

namespace bw {

enum class SyncStatus { idle, syncing, success, error };

// What the status bar shows of synchronisation. Only 0 and 100 are ever set
// as progress.
struct SyncState
{
    SyncStatus status = SyncStatus::idle;
    std::optional<QString> lastError;
    qint64 pendingCount = 0;
    int progress = 0;

    // status, pendingCount and progress keep their values when not given;
    // lastError takes the given value and is cleared when not given.
    struct Changes
    {
        std::optional<SyncStatus> status = {};
        std::optional<QString> lastError = {};
        std::optional<qint64> pendingCount = {};
        std::optional<int> progress = {};
    };
    [[nodiscard]] SyncState copyWith(const Changes& c) const
    {
        return {c.status.value_or(status), c.lastError, c.pendingCount.value_or(pendingCount),
                c.progress.value_or(progress)};
    }

    bool operator==(const SyncState&) const = default;
};

} // namespace bw

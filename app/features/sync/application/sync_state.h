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
    // Local changes not yet on the service that the last cycle's download
    // replaced with another device's (a later edit, a deletion).
    int replacedLocalEdits = 0;

    // status, pendingCount and progress keep their values when not given;
    // lastError and replacedLocalEdits take the given value and are cleared
    // when not given.
    struct Changes
    {
        std::optional<SyncStatus> status = {};
        std::optional<QString> lastError = {};
        std::optional<qint64> pendingCount = {};
        std::optional<int> progress = {};
        int replacedLocalEdits = 0;
    };
    [[nodiscard]] SyncState copyWith(const Changes& c) const
    {
        return {c.status.value_or(status), c.lastError, c.pendingCount.value_or(pendingCount),
                c.progress.value_or(progress), c.replacedLocalEdits};
    }

    bool operator==(const SyncState&) const = default;
};

} // namespace bw

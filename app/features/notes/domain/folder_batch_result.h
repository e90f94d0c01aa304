#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace bw {

// What a batch delete or move of folders and notes reports.
struct FolderBatchResult
{
    QStringList successIds;
    QStringList failedIds;
    int totalSuccess = 0;
    int totalFailed = 0;
    std::optional<int> totalUpdated; // a successful move: path updates written
    std::optional<QString> message;  // a refused move

    bool operator==(const FolderBatchResult&) const = default;
};

} // namespace bw

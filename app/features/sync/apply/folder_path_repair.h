#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/features/sync/apply/download_writer.h"
#include "platform/json/json.h"

namespace bw {

// A pending journal row that a path repair moved on: from version `from`
// (0: the repair wrote the row) to version `to`.
struct RepairedJournalRow
{
    QString entityId;
    qint64 from = 0;
    qint64 to = 0;

    bool operator==(const RepairedJournalRow&) const = default;
};

struct FolderPathRepair
{
    QStringList rewritten;
    QList<RepairedJournalRow> journal;
};

// Whether a pending journal row's recorded map is a path repair alone.
[[nodiscard]] bool isPathRepair(const platform::Json& journalData);

// Rows below a folder store its path. A download that moves a folder, or that
// brings a row whose path disagrees with its parent's, leaves stale paths
// behind, and every lookup by ancestor (counts, listings, a subtree delete)
// would still find those rows below the old place. Inside the download's
// transaction, rewrites the stored ancestors and level of each downloaded row
// and of every live row below it from its parent chain; the membership
// triggers follow the ancestors. The rewritten rows are journalled, so the
// service and the other devices get the same paths, except a downloaded row
// whose ancestors were right and whose level alone is mended (older writers
// stored a level short of the path); but a repair is no edit:
// a pending change keeps its time and recorded map, and a new row takes the
// row's own update time, so a concurrent edit elsewhere still wins over the
// fields the repair sends along; a download replaces a row whose pending
// change is a repair alone, and the repair then runs on what it brought.
// Parent chains that the download closed into a loop are broken first, the
// same way on every device: the folder of the loop moved last goes back to
// the top level, journalled like a repair.
FolderPathRepair repairFolderPaths(DownloadWriter& writer, const QString& userId, const QStringList& downloadedIds);

} // namespace bw

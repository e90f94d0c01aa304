#pragma once

#include <QString>
#include <QStringList>

#include "app/features/sync/apply/download_writer.h"

namespace bw {

// Rows below a folder store its path. A download that moves a folder, or that
// brings a row whose path disagrees with its parent's, leaves stale paths
// behind, and every lookup by ancestor (counts, listings, a subtree delete)
// would still find those rows below the old place. Inside the download's
// transaction, rewrites the stored ancestors and level of each downloaded row
// and of every live row below it from its parent chain; the membership
// triggers follow the ancestors. The rewritten rows are journalled, so the
// service and the other devices get the same paths. Returns their ids.
QStringList repairFolderPaths(DownloadWriter& writer, const QString& userId, const QStringList& downloadedIds);

} // namespace bw

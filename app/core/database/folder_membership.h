#pragma once

#include <functional>
#include <utility>

#include <QList>
#include <QString>

#include <QStringList>

namespace bw::platform {
class Database;
class Transaction;
} // namespace bw::platform

namespace bw {

// A row lies below a folder when the folder's id is an element of the row's
// ancestors list, however that list is spelled and whether or not it still
// agrees with the folder's own path. Two derived tables answer that by index:
//   folder_ancestry    (ancestor_id, user_id, is_live, folder_id, type): one entry
//                      per distinct element of each live row's ancestors
//                      (is_live is always 1: no reader wants deleted rows,
//                      and keeping entries for them made every delete write
//                      each entry twice more);
//   folder_live_counts (user_id, ancestor_id, type, amount): the live rows of
//                      each kind below each folder.
// Triggers on folders keep both current for every writer, the sync's
// INSERT OR REPLACE included; they hold no data of their own, so a file
// without them is rebuilt from folders at the next open.
inline constexpr const char* folderAncestryTable = "folder_ancestry";
inline constexpr const char* folderLiveCountsTable = "folder_live_counts";

void createFolderMembership(platform::Database& db);

// For a soft deletion of thousands of rows: `write` gives live folders rows a
// delete time, changes nothing else of them and no other rows, and returns the
// ids of the rows it changed. The triggers hold back meanwhile; the entries of
// those rows then leave the counts and the table in a few set-based statements.
void softDeleteFolderRows(platform::Transaction& txn, const std::function<QStringList(platform::Transaction&)>& write);

// Live rows of one user whose ancestors lose the elements `removed` and gain
// `added` while every other element stays, as the rows below a moved folder
// do: only those entries change, however many the rows have.
struct AncestryShift
{
    QStringList removed;
    QStringList added;
    QList<std::pair<QString, qint64>> rows; // id and kind
};

// For writes of thousands of rows (a move): `write` changes the ancestors,
// owner, kind or liveness of the folders rows with these ids and no others; the
// triggers hold back meanwhile, and the entries of those rows are then brought
// up to date in a few set-based statements. The rows of `shifts` (none of them
// in `ids`) are written by `write` too, stay live and have their entries shifted.
// With no ids and no shifts, `write` runs as it is.
void rewriteFolderRows(platform::Transaction& txn, const QStringList& ids, const QString& userId,
                       const QList<AncestryShift>& shifts, const std::function<void(platform::Transaction&)>& write);

} // namespace bw

#pragma once

#include <functional>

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
//                      per distinct element of each row's ancestors;
//   folder_live_counts (user_id, ancestor_id, type, amount): the live rows of
//                      each kind below each folder.
// Triggers on folders keep both current for every writer, the sync's
// INSERT OR REPLACE included; they hold no data of their own, so a file
// without them is rebuilt from folders at the next open.
inline constexpr const char* folderAncestryTable = "folder_ancestry";
inline constexpr const char* folderLiveCountsTable = "folder_live_counts";

void createFolderMembership(platform::Database& db);

// For writes of thousands of rows (a move, a subtree deletion): `write` changes
// the ancestors, owner, kind or liveness of the folders rows with these ids and
// no others; the triggers hold back meanwhile, and the entries of those rows
// are then brought up to date in a few set-based statements.
void rewriteFolderRows(platform::Transaction& txn, const QStringList& ids,
                       const std::function<void(platform::Transaction&)>& write);

} // namespace bw

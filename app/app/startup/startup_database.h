#pragma once

#include <optional>

#include <QString>

namespace bw {

// Why start-up cannot use the database file: the reason in words and the
// file's path. Only a file locked by another program may open on a retry.
struct DatabaseRefusal
{
    QString message;
    bool canRetry = false;

    bool operator==(const DatabaseRefusal&) const = default;
};

// Opens the local database as start-up's first access (created, or upgraded
// to the current schema). Gives the refusal when the file cannot be used
// (written by a newer build, damaged, locked, on a full disk, or not
// writable): start-up must then go no further, since everything after it
// would write a guest or a sign-in that the file cannot hold. The file is
// left as it was. A failure that is no refusal of the file is left to the
// next use, which tries again.
[[nodiscard]] std::optional<DatabaseRefusal> openDatabaseAtStart();

} // namespace bw

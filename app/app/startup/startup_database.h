#pragma once

#include <optional>

#include <QString>

namespace bw {

// Opens the local database as start-up's first access (created, or upgraded
// to the current schema). Gives the refusal's text (the file's path and what
// to do) when the file was written by a newer build: start-up must then go no
// further, since everything after it would write a guest or a sign-in that
// the refused file cannot hold. Any other failure to open is left to the next
// use, which tries again.
[[nodiscard]] std::optional<QString> openDatabaseAtStart();

} // namespace bw

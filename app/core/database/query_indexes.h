#pragma once

namespace bw::platform {
class Database;
}

namespace bw {

// Indexes for the hot queries beyond the schema's own list. Created at every
// open where missing, and made again where the file holds another definition:
// they change no stored data and no schema version, and an older build simply
// does not use them. The folder membership tables and
// their triggers (folder_membership.h) come with them.
void createQueryIndexes(platform::Database& db);

} // namespace bw

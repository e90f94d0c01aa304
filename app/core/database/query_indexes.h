#pragma once

namespace bw::platform {
class Database;
}

namespace bw {

// Indexes for the hot queries beyond the schema's own list. Created IF NOT
// EXISTS at every open: they change no stored data and no schema version, and
// an older build simply does not use them. The folder membership tables and
// their triggers (folder_membership.h) come with them.
void createQueryIndexes(platform::Database& db);

} // namespace bw

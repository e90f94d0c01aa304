#pragma once

namespace bw::platform { class SqlExecutor; }

namespace bw {

// Indexes for the hot queries beyond the schema's own list. Created IF NOT
// EXISTS at every open: they change no stored data and no schema version, and
// an older build simply does not use them.
void createQueryIndexes(platform::SqlExecutor& db);

} // namespace bw

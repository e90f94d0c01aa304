#pragma once

namespace bw::platform {
class SqlExecutor;
}

namespace bw {

// The upgrade callback of the open: brings a file of version 1 to 13 to the
// current schema, inside the open's exclusive transaction.
void migrateDatabase(platform::SqlExecutor& db, int oldVersion, int newVersion);

} // namespace bw

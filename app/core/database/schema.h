#pragma once

#include <vector>

namespace bw::platform {
class SqlExecutor;
}

namespace bw {

inline constexpr int databaseSchemaVersion = 14;

// Each creator runs its CREATE TABLE and then its indexes; every statement carries
// IF NOT EXISTS, so any creator may run again on a database that has its table.
void createUsersTable(platform::SqlExecutor& db);
void createSettingsTable(platform::SqlExecutor& db);
void createFoldersTable(platform::SqlExecutor& db);
void createPlansTable(platform::SqlExecutor& db);
void createUserPlanTaskTable(platform::SqlExecutor& db);
void createSyncItemsTable(platform::SqlExecutor& db);
void createAppConfigTable(platform::SqlExecutor& db);
void createNoteCardsTable(platform::SqlExecutor& db);
void createHardDeleteRecordsTable(platform::SqlExecutor& db);
void createPracticeTable(platform::SqlExecutor& db);
void createReviewLogTable(platform::SqlExecutor& db);
void createSchedulerConfigTable(platform::SqlExecutor& db);

using TableCreator = void (*)(platform::SqlExecutor&);

// The twelve creators in the order they run.
[[nodiscard]] const std::vector<TableCreator>& allTableCreators();

// The create callback of the open; the version is not used.
void createDatabaseTables(platform::SqlExecutor& db, int version);
// The first step of every upgrade: creates whatever table an old file lacks.
void ensureAllTablesExist(platform::SqlExecutor& db);

} // namespace bw

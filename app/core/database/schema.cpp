/*
 * Holds the SQL of the SQLite tables as constants and runs it on the executor the caller passes
 * in. Each exported creator hands its constant to run, and ensureAllTablesExist walks the list
 * from allTableCreators, for a new file and as the first step of an upgrade alike. A table that
 * exists is left as it is, so a column added here reaches old files only through a matching step
 * in migrateDatabase. That step comes after this list has run: an index here on such a column
 * would fail on an old file.
 */
#include "app/core/database/schema.h"

#include <initializer_list>

#include <QString>

#include <nlohmann/json.hpp>

#include "platform/sqlite/database.h"

namespace bw {

namespace {

// The list only views its array, which lives as long as the constant it initializes; a TableSchema
// returned by value from a function would keep a dangling list.
struct TableSchema
{
    const char* createTable;
    std::initializer_list<const char*> indexes;
};

const TableSchema usersSchema{
    R"(CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY NOT NULL,
  username TEXT NOT NULL,
  phone TEXT,
  nickname TEXT,
  avatar TEXT,
  email TEXT,
  create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL
))",
    {},
};

// UNIQUE on key is why the guest migration looks for an existing account setting before it inserts
// the re-keyed one.
const TableSchema settingsSchema{
    R"(CREATE TABLE IF NOT EXISTS settings (
  id TEXT PRIMARY KEY NOT NULL,
  key TEXT UNIQUE NOT NULL,
  value TEXT NOT NULL
))",
    {},
};

// A live row has a NULL delete_time, and a folder without a parent a NULL parent_id, which the
// foreign key accepts. Where the connection enforces foreign keys, a parent cannot be removed
// while children still point at it; a soft deletion is not held back.
const TableSchema foldersSchema{
    R"(CREATE TABLE IF NOT EXISTS folders (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  folder_name TEXT NOT NULL,
  parent_id TEXT,
  ancestors TEXT,
  describe TEXT,
  level INTEGER DEFAULT 1,
  type INTEGER DEFAULT 0,
  note_type TEXT NOT NULL DEFAULT 'qa',
  note_amount INTEGER DEFAULT 0,
  child_folder_amount INTEGER DEFAULT 0,
  version INTEGER DEFAULT 1,
  is_default INTEGER NOT NULL DEFAULT 0,
  create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL,
  delete_time INTEGER,
  FOREIGN KEY (parent_id) REFERENCES folders (id)
))",
    {"CREATE INDEX IF NOT EXISTS idx_folders_user_id ON folders (user_id)"},
};

const TableSchema plansSchema{
    R"(CREATE TABLE IF NOT EXISTS plans (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  plan_name TEXT NOT NULL,
  stages TEXT NOT NULL,
  plan_type TEXT DEFAULT 'ebbinghaus',
  target_r REAL DEFAULT 0.9,
  version INTEGER DEFAULT 1,
  is_default INTEGER NOT NULL DEFAULT 0,
  is_selected_default INTEGER NOT NULL DEFAULT 0,
  create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL,
  delete_time INTEGER
))",
    {"CREATE INDEX IF NOT EXISTS idx_plans_user_id ON plans (user_id)"},
};

// plan_id and folder_id have no foreign keys, so removing a plan or folder leaves its tasks. The
// review list index puts user_id and delete_time before the due time, so one user's live tasks are
// read as one range in due order. migrateDatabase repeats that index, and the two definitions must
// stay alike.
const TableSchema userPlanTaskSchema{
    R"(CREATE TABLE IF NOT EXISTS user_plan_task (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  plan_id TEXT NOT NULL,
  folder_id TEXT NOT NULL,
  current_stage INTEGER NOT NULL DEFAULT 0,
  last_review_time INTEGER,
  next_review_time INTEGER,
  stability REAL DEFAULT 1.0,
  difficulty REAL DEFAULT 5.0,
  review_count INTEGER DEFAULT 0,
  lapse_count INTEGER DEFAULT 0,
  last_grade INTEGER DEFAULT -1,
  consecutive_successes INTEGER DEFAULT 0,
  version INTEGER DEFAULT 1,
  is_default INTEGER NOT NULL DEFAULT 0,
  algorithm_type INTEGER DEFAULT 1,
  stability_fast REAL,
  create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL,
  delete_time INTEGER
))",
    {
        "CREATE INDEX IF NOT EXISTS idx_user_plan_task_user_id ON user_plan_task (user_id)",
        "CREATE INDEX IF NOT EXISTS idx_user_plan_task_review_list"
        " ON user_plan_task (user_id, delete_time, next_review_time)",
    },
};

// entity_id is not unique: several items for one entity can stand side by side. data can embed ids
// too, which is why the guest migration replaces them inside it.
const TableSchema syncItemsSchema{
    R"(CREATE TABLE IF NOT EXISTS sync_items (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  update_time INTEGER NOT NULL,
  operation TEXT NOT NULL,
  data TEXT NOT NULL
))",
    {
        "CREATE INDEX IF NOT EXISTS idx_sync_items_entity_type ON sync_items (entity_type)",
        "CREATE INDEX IF NOT EXISTS idx_sync_items_entity_id ON sync_items (entity_id)",
    },
};

const TableSchema appConfigSchema{
    R"(CREATE TABLE IF NOT EXISTS app_config (
  id TEXT PRIMARY KEY NOT NULL,
  key TEXT UNIQUE NOT NULL,
  value TEXT NOT NULL
))",
    {},
};

// The cascade acts on a real DELETE of the folder, and only while the connection enforces foreign
// keys; setting the folder's delete_time leaves its cards untouched.
const TableSchema noteCardsSchema{
    R"(CREATE TABLE IF NOT EXISTS note_cards (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  folder_id TEXT NOT NULL,
  card_type TEXT NOT NULL DEFAULT 'supplement',
  title TEXT,
  answer TEXT NOT NULL,
  extra TEXT,
  version INTEGER DEFAULT 1,
  is_default INTEGER NOT NULL DEFAULT 0,
  is_ai_generated INTEGER NOT NULL DEFAULT 0,
  create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL,
  delete_time INTEGER,
  FOREIGN KEY (folder_id) REFERENCES folders (id) ON DELETE CASCADE
))",
    {"CREATE INDEX IF NOT EXISTS idx_note_cards_user_id ON note_cards (user_id)"},
};

const TableSchema hardDeleteRecordsSchema{
    R"(CREATE TABLE IF NOT EXISTS hard_delete_records (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  hard_delete_time INTEGER NOT NULL,
  synced INTEGER DEFAULT 0
))",
    {
        "CREATE INDEX IF NOT EXISTS idx_hard_delete_synced ON hard_delete_records (synced)",
        "CREATE INDEX IF NOT EXISTS idx_hard_delete_entity ON hard_delete_records (entity_type, entity_id)",
        "CREATE INDEX IF NOT EXISTS idx_hard_delete_user_id ON hard_delete_records (user_id)",
    },
};

const TableSchema practiceRecordsSchema{
    R"(CREATE TABLE IF NOT EXISTS practice_records (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  practice_code TEXT NOT NULL,
  category TEXT NOT NULL,
  duration_ms INTEGER,
  score INTEGER,
  metrics TEXT,
  server_id TEXT,
  create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL,
  delete_time INTEGER
))",
    {
        "CREATE INDEX IF NOT EXISTS idx_practice_records_user ON practice_records (user_id)",
        "CREATE INDEX IF NOT EXISTS idx_practice_records_code ON practice_records (user_id, practice_code)",
    },
};

const TableSchema reviewLogSchema{
    R"(CREATE TABLE IF NOT EXISTS review_log (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  task_id TEXT NOT NULL,
  folder_id TEXT NOT NULL,
  plan_id TEXT,
  algorithm_type INTEGER NOT NULL,
  grade INTEGER NOT NULL,
  rating INTEGER,
  delta_t REAL,
  review_time INTEGER NOT NULL,
  next_review_time INTEGER,
  create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL,
  delete_time INTEGER
))",
    {
        "CREATE INDEX IF NOT EXISTS idx_review_log_train ON review_log (user_id, task_id, review_time)",
        "CREATE INDEX IF NOT EXISTS idx_review_log_user_time ON review_log (user_id, review_time)",
    },
};

// The unique index allows one profile per user, config type and scope. delete_time is not part of
// it, so a soft-deleted profile still holds its place and a plain insert for the same scope fails.
// scope_id is NOT NULL because SQLite counts NULLs as distinct in a unique index and would let
// duplicates in.
const TableSchema schedulerConfigSchema{
    R"(CREATE TABLE IF NOT EXISTS scheduler_config (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  config_type TEXT NOT NULL,
  scope_type TEXT NOT NULL,
  scope_id TEXT NOT NULL DEFAULT '',
  weights TEXT NOT NULL,
  review_count INTEGER NOT NULL DEFAULT 0,
  converged INTEGER NOT NULL DEFAULT 0,
  trainer_version TEXT,
  version INTEGER DEFAULT 1,
  create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL,
  delete_time INTEGER
))",
    {
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_scheduler_config_scope"
        " ON scheduler_config (user_id, config_type, scope_type, scope_id)",
        "CREATE INDEX IF NOT EXISTS idx_scheduler_config_user ON scheduler_config (user_id, delete_time)",
    },
};

void run(platform::SqlExecutor& db, const TableSchema& schema)
{
    db.execute(QString::fromUtf8(schema.createTable));
    // Indexes come second because SQLite refuses an index on a missing table.
    for (const char* index : schema.indexes)
        db.execute(QString::fromUtf8(index));
}

} // namespace

void createUsersTable(platform::SqlExecutor& db)
{
    run(db, usersSchema);
}
void createSettingsTable(platform::SqlExecutor& db)
{
    run(db, settingsSchema);
}
void createFoldersTable(platform::SqlExecutor& db)
{
    run(db, foldersSchema);
}
void createPlansTable(platform::SqlExecutor& db)
{
    run(db, plansSchema);
}
void createUserPlanTaskTable(platform::SqlExecutor& db)
{
    run(db, userPlanTaskSchema);
}
void createSyncItemsTable(platform::SqlExecutor& db)
{
    run(db, syncItemsSchema);
}
void createAppConfigTable(platform::SqlExecutor& db)
{
    run(db, appConfigSchema);
}
void createNoteCardsTable(platform::SqlExecutor& db)
{
    run(db, noteCardsSchema);
}
void createHardDeleteRecordsTable(platform::SqlExecutor& db)
{
    run(db, hardDeleteRecordsSchema);
}
// migrateDatabase also calls this for files below version 6, after the full list has run, so the
// table is already there by then.
void createPracticeTable(platform::SqlExecutor& db)
{
    run(db, practiceRecordsSchema);
}
void createReviewLogTable(platform::SqlExecutor& db)
{
    run(db, reviewLogSchema);
}
void createSchedulerConfigTable(platform::SqlExecutor& db)
{
    run(db, schedulerConfigSchema);
}

const std::vector<TableCreator>& allTableCreators()
{
    // A table whose creator is left out here is missing from what ensureAllTablesExist sets up,
    // for new files and upgrades alike. The list is built on first use and kept for the life of
    // the program, so the returned reference stays valid.
    static const std::vector<TableCreator> creators{
        createUsersTable,     createSettingsTable,     createFoldersTable,
        createPlansTable,     createUserPlanTaskTable, createSyncItemsTable,
        createAppConfigTable, createNoteCardsTable,    createHardDeleteRecordsTable,
        createPracticeTable,  createReviewLogTable,    createSchedulerConfigTable,
    };
    return creators;
}

void createDatabaseTables(platform::SqlExecutor& db, int /*version*/)
{
    ensureAllTablesExist(db);
}

void ensureAllTablesExist(platform::SqlExecutor& db)
{
    // This has to precede the column steps of an upgrade, as ALTER TABLE fails on a missing table.
    for (TableCreator creator : allTableCreators())
        creator(db);
}

} // namespace bw

#include "app/core/database/database_service.h"

#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <QDir>
#include <QStorageInfo>

#include <nlohmann/json.hpp>

#include "app/core/database/database_messages.h"
#include "app/core/database/database_open_exception.h"
#include "app/core/database/guest_data_migration.h"
#include "app/core/database/migrations.h"
#include "app/core/database/query_indexes.h"
#include "app/core/database/schema.h"
#include "app/core/seed/seed_data_service.h"
#include "app/utils/logging/app_logger.h"
#include "platform/core/paths.h"
#include "platform/sqlite/sqlite_exception.h"

namespace bw {

namespace {

using DatabasePtr = std::shared_ptr<platform::Database>;

const QString databaseFileName = QStringLiteral("brindlewick.db");

// Below this the next writes (a sign-in, the log of one review) may not fit.
constexpr qint64 minimumFreeBytes = 1024 * 1024;

std::mutex s_mutex;
DatabasePtr s_database;                    // guarded by s_mutex
std::shared_future<DatabasePtr> s_opening; // guarded by s_mutex
std::thread::id s_openingThread;           // guarded by s_mutex

DatabaseOpenException openFailure(const platform::SqliteException& e, const QString& path)
{
    if (e.isNotADatabase() || e.isCorrupt())
        return {DatabaseOpenFailure::notADatabase, database_messages::notADatabase + path};
    if (e.isBusy())
        return {DatabaseOpenFailure::locked, database_messages::locked + path};
    if (e.isDiskFull())
        return {DatabaseOpenFailure::diskFull, database_messages::diskFull + path};
    if (e.isNotWritable())
        return {DatabaseOpenFailure::notWritable, database_messages::notWritable + path};
    return {DatabaseOpenFailure::other,
            database_messages::openFailed + path + QStringLiteral("（") + e.message() + QStringLiteral("）")};
}

// Another program in the middle of a write holds the file's write lock, and
// the log lets readers past it. The open of a current file need write
// nothing, so the lock is taken once here, with the usual wait, and given
// back at once: a file held beyond that is refused as locked at the start,
// not at the first write after it.
void takeTheWriteLockOnce(platform::Database& db)
{
    db.transaction([](platform::Transaction&) {}, platform::TransactionBehavior::immediate);
}

DatabasePtr openDatabase()
{
    const QString folder = platform::documentsDir();
    QDir().mkpath(folder);
    const QString path = platform::joinPath(folder, databaseFileName);

    platform::OpenOptions options;
    options.version = databaseSchemaVersion;
    options.writeAheadLog = true;
    // A subtree delete dirties some ten megabytes of index pages: with the
    // default cache they go to the log mid-transaction and are read back.
    options.pageCacheKiB = 16 * 1024;
    options.onCreate = [](platform::Transaction& txn) { createDatabaseTables(txn, databaseSchemaVersion); };
    options.onUpgrade = [](platform::Transaction& txn, int oldVersion, int newVersion) {
        migrateDatabase(txn, oldVersion, newVersion);
    };
    // No downgrade: a file written by a newer build is left untouched and refused,
    // since stamping it with our version would make that build upgrade it again.

    // An open of a current file writes nothing, so a full disk would only show
    // at the first write, after start-up had gone on as if all were well.
    const QStorageInfo volume(folder);
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < minimumFreeBytes)
        throw DatabaseOpenException(DatabaseOpenFailure::diskFull, database_messages::diskFull + path);

    std::unique_ptr<platform::Database> db;
    try {
        db = platform::Database::open(path, options);
        const int version = db->userVersion();
        if (version != databaseSchemaVersion)
            throw DatabaseOpenException(DatabaseOpenFailure::newerSchema,
                                        database_messages::newerSchema.arg(version).arg(databaseSchemaVersion) + path);
        // A file SQLite can only read opens, and every later write would fail.
        if (db->isReadOnly())
            throw DatabaseOpenException(DatabaseOpenFailure::notWritable, database_messages::notWritable + path);
        takeTheWriteLockOnce(*db);
        // All or none inside: a failure (a full disk, say) leaves no half set,
        // and the next open creates them again.
        createQueryIndexes(*db);
    } catch (const platform::SqliteException& e) {
        throw openFailure(e, path);
    }
    return DatabasePtr(std::move(db));
}

// Every caller waiting for this open gets its failure; the next call opens again.
void abandonOpen(std::unique_lock<std::mutex>& lock, std::promise<DatabasePtr>& promise)
{
    lock.lock();
    s_opening = {};
    lock.unlock();
    promise.set_exception(std::current_exception());
}

} // namespace

platform::Database& DatabaseService::database()
{
    std::unique_lock lock(s_mutex);
    if (s_database)
        return *s_database;
    if (s_opening.valid()) {
        // The open's own callbacks must use the handle they are given.
        if (s_openingThread == std::this_thread::get_id())
            throw AppException(database_messages::reentrantOpen);
        const std::shared_future<DatabasePtr> opening = s_opening;
        lock.unlock();
        return *opening.get();
    }

    std::promise<DatabasePtr> promise;
    s_opening = promise.get_future().share();
    s_openingThread = std::this_thread::get_id();
    lock.unlock();
    try {
        DatabasePtr db = openDatabase();
        lock.lock();
        s_database = db;
        s_opening = {};
        lock.unlock();
        promise.set_value(db);
        return *db;
    } catch (const DatabaseOpenException& e) {
        // The file is left as it was; the record says why it could not be used.
        AppLogger::e(e.message());
        abandonOpen(lock, promise);
        throw;
    } catch (...) {
        abandonOpen(lock, promise);
        throw;
    }
}

platform::Rows DatabaseService::query(const QString& table, const platform::QueryOptions& options)
{
    return database().query(table, options);
}

std::int64_t DatabaseService::insert(const QString& table, const nlohmann::ordered_json& values,
                                     platform::ConflictAlgorithm conflict)
{
    return database().insert(table, values, conflict);
}

int DatabaseService::update(const QString& table, const nlohmann::ordered_json& values, const QString& where,
                            const platform::SqlArgs& whereArgs)
{
    return database().update(table, values, where, whereArgs);
}

int DatabaseService::deleteRows(const QString& table, const QString& where, const platform::SqlArgs& whereArgs)
{
    return database().remove(table, where, whereArgs);
}

platform::Rows DatabaseService::rawQuery(const QString& sql, const platform::SqlArgs& args)
{
    return database().rawQuery(sql, args);
}

void DatabaseService::migrateGuestData(const QString& guestId, const QString& realId)
{
    migrateGuestDataForDb(database(), guestId, realId);
}

void DatabaseService::ensureDefaultDataForUser(const QString& userId, DefaultDataSource& source)
{
    SeedDataService::ensureDefaultDataForUser(database(), userId, source);
}

QString DatabaseService::databasePath()
{
    return platform::joinPath(platform::documentsDir(), databaseFileName);
}

void DatabaseService::resetForTesting()
{
    DatabasePtr closing;
    {
        std::scoped_lock lock(s_mutex);
        closing = std::move(s_database);
        s_opening = {};
    }
}

} // namespace bw

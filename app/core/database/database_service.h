#pragma once

#include <cstdint>
#include <utility>

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include "platform/sqlite/database.h"

namespace bw {

class DefaultDataSource;

// The one way into the local database. The file is opened on first use (created
// or upgraded to the current schema) and stays open for the process. Table, where
// and order-by texts come from code only; values always go in the arguments.
class DatabaseService
{
public:
    DatabaseService() = delete;

    // Concurrent first callers share one open; a failed open fails all of them with
    // DatabaseOpenException and the next call tries again.
    [[nodiscard]] static platform::Database& database();

    [[nodiscard]] static platform::Rows query(const QString& table, const platform::QueryOptions& options = {});
    static std::int64_t insert(const QString& table, const nlohmann::ordered_json& values,
                               platform::ConflictAlgorithm conflict = platform::ConflictAlgorithm::none);
    static int update(const QString& table, const nlohmann::ordered_json& values, const QString& where,
                      const platform::SqlArgs& whereArgs = {});
    // "delete" is a keyword.
    static int deleteRows(const QString& table, const QString& where = {}, const platform::SqlArgs& whereArgs = {});
    [[nodiscard]] static platform::Rows rawQuery(const QString& sql, const platform::SqlArgs& args = {});

    // Runs action(platform::Transaction&) and returns its result once committed.
    // Statements issued through this class on the same thread meanwhile join it.
    template <typename F>
    static auto transaction(F&& action)
    {
        return database().transaction(std::forward<F>(action));
    }

    static void migrateGuestData(const QString& guestId, const QString& realId);
    // Opens the database and brings the user's default sample rows up to date.
    static void ensureDefaultDataForUser(const QString& userId, DefaultDataSource& source);

    [[nodiscard]] static QString databasePath();

    // Closes the database so that the next call opens the file again; tests only.
    static void resetForTesting();
};

} // namespace bw

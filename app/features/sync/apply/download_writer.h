#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <QString>
#include <QtGlobal>

#include "platform/json/json.h"
#include "platform/sqlite/database.h"

namespace bw {

// The write side of one download inside one transaction: statements are
// compiled once and held for every item, which also spares each call the
// connection cache's take and give-back. Table and column names come from
// the appliers' fixed lists only; every value is bound.
class DownloadWriter
{
public:
    using Clock = std::function<qint64()>; // epoch milliseconds

    DownloadWriter(platform::SqlExecutor& db, Clock systemClock);

    [[nodiscard]] platform::Rows query(const QString& sql, const platform::SqlArgs& args = {});
    int execute(const QString& sql, const platform::SqlArgs& args = {});
    // INSERT OR REPLACE of the row's columns, in the row's order.
    void replace(const QString& table, const platform::Json& row);

    // Whether the table holds a row with exactly these values in these
    // columns (compared as SQLite stores them, NULL matching NULL).
    [[nodiscard]] bool holds(const QString& table, const platform::Json& row);

    // Owner of the row with this id in the table, or none when there is no row.
    [[nodiscard]] std::optional<QString> ownerOf(const QString& table, const QString& id);

    [[nodiscard]] qint64 now() const { return m_clock(); }
    [[nodiscard]] platform::SqlExecutor& executor() { return m_db; }

private:
    platform::PreparedStatement& statement(const QString& sql);

    platform::SqlExecutor& m_db;
    Clock m_clock;
    std::unordered_map<QString, platform::PreparedStatement> m_statements;
    // Replacements by table and column names, so a row's statement is found
    // without building its text again.
    std::unordered_map<std::string, platform::PreparedStatement> m_replacements;
    std::unordered_map<std::string, platform::PreparedStatement> m_matches; // the same for holds()
};

// The system clock, in epoch milliseconds.
[[nodiscard]] qint64 systemNowMs();

// A downloaded row that would replace another local user's row with the same id.
class ForeignRowError : public std::runtime_error
{
public:
    ForeignRowError(const QString& table, const QString& id);
};

} // namespace bw

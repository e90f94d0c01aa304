/*
 * Runs a download's SQL through prepared statements that are compiled on first use and kept as
 * long as the writer lives. Free SQL is found again by its text, while replace() and holds() find
 * theirs by table and column names and build the text only on a miss. These two keep separate
 * maps, because the same key stands for an INSERT in one and a SELECT in the other.
 */
#include "app/features/sync/apply/download_writer.h"

#include <QDateTime>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace bw {

using namespace Qt::StringLiterals;

qint64 systemNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

ForeignRowError::ForeignRowError(const QString& table, const QString& id)
    : std::runtime_error((u"%1 中的 %2 属于其他用户，未覆盖"_s.arg(table, id)).toStdString())
{
}

DownloadWriter::DownloadWriter(platform::SqlExecutor& db, Clock systemClock)
    : m_db(db)
    , m_clock(systemClock ? std::move(systemClock) : Clock(systemNowMs))
{
}

// The returned reference stays valid while further statements are added, since an unordered_map
// does not move its elements when it grows.
platform::PreparedStatement& DownloadWriter::statement(const QString& sql)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end())
        found = m_statements.emplace(sql, m_db.prepare(sql)).first;
    return found->second;
}

platform::Rows DownloadWriter::query(const QString& sql, const platform::SqlArgs& args)
{
    return statement(sql).query(args);
}

int DownloadWriter::execute(const QString& sql, const platform::SqlArgs& args)
{
    return statement(sql).execute(args);
}

namespace {

// The statement over a row's columns, compiled once per table and column list.
platform::PreparedStatement& statementOver(std::unordered_map<std::string, platform::PreparedStatement>& cache,
                                           platform::SqlExecutor& db, const QString& table, const platform::Json& row,
                                           const std::function<QString(const QStringList& names)>& sqlOf)
{
    // The key leaves the values out, so rows of the same shape share one statement. The separator
    // keeps columns "ab", "c" apart from "a", "bc", which would otherwise run together into the
    // same key.
    std::string key = table.toStdString();
    for (const auto& [column, value] : row.items()) {
        key += '\x1f';
        key += column;
    }
    auto found = cache.find(key);
    if (found == cache.end()) {
        QStringList names;
        for (const auto& [column, value] : row.items())
            names << u"\""_s + QString::fromStdString(column) + u"\""_s;
        found = cache.emplace(std::move(key), db.prepare(sqlOf(names))).first;
    }
    return found->second;
}

platform::SqlArgs valuesOf(const platform::Json& row)
{
    // Walks the row in the same order as the column names were taken, so the nth value meets the
    // nth placeholder.
    platform::SqlArgs args;
    args.reserve(row.size());
    for (const auto& [column, value] : row.items())
        args.push_back(value);
    return args;
}

} // namespace

void DownloadWriter::replace(const QString& table, const platform::Json& row)
{
    statementOver(m_replacements, m_db, table, row, [&](const QStringList& names) {
        // One mark per column: for id and level in folders this gives INSERT OR REPLACE INTO
        // "folders" ("id", "level") VALUES (?, ?).
        const QStringList marks(names.size(), u"?"_s);
        return u"INSERT OR REPLACE INTO \"%1\" (%2) VALUES (%3)"_s.arg(table, names.join(u", "_s), marks.join(u", "_s));
    }).execute(valuesOf(row));
}

bool DownloadWriter::holds(const QString& table, const platform::Json& row)
{
    return !statementOver(m_matches, m_db, table, row,
                          [&](const QStringList& names) {
                              // The join supplies the text between names and the pattern the last
                              // test: "id" IS ? AND "level" IS ?.
                              return u"SELECT 1 FROM \"%1\" WHERE %2 IS ? LIMIT 1"_s.arg(table,
                                                                                         names.join(u" IS ? AND "_s));
                          })
                .query(valuesOf(row))
                .empty();
}

std::optional<QString> DownloadWriter::ownerOf(const QString& table, const QString& id)
{
    // The lookup is not limited to one user, so a row of somebody else is found too.
    const platform::Rows rows = query(u"SELECT user_id FROM \"%1\" WHERE id = ? LIMIT 1"_s.arg(table),
                                      {platform::jsonText(id)});
    if (rows.empty())
        return std::nullopt;
    // An owner without readable text becomes an empty string, which stays distinct from the
    // nullopt of a missing row.
    return platform::readAnyText(platform::field(rows.front(), "user_id")).value_or(QString());
}

} // namespace bw

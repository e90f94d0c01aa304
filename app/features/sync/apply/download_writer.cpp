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

void DownloadWriter::replace(const QString& table, const platform::Json& row)
{
    std::string key = table.toStdString();
    for (const auto& [column, value] : row.items()) {
        key += '\x1f';
        key += column;
    }
    auto found = m_replacements.find(key);
    if (found == m_replacements.end()) {
        QStringList names;
        QStringList marks;
        for (const auto& [column, value] : row.items()) {
            names << u"\""_s + QString::fromStdString(column) + u"\""_s;
            marks << u"?"_s;
        }
        found = m_replacements
                    .emplace(std::move(key),
                             m_db.prepare(u"INSERT OR REPLACE INTO \"%1\" (%2) VALUES (%3)"_s.arg(
                                 table, names.join(u", "_s), marks.join(u", "_s))))
                    .first;
    }
    platform::SqlArgs args;
    args.reserve(row.size());
    for (const auto& [column, value] : row.items())
        args.push_back(value);
    found->second.execute(args);
}

std::optional<QString> DownloadWriter::ownerOf(const QString& table, const QString& id)
{
    const platform::Rows rows = query(u"SELECT user_id FROM \"%1\" WHERE id = ? LIMIT 1"_s.arg(table),
                                      {platform::jsonText(id)});
    if (rows.empty())
        return std::nullopt;
    return platform::readAnyText(platform::field(rows.front(), "user_id")).value_or(QString());
}

} // namespace bw

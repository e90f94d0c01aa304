/*
 * Turns lists of values into the pieces a SQL statement needs: placeholder text, one JSON text, or
 * separately bound arguments.
 */
#include "platform/sqlite/sql_lists.h"

#include <nlohmann/json.hpp>

namespace bw::platform {

QString sqlPlaceholders(qsizetype count)
{
    QString out;
    // Three values need the five characters "?,?,?", so two per value is enough; a count of zero
    // gives an empty text.
    out.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i)
        out += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return out;
}

std::string jsonTextList(const QStringList& values)
{
    nlohmann::json list = nlohmann::json::array();
    for (const QString& value : values)
        list.push_back(value.toStdString());
    return list.dump();
}

SqlArgs textArgs(const QStringList& values, SqlArgs leading)
{
    leading.reserve(leading.size() + static_cast<std::size_t>(values.size()));
    for (const QString& value : values)
        leading.emplace_back(value.toStdString());
    return leading;
}

} // namespace bw::platform

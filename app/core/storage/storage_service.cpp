/*
 * Keeps settings as rows of the table settings, going to the database on each call and holding
 * nothing in memory. put writes text, get tries to read that text back as JSON, and getText
 * returns it undecoded.
 */
#include "app/core/storage/storage_service.h"

#include <string>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "platform/json/json.h"

namespace bw {

using Json = nlohmann::ordered_json;

Json StorageService::get(const QString& key) const
{
    const platform::Rows rows = DatabaseService::query(
        QStringLiteral("settings"),
        {.columns = {QStringLiteral("value")}, .where = QStringLiteral("key = ?"), .whereArgs = {key.toStdString()}});
    if (rows.empty())
        return nullptr;
    const Json& stored = rows.front()["value"];
    // A value the database hands back as something other than text needs no parsing.
    if (!stored.is_string())
        return stored;
    const std::string& text = stored.get_ref<const std::string&>();
    std::optional<Json> decoded = platform::parseJson(std::string_view(text));
    // Text that is not JSON, such as a plain word, comes back as the string it is.
    return decoded ? std::move(*decoded) : stored;
}

std::optional<QString> StorageService::getText(const QString& key) const
{
    const platform::Rows rows = DatabaseService::query(
        QStringLiteral("settings"),
        {.columns = {QStringLiteral("value")}, .where = QStringLiteral("key = ?"), .whereArgs = {key.toStdString()}});
    if (rows.empty())
        return std::nullopt;
    const Json& stored = rows.front()["value"];
    if (stored.is_null())
        return std::nullopt;
    if (stored.is_string())
        return QString::fromStdString(stored.get<std::string>());
    return QString::fromStdString(stored.dump());
}

void StorageService::put(const QString& key, const Json& value) const
{
    // A string goes in without quotes, so hello is stored as hello and getText can return it
    // unchanged.
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    // Bound as ?1, the key fills both the id and the key column.
    const std::string k = key.toStdString();
    // One statement: two writers of a new key must not race between a read and an insert.
    DatabaseService::database().execute(QStringLiteral("INSERT INTO settings (id, key, value) VALUES (?1, ?1, ?2)"
                                                       " ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                                        {k, text});
}

void StorageService::remove(const QString& key) const
{
    DatabaseService::deleteRows(QStringLiteral("settings"), QStringLiteral("key = ?"), {key.toStdString()});
}

} // namespace bw

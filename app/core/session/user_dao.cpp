/*
 * Stores account records in the local users table and finds the current one. The current user is
 * not marked in the table: its id sits in the settings under "user_id", and getCurrentUser joins
 * the two. Writes go through tryWrite, which turns exceptions into false, while reads let them
 * pass.
 */
#include "app/core/session/user_dao.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/storage/storage_service.h"
#include "platform/json/json.h"

namespace bw {

namespace {

const QString usersTable = QStringLiteral("users");

// Leaves out the id and both times, so updateUser cannot change the key or create_time; saveUser
// adds them itself.
nlohmann::ordered_json profileColumns(const User& user)
{
    return nlohmann::ordered_json{
        {"username", platform::toUtf8(user.username)},   {"phone", platform::toUtf8(user.phone)},
        {"nickname", platform::jsonText(user.nickname)}, {"avatar", platform::jsonText(user.avatar)},
        {"email", platform::jsonText(user.email)},
    };
}

// Runs a write; a failure is the answer false.
template <typename F>
bool tryWrite(F&& write)
{
    try {
        write();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool UserDao::saveUser(const User& user)
{
    return tryWrite([&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        nlohmann::ordered_json row{{"id", platform::toUtf8(user.id)}};
        row.update(profileColumns(user));
        row["create_time"] = now;
        row["update_time"] = now;
        DatabaseService::insert(usersTable, row, platform::ConflictAlgorithm::replace);
    });
}

std::optional<User> UserDao::getCurrentUser()
{
    const nlohmann::ordered_json userId = StorageService().get(QStringLiteral("user_id"));
    if (userId.is_null())
        return std::nullopt;
    // The setting comes back as JSON, so it is turned into text before it is compared with the id
    // column.
    const platform::Rows rows = DatabaseService::query(
        usersTable,
        {.where = QStringLiteral("id = ?"), .whereArgs = {platform::toUtf8(platform::textOf(userId))}, .limit = 1});
    if (rows.empty())
        return std::nullopt;
    return User::fromJson(rows.front());
}

// True means that the write did not fail; the number of rows matched is not looked at.
bool UserDao::updateUser(const User& user)
{
    return tryWrite([&] {
        nlohmann::ordered_json values = profileColumns(user);
        values["update_time"] = QDateTime::currentMSecsSinceEpoch();
        DatabaseService::update(usersTable, values, QStringLiteral("id = ?"), {platform::toUtf8(user.id)});
    });
}

bool UserDao::clearAllUsers()
{
    // Without a condition the delete covers the whole table. The "user_id" setting stays, and
    // getCurrentUser then gives none because no row matches.
    return tryWrite([] { DatabaseService::deleteRows(usersTable); });
}

} // namespace bw

/*
 * Reads and writes the weight profiles of the scheduler_config table. Reads take only rows without
 * a delete_time and turn the weights column into a JSON list before the profile is parsed, while
 * writes store the weights as JSON text. Deleting only stamps the rows, which hides them from both
 * read methods here.
 */
#include "app/features/algorithm/data/fsrs7_param_dao.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "platform/sqlite/sql_lists.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

const QString table = u"scheduler_config"_s;

Json toJsonList(const std::vector<double>& values)
{
    Json list = Json::array();
    for (const double v : values)
        list.push_back(v);
    return list;
}

} // namespace

std::vector<double> Fsrs7ParamDao::decodeWeights(const Json& value)
{
    if (value.is_array())
        return fsrs7NumbersOf(value);
    // The text "[0.4,1.2]" gives two numbers. Empty or malformed text, or JSON that is not a list
    // of numbers, gives an empty vector and no error.
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
        if (const auto decoded = platform::parseJson(std::string_view(value.get_ref<const std::string&>())))
            return fsrs7NumbersOf(*decoded);
    }
    return {};
}

QList<Fsrs7ParamProfile> Fsrs7ParamDao::getAllByUser(const QString& userId)
{
    const platform::Rows rows = DatabaseService::query(
        table, {.where = u"user_id = ? AND delete_time IS NULL"_s, .whereArgs = {platform::toUtf8(userId)}});
    QList<Fsrs7ParamProfile> out;
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const Json& row : rows) {
        Json copy = row;
        // fromJson takes weights only from a real list, so the stored text must be decoded first.
        // Weights that cannot be decoded do not drop the row: the profile arrives with an empty
        // list, which fsrs7IsValidWeights later rejects.
        copy["weights"] = toJsonList(decodeWeights(row.value("weights", Json())));
        // Only a JSON read error skips a row; a failure of the query itself reaches the caller.
        try {
            out.append(Fsrs7ParamProfile::fromJson(copy));
        } catch (const platform::JsonReadError& e) {
            qWarning().noquote() << "[Fsrs7ParamDao] skipped an unreadable profile row:" << e.message();
        }
    }
    return out;
}

QStringList Fsrs7ParamDao::findIdsByUserAndType(const QString& userId)
{
    // There is no scope condition, so the ids of scoped profiles are returned along with the
    // global one.
    const platform::Rows rows = DatabaseService::query(
        table,
        {.columns = {u"id"_s},
         .where = u"user_id = ? AND config_type = ? AND delete_time IS NULL"_s,
         .whereArgs = {platform::toUtf8(userId), fsrs7ConfigType}});
    QStringList ids;
    for (const Json& row : rows)
        ids.append(platform::textOf(row["id"]));
    return ids;
}

void Fsrs7ParamDao::softDeleteByIds(const QString& userId, const QStringList& ids, qint64 timeMs)
{
    // The 3 matches the arguments that each statement binds besides the ids: two times and the
    // user id.
    platform::forEachChunk(ids, 3, [&](const QStringList& chunk) {
        // The arguments must follow the order of the placeholders. Two ids bind five values: time,
        // time, first id, second id, user.
        platform::SqlArgs args;
        args.reserve(static_cast<std::size_t>(chunk.size()) + 3);
        args.emplace_back(static_cast<std::int64_t>(timeMs));
        args.emplace_back(static_cast<std::int64_t>(timeMs));
        for (const QString& id : chunk)
            args.emplace_back(platform::toUtf8(id));
        args.emplace_back(platform::toUtf8(userId));
        // The user condition leaves a row alone when its id is listed but it belongs to another
        // user.
        DatabaseService::database().execute(
            u"UPDATE scheduler_config SET delete_time = ?, update_time = ? WHERE id IN ("_s
                + platform::sqlPlaceholders(chunk.size()) + u") AND user_id = ?"_s,
            args);
    });
}

void Fsrs7ParamDao::upsertInTxn(platform::Transaction& txn, const Fsrs7ParamProfile& profile)
{
    // Replacing removes the row that clashes on a unique key, so nothing of the old row is merged
    // in, and its delete_time gives way to the profile's.
    txn.insert(table, profile.toJson(profile.weightsJson()), platform::ConflictAlgorithm::replace);
}

} // namespace bw

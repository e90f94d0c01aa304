/*
 * Reads, counts and soft-deletes one user's rows of review_log, and inserts new rows on the
 * caller's transaction. The two list reads share one filter and one order, so a training run sees
 * the same sequence as the full records. They fetch every live row and judge each in the loop,
 * where an unreadable one is logged and left out. The two counting queries let SQL do the
 * filtering through usableRows instead.
 */
#include "app/features/algorithm/data/fsrs7_review_log_dao.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "platform/sqlite/sql_lists.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

const QString table = u"review_log"_s;

// Ratings outside 1..4 can arrive from another device; training drops them, so
// the counts leave them out too and the count shown equals the count trained.
const QString liveRows = u"user_id = ? AND delete_time IS NULL"_s;
// id last, so rows with equal review times keep one order and training one result.
const QString readOrder = u"task_id ASC, review_time ASC, id ASC"_s;
// Takes the user id as its single bound value, just as liveRows does. A NULL rating fails BETWEEN,
// so unrated rows are not counted either.
const QString usableRows = u"user_id = ? AND delete_time IS NULL AND rating BETWEEN 1 AND 4"_s;

qint64 integerOf(const Json& row, const char* key)
{
    const auto it = row.find(key);
    if (it == row.end() || !it->is_number())
        return 0;
    return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<qint64>(it->get<double>());
}

void reportSkipped(const platform::JsonReadError& e)
{
    qWarning().noquote() << "[Fsrs7ReviewLogDao] skipped an unreadable review-log row:" << e.message();
}

} // namespace

// The row is kept or rolled back together with whatever else the caller's transaction writes.
void Fsrs7ReviewLogDao::insertInTxn(platform::Transaction& txn, const Json& row)
{
    txn.insert(table, row);
}

QList<Fsrs7ReviewLogRecord> Fsrs7ReviewLogDao::getAllByUser(const QString& userId)
{
    const platform::Rows rows = DatabaseService::query(
        table, {.where = liveRows, .whereArgs = {platform::toUtf8(userId)}, .orderBy = readOrder});
    QList<Fsrs7ReviewLogRecord> out;
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const Json& row : rows) {
        // The try sits inside the loop so that a bad row costs only itself; around the loop it
        // would end the read there.
        try {
            out.append(Fsrs7ReviewLogRecord::fromJson(row));
        } catch (const platform::JsonReadError& e) {
            reportSkipped(e);
        }
    }
    return out;
}

QList<Fsrs7TrainingRow> Fsrs7ReviewLogDao::getTrainingRowsByUser(const QString& userId)
{
    // The other columns the record reader checks are text (never unreadable)
    // or times (read leniently), so these decide which rows it skips.
    const platform::Rows rows = DatabaseService::query(
        table,
        {.columns = {u"task_id"_s, u"algorithm_type"_s, u"grade"_s, u"rating"_s, u"delta_t"_s},
         .where = liveRows,
         .whereArgs = {platform::toUtf8(userId)},
         .orderBy = readOrder});
    QList<Fsrs7TrainingRow> out;
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const Json& row : rows) {
        // Both values are thrown away. They are read so that a value that is not a number throws
        // here as it does in fromJson.
        try {
            (void)platform::readTruncated(platform::field(row, "algorithm_type"));
            (void)platform::readTruncated(platform::field(row, "grade"));
            // A rating such as 7 is passed on unchanged; dropping it is left to the training code.
            Fsrs7TrainingRow r{platform::readAnyText(platform::field(row, "task_id")).value_or(QString()),
                               Fsrs7ReviewLogRecord::readRating(platform::field(row, "rating")),
                               platform::readNumber(platform::field(row, "delta_t"))};
            out.append(std::move(r));
        } catch (const platform::JsonReadError& e) {
            reportSkipped(e);
        }
    }
    return out;
}

qint64 Fsrs7ReviewLogDao::countByUser(const QString& userId)
{
    const platform::Rows rows = DatabaseService::rawQuery(
        u"SELECT COUNT(*) AS cnt FROM review_log WHERE "_s + usableRows, {platform::toUtf8(userId)});
    return rows.empty() ? 0 : integerOf(rows.front(), "cnt");
}

// Ratings 1, 2, 3, 4 and NULL give 2 lapses out of 4 reviews. SUM over no rows is NULL, which
// COALESCE turns into 0.
Fsrs7RetentionStats Fsrs7ReviewLogDao::getRetentionStats(const QString& userId)
{
    const platform::Rows rows = DatabaseService::rawQuery(
        u"SELECT COUNT(*) AS reviews, COALESCE(SUM(CASE WHEN rating < 3 THEN 1 ELSE 0 END), 0) AS lapses"
        " FROM review_log WHERE "_s
            + usableRows,
        {platform::toUtf8(userId)});
    if (rows.empty())
        return {};
    // Filled by position, lapses first, which is the reverse of the SELECT. Both fields are
    // qint64, so a swap would still compile.
    return {integerOf(rows.front(), "lapses"), integerOf(rows.front(), "reviews")};
}

void Fsrs7ReviewLogDao::softDeleteByTaskIds(const QString& userId, const QStringList& taskIds, qint64 timeMs)
{
    // The 3 counts the values bound beside the ids, two times and the user id, and has to change
    // with them.
    platform::forEachChunk(taskIds, 3, [&](const QStringList& chunk) {
        platform::SqlArgs args;
        args.reserve(static_cast<std::size_t>(chunk.size()) + 3);
        args.emplace_back(static_cast<std::int64_t>(timeMs));
        args.emplace_back(static_cast<std::int64_t>(timeMs));
        args.emplace_back(platform::toUtf8(userId));
        for (const QString& id : chunk)
            args.emplace_back(platform::toUtf8(id));
        // Testing delete_time again keeps the first deletion time when the same tasks are deleted
        // twice.
        DatabaseService::database().execute(
            u"UPDATE review_log SET delete_time = ?, update_time = ? WHERE user_id = ? AND task_id IN ("_s
                + platform::sqlPlaceholders(chunk.size()) + u") AND delete_time IS NULL"_s,
            args);
    });
}

} // namespace bw

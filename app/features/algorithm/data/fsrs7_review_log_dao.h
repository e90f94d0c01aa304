#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/features/algorithm/data/fsrs7_review_log_record.h"

namespace bw::platform {
class Transaction;
}

namespace bw {

struct Fsrs7RetentionStats
{
    qint64 lapses = 0; // ratings below 3: Again and Hard
    qint64 reviews = 0;
    bool operator==(const Fsrs7RetentionStats&) const = default;
};

// What training reads of one review-log row.
struct Fsrs7TrainingRow
{
    QString taskId;
    std::optional<int> rating;
    std::optional<double> deltaT;
    bool operator==(const Fsrs7TrainingRow&) const = default;
};

// The review log in review_log; every value is bound.
class Fsrs7ReviewLogDao
{
public:
    Fsrs7ReviewLogDao() = delete;

    // A plain insert of a toJson() row; an existing id fails the transaction.
    static void insertInTxn(platform::Transaction& txn, const platform::Json& row);
    // Live rows by task, then review time. Rows that cannot be read are
    // skipped (and reported on the console) instead of failing every read.
    [[nodiscard]] static QList<Fsrs7ReviewLogRecord> getAllByUser(const QString& userId);
    // The rows of getAllByUser, in its order and with the same rows skipped,
    // holding only what training uses: the read of a training run.
    [[nodiscard]] static QList<Fsrs7TrainingRow> getTrainingRowsByUser(const QString& userId);
    // Live rows that training can use: a rating of 1 to 4.
    [[nodiscard]] static qint64 countByUser(const QString& userId);
    [[nodiscard]] static Fsrs7RetentionStats getRetentionStats(const QString& userId);
    // Soft-deletes the live rows of these tasks; no statement for an empty list.
    static void softDeleteByTaskIds(const QString& userId, const QStringList& taskIds, qint64 timeMs);
};

} // namespace bw

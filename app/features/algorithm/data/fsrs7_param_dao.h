#pragma once

#include <vector>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/features/algorithm/data/fsrs7_param_profile.h"

namespace bw::platform {
class Transaction;
}

namespace bw {

// Weight profiles in scheduler_config; every value is bound.
class Fsrs7ParamDao
{
public:
    Fsrs7ParamDao() = delete;

    // Live profiles in row order. A row that cannot be read is skipped (and
    // reported on the console), so one bad row does not hide the others.
    [[nodiscard]] static QList<Fsrs7ParamProfile> getAllByUser(const QString& userId);
    [[nodiscard]] static QStringList findIdsByUserAndType(const QString& userId);
    static void softDeleteByIds(const QString& userId, const QStringList& ids, qint64 timeMs);
    // INSERT OR REPLACE inside the caller's transaction.
    static void upsertInTxn(platform::Transaction& txn, const Fsrs7ParamProfile& profile);
    // A list, or the JSON text of a list of numbers; anything else is empty.
    [[nodiscard]] static std::vector<double> decodeWeights(const platform::Json& value);
};

} // namespace bw

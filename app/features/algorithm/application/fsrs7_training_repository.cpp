/*
 * Saves a user's global weights, or withdraws all of the user's FSRS-7 profiles, in three steps:
 * change the rows, journal the change for sync, then drop the user's cached weights. The cache
 * comes after the rows because a resolve between an early invalidation and the write would cache
 * the old weights again.
 */
#include "app/features/algorithm/application/fsrs7_training_repository.h"

#include <QDateTime>

#include "app/core/database/database_service.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/algorithm/data/fsrs7_param_dao.h"
#include "app/core/journal/change_collector.h"
#include "app/core/journal/sync_item.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {
} // namespace

std::optional<Fsrs7ParamProfile> Fsrs7TrainingRepositoryImpl::getGlobalProfile(const QString& userId)
{
    // The first match in row order is returned. Its weights are not checked here, so the list can
    // be empty or of the wrong length.
    for (const Fsrs7ParamProfile& p : Fsrs7ParamDao::getAllByUser(userId)) {
        if (p.configType == QLatin1String(fsrs7ConfigType) && p.scopeType == QLatin1String(fsrs7GlobalScope))
            return p;
    }
    return std::nullopt;
}

void Fsrs7TrainingRepositoryImpl::saveGlobalProfile(const Fsrs7ParamProfile& profile)
{
    // Must be read before the upsert: afterwards the id is in the table, and a new profile would
    // be journalled as an update.
    const bool isLive = profile.id && Fsrs7ParamDao::findIdsByUserAndType(profile.userId).contains(*profile.id);
    const QString operation = isLive ? sync_operation::update : sync_operation::create;
    // A soft-deleted row with the same id is replaced by the live one.
    DatabaseService::transaction([&](platform::Transaction& txn) { Fsrs7ParamDao::upsertInTxn(txn, profile); });
    const QString weightsJson = profile.weightsJson();
    ChangeCollector(profile.userId)
        .recordChange(profile.toServerJson(weightsJson), profile.id.value_or(QString()), sync_entity::schedulerConfig,
                      operation);
    Fsrs7ParamResolver::instance().invalidate(profile.userId);
}

void Fsrs7TrainingRepositoryImpl::rollbackAll(const QString& userId)
{
    // The ids cover global and scoped profiles alike, so resolving falls back to the defaults
    // afterwards.
    const QStringList ids = Fsrs7ParamDao::findIdsByUserAndType(userId);
    if (ids.isEmpty())
        return;
    Fsrs7ParamDao::softDeleteByIds(userId, ids, QDateTime::currentMSecsSinceEpoch());
    ChangeCollector journal(userId);
    // Each removed profile gets its own journal entry, which carries only the id.
    for (const QString& id : ids)
        journal.recordChange(platform::Json{{"id", platform::toUtf8(id)}}, id, sync_entity::schedulerConfig,
                             sync_operation::remove);
    Fsrs7ParamResolver::instance().invalidate(userId);
}

} // namespace bw

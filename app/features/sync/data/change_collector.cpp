#include "app/features/sync/data/change_collector.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>

#include "app/core/database/database_service.h"
#include "app/features/sync/domain/sync_item.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

const QString table = u"sync_items"_s;
const QString byEntity = u"entity_id = ? AND user_id = ?"_s;

qint64 systemNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Rows inserted in the same millisecond and microsecond reading (a coarse
// clock makes that common) would share the primary key and roll back a whole
// batch; a process-wide sequence, started at random, keeps them apart.
constexpr qint64 microsPerMilli = 1000;
constexpr quint32 sequenceRange = 1'000'000;

quint32 nextSequence()
{
    static std::atomic<quint32> sequence{QRandomGenerator::global()->bounded(sequenceRange)};
    return sequence.fetch_add(1, std::memory_order_relaxed) % sequenceRange;
}

// Creations handed to the service and not yet confirmed, by user and entity.
// A crash forgets them; then a later deletion cancels the creation as before.
std::mutex inFlightMutex;
QSet<QString> inFlightCreations;   // guarded by inFlightMutex

QString inFlightKey(const QString& userId, const QString& entityId)
{
    return userId + QChar(0x1f) + entityId;
}

bool isInFlight(const QString& userId, const QString& entityId)
{
    const std::scoped_lock lock(inFlightMutex);
    return inFlightCreations.contains(inFlightKey(userId, entityId));
}

} // namespace

void ChangeCollector::noteInFlight(const QStringList& entityIds) const
{
    const std::scoped_lock lock(inFlightMutex);
    for (const QString& id : entityIds)
        inFlightCreations.insert(inFlightKey(m_userId, id));
}

ChangeCollector::ChangeCollector(QString userId, Clock systemClock)
    : m_userId(std::move(userId))
    , m_clock(systemClock ? std::move(systemClock) : Clock(systemNowMs))
{
}

QString ChangeCollector::generateId(qint64 now)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return u"%1_%2_%3"_s.arg(now)
        .arg(micros % microsPerMilli, 3, 10, QLatin1Char('0'))
        .arg(nextSequence(), 6, 10, QLatin1Char('0'));
}

std::optional<JournalMark> ChangeCollector::recordOne(platform::SqlExecutor& db, qint64 now, const Json& data,
                                                      const QString& entityId, const QString& entityType,
                                                      const QString& operation) const
{
    const platform::SqlArgs keyArgs{platform::jsonText(entityId), platform::jsonText(m_userId)};
    const platform::Rows pending =
        db.query(table, {.columns = {u"operation"_s, u"version"_s}, .where = byEntity, .whereArgs = keyArgs});
    const QString dataText = platform::dumpJson(data);

    if (pending.empty()) {
        Json row = Json::object();
        row["id"] = platform::jsonText(generateId(now));
        row["user_id"] = platform::jsonText(m_userId);
        row["entity_type"] = platform::jsonText(entityType);
        row["entity_id"] = platform::jsonText(entityId);
        row["version"] = 1;
        row["update_time"] = static_cast<std::int64_t>(now);
        row["operation"] = platform::jsonText(operation);
        row["data"] = platform::jsonText(dataText);
        db.insert(table, row);
        return JournalMark{entityId, 1};
    }

    const QString pendingOperation = platform::readText(platform::field(pending.front(), "operation")).value_or(QString());
    const qint64 pendingVersion = platform::readInteger(platform::field(pending.front(), "version")).value_or(0);

    const bool createThenDelete = pendingOperation == sync_operation::create && operation == sync_operation::remove;
    if (createThenDelete && !isInFlight(m_userId, entityId)) {
        db.remove(table, byEntity, keyArgs);   // never reached the service: nothing to send
        return std::nullopt;
    }

    Json changes = Json::object();
    changes["update_time"] = static_cast<std::int64_t>(now);
    changes["data"] = platform::jsonText(dataText);
    changes["version"] = static_cast<std::int64_t>(pendingVersion + 1);
    if (createThenDelete) {
        changes["operation"] = platform::jsonText(sync_operation::remove);   // the creation may be there already
    } else if (!(pendingOperation == sync_operation::create && operation == sync_operation::update)) {
        const bool revived = pendingOperation == sync_operation::remove && operation == sync_operation::create;
        changes["operation"] = platform::jsonText(revived ? sync_operation::update : operation);
    }
    db.update(table, changes, byEntity, keyArgs);
    return JournalMark{entityId, pendingVersion + 1};
}

std::optional<JournalMark> ChangeCollector::recordChange(const Json& data, const QString& entityId,
                                                         const QString& entityType, const QString& operation)
{
    const qint64 now = m_clock();
    // Read and write in one transaction: writers run on several worker threads.
    return DatabaseService::transaction([&](platform::Transaction& txn) {
        return recordOne(txn, now, data, entityId, entityType, operation);
    });
}

QList<JournalMark> ChangeCollector::recordChanges(const QList<ChangeRecord>& records)
{
    if (records.isEmpty())
        return {};
    const qint64 now = m_clock();
    return DatabaseService::transaction([&](platform::Transaction& txn) {
        QList<JournalMark> marks;
        for (const ChangeRecord& r : records) {
            const std::optional<JournalMark> mark = recordOne(txn, now, r.data, r.entityId, r.entityType, r.operation);
            marks.removeIf([&r](const JournalMark& m) { return m.entityId == r.entityId; });
            if (mark)
                marks.append(*mark);
        }
        return marks;
    });
}

void ChangeCollector::markChangesSynced(const QList<JournalMark>& marks)
{
    if (marks.isEmpty())
        return;
    // One statement per row, each bound to three values, so no list runs into
    // the variable limit; the transaction makes the batch one write.
    QStringList confirmed;
    DatabaseService::transaction([&](platform::Transaction& txn) {
        for (const JournalMark& mark : marks) {
            const int removed = txn.remove(table, u"entity_id = ? AND user_id = ? AND version = ?"_s,
                                           {platform::jsonText(mark.entityId), platform::jsonText(m_userId),
                                            Json(static_cast<std::int64_t>(mark.version))});
            if (removed > 0)
                confirmed << mark.entityId;
        }
    });
    // A row changed meanwhile may still be a pending creation that reached
    // the service; only a removed row ends the creation's flight.
    const std::scoped_lock lock(inFlightMutex);
    for (const QString& id : confirmed)
        inFlightCreations.remove(inFlightKey(m_userId, id));
}

qint64 ChangeCollector::getPendingCount() const
{
    const platform::Rows rows =
        DatabaseService::rawQuery(u"SELECT COUNT(*) AS n FROM sync_items WHERE user_id = ?"_s, {platform::jsonText(m_userId)});
    return rows.empty() ? 0 : platform::readInteger(platform::field(rows.front(), "n")).value_or(0);
}

} // namespace bw

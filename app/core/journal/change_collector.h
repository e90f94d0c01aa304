#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include "app/core/journal/sync_item.h"
#include "platform/json/json.h"

namespace bw::platform {
class SqlExecutor;
class Transaction;
} // namespace bw::platform

namespace bw {

// One change to record: the entity's map (its service shape, or {"id": …}
// for a deletion), its id, an entity-type word and an operation word.
struct ChangeRecord
{
    platform::Json data;
    QString entityId;
    QString entityType;
    QString operation;
    // The map is {"id": entityId} and `data` is left unbuilt: a large deletion
    // records tens of thousands of them.
    bool dataIsId = false;
};

// A pending journal row as it stood when a change was recorded or collected.
// Marking with it removes the row only while no later change has been merged
// in, so an edit made during an upload or direct call stays pending.
struct JournalMark
{
    QString entityId;
    qint64 version = 0;

    bool operator==(const JournalMark&) const = default;
};

// Changes handed to the service: the creations of a direct call, or every
// change of an upload. While one is under way, no journal row of its
// entities is marked synced: a change recorded meanwhile (a deletion above
// all) must reach the service after the copy in flight, which the service
// may still store when a later direct call has already answered.
// Ends when destroyed; keyed by database file and user.
class CreationFlight
{
public:
    CreationFlight() = default;
    ~CreationFlight();
    CreationFlight(CreationFlight&& other) noexcept;
    CreationFlight& operator=(CreationFlight&& other) noexcept;
    CreationFlight(const CreationFlight&) = delete;
    CreationFlight& operator=(const CreationFlight&) = delete;

    // Whether the creation of this entity is handed over by this flight (it
    // was still pending); a direct call sends only those.
    [[nodiscard]] bool carries(const QString& entityId) const;

    // The service answered that these creations were not taken: their rows,
    // when unchanged since, are pending creations again. Without ids, all.
    void refused(const QStringList& entityIds = {});

private:
    friend class ChangeCollector;

    QString m_userId;
    QString m_scope; // database file and user
    QStringList m_entityIds;
    QList<JournalMark> m_rewritten; // rows turned from creations into updates here
    QSet<QString> m_carried;        // their entity ids
    bool m_upload = false;          // handed over by an upload, not a direct call
};

// The ids of the journal rows of one write, "<ms>_<µs of the ms, 3
// digits>_<sequence, 6 digits>", as UTF-8 the way they are bound. The
// microsecond digits are read once, so the ids of a batch ascend in insert
// order and go into the primary key at one place; the process-wide sequence,
// started at random, keeps them apart. Where the sequence wraps within the
// write, the digits move on by one, so the ids after it stay apart from
// those before it.
class JournalIdSequence
{
public:
    using Source = qint64 (*)();
    // By default the system clock's microseconds and the process's sequence.
    explicit JournalIdSequence(Source micros = nullptr, Source sequence = nullptr);

    [[nodiscard]] std::string next(qint64 nowMs);

private:
    Source m_micros;
    Source m_sequence;
    std::optional<qint64> m_microOfMilli; // read at the first id
    qint64 m_lastSequence = -1;
};

// Tells that journal rows were written or removed, so that a count of what
// is unsent can be read again. Emitted on the writing thread: receivers that
// live on another thread get it queued.
class JournalWatch : public QObject
{
    Q_OBJECT
public:
    static JournalWatch& instance();

signals:
    void changed();
};

// The per-user change journal over `sync_items`: at most one pending row per
// entity, merged by fixed rules. Holds nothing but its user id (and a clock).
class ChangeCollector
{
public:
    using Clock = std::function<qint64()>; // epoch milliseconds

    explicit ChangeCollector(QString userId, Clock systemClock = {});

    [[nodiscard]] const QString& userId() const noexcept { return m_userId; }

    // Records one change with the merge rules, in one transaction. Returns the
    // row to mark once the change reached the service, or none when the change
    // cancelled a pending creation (nothing is left to send).
    std::optional<JournalMark> recordChange(const platform::Json& data, const QString& entityId,
                                            const QString& entityType, const QString& operation);
    // The same inside the caller's transaction, without a savepoint of its own:
    // a failure rolls back the caller's work with it.
    std::optional<JournalMark> recordChange(platform::Transaction& txn, const platform::Json& data,
                                            const QString& entityId, const QString& entityType,
                                            const QString& operation);
    // Records a batch in one transaction with one shared time; an empty list
    // touches nothing. Returns the rows left pending by the batch, one per entity.
    QList<JournalMark> recordChanges(const QList<ChangeRecord>& records);

    // Removes the user's rows that still carry the marked version, whatever
    // their entity type or operation; an empty list touches nothing.
    void markChangesSynced(const QList<JournalMark>& marks);

    // Rows of the user, every entity type included.
    [[nodiscard]] qint64 getPendingCount() const;

    // These creations are handed to the service now. Those still pending as
    // "CREATE" rows become "UPDATE" rows, so that a deletion recorded later,
    // also after a restart, is kept and sent instead of cancelling them; until
    // the flight ends, no row of these entities is marked synced.
    [[nodiscard]] CreationFlight sendCreations(const QList<JournalMark>& creations) const;
    // An upload of these items is handed to the service now: its creations
    // as sendCreations hands them, and every other entity of it is under way
    // too until the flight ends. Inside the caller's transaction, the one
    // that collected them, without a savepoint of its own: a failure rolls
    // back the caller's work with it.
    [[nodiscard]] CreationFlight sendUpload(platform::Transaction& txn, const QList<SyncItem>& items) const;
    // Whether an unanswered upload carries any of these entities. A direct
    // write of one waits for the next cycle instead: the service may store
    // the upload's older copy after the direct write, and then take it for
    // the newer one.
    [[nodiscard]] bool carriedByUpload(const QStringList& entityIds) const;
    // The same, and when one does, `resume` runs once no unanswered upload
    // carries any of them any more (as the last such upload is answered).
    bool holdWhileUploaded(const QStringList& entityIds, std::function<void()> resume) const;

private:
    // On `txn` when given, else in a transaction of its own.
    [[nodiscard]] CreationFlight send(const QList<JournalMark>& creations, const QStringList& others,
                                      platform::Transaction* txn) const;
    struct Statements;
    struct PendingRow;
    [[nodiscard]] static PendingRow pendingRowOf(const platform::Json& row);
    std::optional<JournalMark> recordOne(Statements& statements, qint64 now, const platform::Json& data,
                                         const QString& entityId, const QString& entityType,
                                         const QString& operation) const;
    // The write of one record over what the journal holds for its entity
    // (none: no row), which it then updates to what it wrote. `idText` is the
    // entity id as it is bound.
    std::optional<JournalMark> writeOne(Statements& statements, qint64 now, std::string dumpedData,
                                        const QString& entityId, platform::Json idText, const QString& entityType,
                                        const QString& operation, std::optional<PendingRow>& pending) const;

    QString m_userId;
    Clock m_clock;
};

} // namespace bw

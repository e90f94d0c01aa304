#include "app/core/journal/change_collector.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QRandomGenerator>
#include <QHash>
#include <QSet>

#include "app/core/database/database_service.h"
#include "app/core/journal/sync_item.h"
#include "platform/json/json_text_writer.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

qint64 systemNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Rows inserted in the same millisecond and microsecond reading (a coarse
// clock makes that common, as does one reading per batch) would share the
// primary key and roll back a whole batch; a process-wide sequence, started
// at random, keeps them apart.
constexpr qint64 microsPerMilli = 1000;
constexpr quint32 sequenceRange = 1'000'000;
constexpr std::size_t noMark = std::numeric_limits<std::size_t>::max();

qint64 nextSequence()
{
    static std::atomic<quint32> sequence{QRandomGenerator::global()->bounded(sequenceRange)};
    return sequence.fetch_add(1, std::memory_order_relaxed) % sequenceRange;
}

qint64 systemMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Entities handed to the service and not answered yet, counted per
// "database file, user, entity": two devices of one account in one process
// (the tests) do not share them.
std::mutex flightMutex;
QHash<QString, int> changesUnderWay; // guarded by flightMutex
QHash<QString, int> uploadsUnderWay; // the part of them an upload carries; guarded by flightMutex

// Direct writes waiting for uploads of their entities to be answered; guarded by flightMutex.
struct HeldWrite
{
    QStringList keys; // scope + entity id
    std::function<void()> resume;
};
std::vector<HeldWrite> heldWrites;

void release(QHash<QString, int>& counts, const QString& key)
{
    const auto it = counts.find(key);
    if (it != counts.end() && --it.value() <= 0)
        counts.erase(it);
}

QString flightScope(const QString& userId)
{
    return DatabaseService::databasePath() + QChar(0x1f) + userId + QChar(0x1f);
}

} // namespace

// The statements of one journal write, compiled once per transaction.
struct ChangeCollector::Statements
{
    Statements(platform::SqlExecutor& executor, const QString& userId)
        : db(executor)
        , user(platform::jsonText(userId))
        , pending(db.prepare(u"SELECT operation, version FROM sync_items WHERE entity_id = ? AND user_id = ?"_s))
        , insert(db.prepare(u"INSERT INTO sync_items (id, user_id, entity_type, entity_id, version, update_time,"
                            " operation, data) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s))
        , merge(db.prepare(u"UPDATE sync_items SET update_time = ?, data = ?, version = ?"
                           " WHERE entity_id = ? AND user_id = ?"_s))
        , mergeOperation(db.prepare(u"UPDATE sync_items SET update_time = ?, data = ?, version = ?, operation = ?"
                                    " WHERE entity_id = ? AND user_id = ?"_s))
        , cancel(db.prepare(u"DELETE FROM sync_items WHERE entity_id = ? AND user_id = ?"_s))
        , mergeRow(db.prepare(u"UPDATE sync_items SET update_time = ?, data = ?, version = ? WHERE rowid = ?"_s))
        , mergeOperationRow(db.prepare(
              u"UPDATE sync_items SET update_time = ?, data = ?, version = ?, operation = ? WHERE rowid = ?"_s))
        , cancelRow(db.prepare(u"DELETE FROM sync_items WHERE rowid = ?"_s))
    {
        insertArgs[1] = user;
    }

    // A text converted and put in its place among the insert's values only
    // when it changes, as a batch's types and operations seldom do.
    struct RepeatedText
    {
        std::optional<QString> text;

        void into(Json& slot, const QString& value)
        {
            if (!text || value != *text) {
                text = value;
                slot = platform::jsonText(value);
            }
        }
    };

    // A batch's new rows wait here and go in many to a statement, in their
    // order; every other write sends them first, so the journal sees the same
    // sequence of changes as row by row. A failing row fails the batch, which
    // is rolled back whole, so the statement need not undo its own rows.
    static constexpr std::size_t rowsPerInsert = 64;
    static constexpr std::size_t valuesPerRow = 8;

    void queueInsert(platform::SqlArgs& row)
    {
        if (!wideInsert) {
            QString sql = u"INSERT OR FAIL INTO sync_items (id, user_id, entity_type, entity_id, version, update_time,"
                          " operation, data) VALUES "_s;
            for (std::size_t i = 0; i < rowsPerInsert; ++i)
                sql += i == 0 ? u"(?, ?, ?, ?, ?, ?, ?, ?)"_s : u", (?, ?, ?, ?, ?, ?, ?, ?)"_s;
            wideInsert.emplace(db.prepare(sql));
            queued.reserve(rowsPerInsert * valuesPerRow);
        }
        // The user, type and operation stay in place for the next row.
        for (std::size_t i = 0; i < valuesPerRow; ++i)
            queued.push_back(i == 1 || i == 2 || i == 6 ? row[i] : std::move(row[i]));
        if (queued.size() == rowsPerInsert * valuesPerRow) {
            wideInsert->execute(queued);
            queued.clear();
        }
    }

    // Writes the queued rows, one statement each (fewer than a wide insert).
    void flushInserts()
    {
        for (std::size_t at = 0; at < queued.size(); at += valuesPerRow) {
            std::move(queued.begin() + static_cast<std::ptrdiff_t>(at),
                      queued.begin() + static_cast<std::ptrdiff_t>(at + valuesPerRow), insertArgs.begin());
            insert.execute(insertArgs);
        }
        queued.clear();
    }

    // The record's map as dumped. An id-only map is the dumped id in its
    // frame, which is what dumping the map writes, byte for byte.
    std::string dataOf(const ChangeRecord& record, const Json& idText)
    {
        if (!record.dataIsId)
            return dataText.dump(record.data);
        std::string out = "{\"id\":";
        out += dataText.dump(idText);
        out += '}';
        return out;
    }

    platform::SqlExecutor& db;
    const Json user;
    platform::JsonTextWriter dataText; // the batch's records, dumped
    JournalIdSequence ids;
    bool batched = false; // new rows are queued
    platform::SqlArgs queued;
    std::optional<platform::PreparedStatement> wideInsert;
    // The insert's values, refilled for each row where they differ.
    platform::SqlArgs insertArgs = platform::SqlArgs(8);
    RepeatedText entityType;
    RepeatedText operation;
    platform::PreparedStatement pending;
    platform::PreparedStatement insert;
    platform::PreparedStatement merge;
    platform::PreparedStatement mergeOperation;
    platform::PreparedStatement cancel;
    // The same by row, for an entity known to have one: SQLite then knows a
    // single row changes and keeps no statement journal, which a move's ten
    // thousand updates would each write.
    platform::PreparedStatement mergeRow;
    platform::PreparedStatement mergeOperationRow;
    platform::PreparedStatement cancelRow;
};

CreationFlight::~CreationFlight()
{
    if (m_entityIds.isEmpty())
        return;
    std::vector<std::function<void()>> ready;
    {
        const std::scoped_lock lock(flightMutex);
        for (const QString& id : m_entityIds) {
            const QString key = m_scope + id;
            release(changesUnderWay, key);
            if (m_upload)
                release(uploadsUnderWay, key);
        }
        if (m_upload)
            for (auto it = heldWrites.begin(); it != heldWrites.end();) {
                const bool free = std::none_of(it->keys.cbegin(), it->keys.cend(),
                                               [](const QString& key) { return uploadsUnderWay.contains(key); });
                if (free) {
                    ready.push_back(std::move(it->resume));
                    it = heldWrites.erase(it);
                } else {
                    ++it;
                }
            }
    }
    for (const std::function<void()>& resume : ready)
        resume();
}

CreationFlight::CreationFlight(CreationFlight&& other) noexcept
    : m_userId(std::move(other.m_userId))
    , m_scope(std::move(other.m_scope))
    , m_entityIds(std::exchange(other.m_entityIds, {}))
    , m_rewritten(std::exchange(other.m_rewritten, {}))
    , m_carried(std::exchange(other.m_carried, {}))
    , m_upload(std::exchange(other.m_upload, false))
{
}

CreationFlight& CreationFlight::operator=(CreationFlight&& other) noexcept
{
    if (this != &other) {
        CreationFlight ended(std::move(*this));
        m_userId = std::move(other.m_userId);
        m_scope = std::move(other.m_scope);
        m_entityIds = std::exchange(other.m_entityIds, {});
        m_rewritten = std::exchange(other.m_rewritten, {});
        m_carried = std::exchange(other.m_carried, {});
        m_upload = std::exchange(other.m_upload, false);
    }
    return *this;
}

bool CreationFlight::carries(const QString& entityId) const
{
    return m_carried.contains(entityId);
}

void CreationFlight::refused(const QStringList& entityIds)
{
    const QSet<QString> only(entityIds.cbegin(), entityIds.cend());
    QList<JournalMark> undone;
    QList<JournalMark> kept;
    for (const JournalMark& mark : std::as_const(m_rewritten))
        (only.isEmpty() || only.contains(mark.entityId) ? undone : kept).append(mark);
    if (undone.isEmpty())
        return;
    DatabaseService::transaction([&](platform::Transaction& txn) {
        platform::PreparedStatement back = txn.prepare(
            u"UPDATE sync_items SET operation = ? WHERE entity_id = ? AND user_id = ? AND version = ? AND operation = ?"_s);
        for (const JournalMark& mark : undone)
            back.execute({platform::jsonText(sync_operation::create), platform::jsonText(mark.entityId),
                          platform::jsonText(m_userId), Json(static_cast<std::int64_t>(mark.version)),
                          platform::jsonText(sync_operation::update)});
    });
    m_rewritten = std::move(kept);
    for (const JournalMark& mark : undone)
        m_carried.remove(mark.entityId);
}

CreationFlight ChangeCollector::sendCreations(const QList<JournalMark>& creations) const
{
    return send(creations, {}, nullptr);
}

bool ChangeCollector::carriedByUpload(const QStringList& entityIds) const
{
    const QString scope = flightScope(m_userId);
    const std::scoped_lock lock(flightMutex);
    if (uploadsUnderWay.isEmpty())
        return false;
    return std::any_of(entityIds.cbegin(), entityIds.cend(),
                       [&](const QString& id) { return uploadsUnderWay.contains(scope + id); });
}

bool ChangeCollector::holdWhileUploaded(const QStringList& entityIds, std::function<void()> resume) const
{
    const QString scope = flightScope(m_userId);
    const std::scoped_lock lock(flightMutex);
    if (uploadsUnderWay.isEmpty() || std::none_of(entityIds.cbegin(), entityIds.cend(), [&](const QString& id) {
            return uploadsUnderWay.contains(scope + id);
        }))
        return false;
    HeldWrite held{{}, std::move(resume)};
    held.keys.reserve(entityIds.size());
    for (const QString& id : entityIds)
        held.keys.append(scope + id);
    heldWrites.push_back(std::move(held));
    return true;
}

CreationFlight ChangeCollector::sendUpload(platform::Transaction& txn, const QList<SyncItem>& items) const
{
    QList<JournalMark> creations;
    QStringList others;
    for (const SyncItem& item : items) {
        if (item.operation == sync_operation::create)
            creations.append({item.entityId, item.version});
        else
            others.append(item.entityId);
    }
    return send(creations, others, &txn);
}

CreationFlight ChangeCollector::send(const QList<JournalMark>& creations, const QStringList& others,
                                     platform::Transaction* txn) const
{
    CreationFlight flight;
    if (creations.isEmpty() && others.isEmpty())
        return flight;
    flight.m_userId = m_userId;
    flight.m_scope = flightScope(m_userId);
    const bool upload = txn != nullptr;
    // SQLite copies every page a savepoint changes into its sub-journal, which
    // spilled to a temporary file: an upload rewrites its creations in the
    // transaction that collected them, without one.
    const auto rewrite = [&](platform::Transaction& on) {
        // OR FAIL: the bound word is never null, so nothing can fail half way,
        // and SQLite keeps no statement journal, which held a page image a row.
        platform::PreparedStatement sent = on.prepare(
            u"UPDATE OR FAIL sync_items SET operation = ? WHERE entity_id = ? AND user_id = ? AND operation = ?"_s);
        const Json update = platform::jsonText(sync_operation::update);
        const Json create = platform::jsonText(sync_operation::create);
        const Json user = platform::jsonText(m_userId);
        for (const JournalMark& mark : creations)
            if (sent.execute({update, platform::jsonText(mark.entityId), user, create}) > 0) {
                flight.m_rewritten.append(mark);
                flight.m_carried.insert(mark.entityId);
            }
    };
    if (!creations.isEmpty()) {
        if (txn)
            rewrite(*txn);
        else
            DatabaseService::transaction(rewrite);
    }
    flight.m_entityIds.reserve(creations.size() + others.size());
    for (const JournalMark& mark : creations)
        flight.m_entityIds.append(mark.entityId);
    flight.m_entityIds += others;
    flight.m_upload = upload;
    const std::scoped_lock lock(flightMutex);
    for (const QString& id : std::as_const(flight.m_entityIds)) {
        const QString key = flight.m_scope + id;
        ++changesUnderWay[key];
        if (upload)
            ++uploadsUnderWay[key];
    }
    return flight;
}

ChangeCollector::ChangeCollector(QString userId, Clock systemClock)
    : m_userId(std::move(userId))
    , m_clock(systemClock ? std::move(systemClock) : Clock(systemNowMs))
{
}

JournalIdSequence::JournalIdSequence(Source micros, Source sequence)
    : m_micros(micros ? micros : systemMicros)
    , m_sequence(sequence ? sequence : nextSequence)
{
}

std::string JournalIdSequence::next(qint64 nowMs)
{
    const qint64 sequence = m_sequence();
    if (!m_microOfMilli)
        m_microOfMilli = m_micros() % microsPerMilli;
    else if (sequence < m_lastSequence)
        m_microOfMilli = (*m_microOfMilli + 1) % microsPerMilli;
    m_lastSequence = sequence;
    // A batch journals tens of thousands of rows, so the digits are written
    // by hand rather than by a format parser (a clock before 1970 keeps the
    // formatted form).
    const auto microOfMilli = static_cast<long long>(*m_microOfMilli);
    char buffer[64];
    if (microOfMilli < 0) {
        const int length = std::snprintf(buffer, sizeof buffer, "%lld_%03lld_%06lld", static_cast<long long>(nowMs),
                                         microOfMilli, static_cast<long long>(sequence));
        return {buffer, static_cast<std::size_t>(length)};
    }
    const auto fixedDigits = [](char* at, unsigned long long value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            at[i] = static_cast<char>('0' + value % 10);
        return at + width;
    };
    char* end = std::to_chars(buffer, buffer + 24, static_cast<long long>(nowMs)).ptr;
    *end++ = '_';
    end = fixedDigits(end, static_cast<unsigned long long>(microOfMilli), 3);
    *end++ = '_';
    end = fixedDigits(end, static_cast<unsigned long long>(sequence), 6);
    return {buffer, static_cast<std::size_t>(end - buffer)};
}

// The first journal row of an entity, as its next write reads it.
struct ChangeCollector::PendingRow
{
    QString operation;
    qint64 version = 0;
    qint64 onlyRowid = 0; // the entity's one row, when that is known
};

ChangeCollector::PendingRow ChangeCollector::pendingRowOf(const Json& row)
{
    return {platform::readText(platform::field(row, "operation")).value_or(QString()),
            platform::readInteger(platform::field(row, "version")).value_or(0)};
}

std::optional<JournalMark> ChangeCollector::recordOne(Statements& statements, qint64 now, const Json& data,
                                                      const QString& entityId, const QString& entityType,
                                                      const QString& operation) const
{
    Json idText = platform::jsonText(entityId);
    const platform::Rows rows = statements.pending.query({idText, statements.user});
    std::optional<PendingRow> pending;
    if (!rows.empty())
        pending = pendingRowOf(rows.front());
    return writeOne(statements, now, statements.dataText.dump(data), entityId, std::move(idText), entityType, operation,
                    pending);
}

std::optional<JournalMark> ChangeCollector::writeOne(Statements& statements, qint64 now, std::string dumpedData,
                                                     const QString& entityId, Json idText, const QString& entityType,
                                                     const QString& operation, std::optional<PendingRow>& pending) const
{
    Json dataText(std::move(dumpedData)); // the dumped UTF-8 as it is, no round trip
    const Json time = static_cast<std::int64_t>(now);

    if (!pending) {
        platform::SqlArgs& args = statements.insertArgs;
        args[0] = statements.ids.next(now);
        statements.entityType.into(args[2], entityType);
        args[3] = std::move(idText);
        args[4] = std::int64_t{1};
        args[5] = time;
        statements.operation.into(args[6], operation);
        args[7] = std::move(dataText);
        statements.batched ? statements.queueInsert(args) : (void)statements.insert.execute(args);
        pending = PendingRow{operation, 1};
        return JournalMark{entityId, 1};
    }

    statements.flushInserts();
    const Json id = std::move(idText);
    const Json& user = statements.user;
    // A creation handed to the service is journalled as an update from then
    // on, so only a creation the service never saw is cancelled here.
    const Json row = static_cast<std::int64_t>(pending->onlyRowid);
    const bool byRow = pending->onlyRowid != 0;
    if (pending->operation == sync_operation::create && operation == sync_operation::remove) {
        byRow ? statements.cancelRow.execute({row}) : statements.cancel.execute({id, user});
        pending.reset();
        return std::nullopt;
    }

    const qint64 nextVersion = pending->version + 1;
    const Json version = static_cast<std::int64_t>(nextVersion);
    if (pending->operation == sync_operation::create && operation == sync_operation::update) {
        byRow ? statements.mergeRow.execute({time, dataText, version, row})
              : statements.merge.execute({time, dataText, version, id, user});
    } else {
        const bool revived = pending->operation == sync_operation::remove && operation == sync_operation::create;
        pending->operation = revived ? sync_operation::update : operation;
        const Json written = platform::jsonText(pending->operation);
        byRow ? statements.mergeOperationRow.execute({time, dataText, version, written, row})
              : statements.mergeOperation.execute({time, dataText, version, written, id, user});
    }
    pending->version = nextVersion;
    return JournalMark{entityId, nextVersion};
}

std::optional<JournalMark> ChangeCollector::recordChange(const Json& data, const QString& entityId,
                                                         const QString& entityType, const QString& operation)
{
    // Read and write in one transaction: writers run on several worker threads.
    return DatabaseService::transaction(
        [&](platform::Transaction& txn) { return recordChange(txn, data, entityId, entityType, operation); });
}

std::optional<JournalMark> ChangeCollector::recordChange(platform::Transaction& txn, const Json& data,
                                                         const QString& entityId, const QString& entityType,
                                                         const QString& operation)
{
    const qint64 now = m_clock();
    Statements statements(txn, m_userId);
    std::optional<JournalMark> mark = recordOne(statements, now, data, entityId, entityType, operation);
    emit JournalWatch::instance().changed();
    return mark;
}

JournalWatch& JournalWatch::instance()
{
    static JournalWatch watch;
    return watch;
}

QList<JournalMark> ChangeCollector::recordChanges(const QList<ChangeRecord>& records)
{
    if (records.isEmpty())
        return {};
    const qint64 now = m_clock();
    const struct Notify
    {
        ~Notify() { emit JournalWatch::instance().changed(); }
    } notify;
    return DatabaseService::transaction([&](platform::Transaction& txn) {
        Statements statements(txn, m_userId);
        statements.batched = true;
        // What the journal holds for every entity of the batch, read in one
        // statement instead of one per record and kept current as the records
        // are written. Of several rows the first (by rowid) counts, as for a
        // single record.
        struct Known
        {
            std::optional<PendingRow> row;
            qint64 rowid = 0;
            bool listed = false;
            std::size_t lastMark = noMark; // where its last record's mark sits
        };
        QHash<QString, Known> known;
        known.reserve(records.size());
        // Each entity id as it is bound, converted once for the read and the write.
        std::vector<Json> idTexts;
        idTexts.reserve(static_cast<std::size_t>(records.size()));
        // An empty journal, as after an upload, holds nothing to look up.
        const bool lookUp = !txn.rawQuery(u"SELECT 1 FROM sync_items LIMIT 1"_s).empty();
        Json ids = Json::array();
        for (const ChangeRecord& r : records) {
            idTexts.push_back(platform::jsonText(r.entityId));
            if (Known& entry = known[r.entityId]; lookUp && !entry.listed) {
                entry.listed = true;
                ids.push_back(idTexts.back());
            }
        }
        const platform::Rows rows = lookUp
            ? txn.rawQuery(u"SELECT s.rowid AS row_id, s.entity_id, s.operation, s.version FROM json_each(?) AS j"
                           u" CROSS JOIN sync_items s ON s.entity_id = j.value WHERE s.user_id = ?"_s,
                           {Json(platform::dumpJsonUtf8(ids)), statements.user})
            : platform::Rows{};
        for (const Json& row : rows) {
            Known& entry = known[platform::readText(platform::field(row, "entity_id")).value_or(QString())];
            const qint64 rowid = platform::readInteger(platform::field(row, "row_id")).value_or(0);
            const bool first = !entry.row;
            if (first || rowid < entry.rowid) {
                entry.row = pendingRowOf(row);
                entry.rowid = rowid;
            }
            // Several rows of one entity are all written, by its id.
            entry.row->onlyRowid = first ? rowid : 0;
        }

        std::vector<std::optional<JournalMark>> lastMarks;
        lastMarks.reserve(static_cast<std::size_t>(records.size()));
        for (qsizetype i = 0; i < records.size(); ++i) {
            const ChangeRecord& r = records[i];
            Known& entry = known[r.entityId];
            Json& idText = idTexts[static_cast<std::size_t>(i)];
            std::string dataText = statements.dataOf(r, idText);
            std::optional<JournalMark> mark = writeOne(statements, now, std::move(dataText), r.entityId,
                                                       std::move(idText), r.entityType, r.operation, entry.row);
            if (entry.lastMark != noMark) {
                lastMarks[entry.lastMark].reset();
                entry.lastMark = noMark;
            }
            if (mark) {
                entry.lastMark = lastMarks.size();
                lastMarks.push_back(std::move(mark));
            }
        }
        statements.flushInserts();
        QList<JournalMark> marks;
        marks.reserve(static_cast<qsizetype>(lastMarks.size()));
        for (std::optional<JournalMark>& entry : lastMarks)
            if (entry)
                marks.append(std::move(*entry));
        return marks;
    });
}

void ChangeCollector::markChangesSynced(const QList<JournalMark>& marks)
{
    if (marks.isEmpty())
        return;
    const QString scope = flightScope(m_userId);
    QList<JournalMark> marked;
    marked.reserve(marks.size());
    {
        const std::scoped_lock lock(flightMutex);
        for (const JournalMark& mark : marks)
            if (!changesUnderWay.contains(scope + mark.entityId))
                marked.append(mark);
    }
    if (marked.isEmpty())
        return;
    // One statement per row, each bound to three values, so no list runs into
    // the variable limit; the transaction makes the batch one write.
    DatabaseService::transaction([&](platform::Transaction& txn) {
        platform::PreparedStatement remove = txn.prepare(
            u"DELETE FROM sync_items WHERE entity_id = ? AND user_id = ? AND version = ?"_s);
        const Json user = platform::jsonText(m_userId);
        for (const JournalMark& mark : marked)
            remove.execute({platform::jsonText(mark.entityId), user, Json(static_cast<std::int64_t>(mark.version))});
    });
    emit JournalWatch::instance().changed();
}

qint64 ChangeCollector::getPendingCount() const
{
    const platform::Rows rows = DatabaseService::rawQuery(u"SELECT COUNT(*) AS n FROM sync_items WHERE user_id = ?"_s,
                                                          {platform::jsonText(m_userId)});
    return rows.empty() ? 0 : platform::readInteger(platform::field(rows.front(), "n")).value_or(0);
}

} // namespace bw

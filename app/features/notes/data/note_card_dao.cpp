/*
 * Reads and writes card rows in one table, with each write method running in a transaction.
 * NoteCardServer also calls these methods inside a transaction of its own, so that cards and
 * journal rows are stored together. Deletion has two forms: the soft one stamps the row, which the
 * read then leaves out, and the hard one removes it. Both work through long id lists in chunks.
 */
#include "app/features/notes/data/note_card_dao.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "platform/sqlite/sql_lists.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;
using platform::SqlArgs;

namespace {

const QString cardsTable = u"note_cards"_s;

// Room beside an id list for the user id and the values a statement sets.
constexpr qsizetype reservedParameters = 8;

Json text(const QString& value)
{
    return Json(platform::toUtf8(value));
}

} // namespace

void NoteCardDao::saveCardsToDb(const std::vector<Json>& rows)
{
    DatabaseService::transaction([&](platform::Transaction& txn) {
        for (const Json& row : rows) {
            const Json& id = row.at("id");
            // Looked up by id alone, so a soft-deleted row counts as existing and is updated; an
            // insert would clash with its primary key. An id repeated in the list updates the row
            // written just before.
            const bool exists = !txn.query(cardsTable,
                                           {.columns = {u"id"_s}, .where = u"id = ?"_s, .whereArgs = {id}, .limit = 1})
                                     .empty();
            if (exists)
                txn.update(cardsTable, row, u"id = ?"_s, {id});
            else
                txn.insert(cardsTable, row);
        }
    });
}

void NoteCardDao::deleteCardsFromDb(const QString& userId, const QStringList& cardIds)
{
    if (cardIds.isEmpty())
        return;
    // Taken once before the chunks, so all cards of one call carry the same time.
    const auto now = static_cast<std::int64_t>(QDateTime::currentMSecsSinceEpoch());
    DatabaseService::transaction([&](platform::Transaction& txn) {
        platform::forEachChunk(cardIds, reservedParameters, [&](const QStringList& chunk) {
            // "+": the primary key finds the rows, not the index over all the user's.
            txn.update(cardsTable, {{"delete_time", now}, {"update_time", now}},
                       u"+user_id = ? AND id IN (%1)"_s.arg(platform::sqlPlaceholders(chunk.size())),
                       platform::textArgs(chunk, {text(userId)}));
        });
    });
}

// For example, a question created at 30 comes before an ordinary card created at 10, and a
// supplement created at 5 comes last.
QList<NoteCard> NoteCardDao::getCardsByFolderId(const QString& userId, const QString& noteId)
{
    // The id only breaks ties of equal creation times, so the order is stable.
    const platform::Rows rows = DatabaseService::query(
        cardsTable,
        {.where = u"user_id = ? AND folder_id = ? AND delete_time IS NULL"_s,
         .whereArgs = {text(userId), text(noteId)},
         .orderBy = u"CASE card_type WHEN 'question' THEN 0 WHEN 'supplement' THEN 2 ELSE 1 END,"
                    u" create_time ASC, id ASC"_s});
    QList<NoteCard> cards;
    cards.reserve(static_cast<qsizetype>(rows.size()));
    for (const Json& row : rows)
        cards.append(NoteCard::fromJson(row));
    return cards;
}

// The condition does not look at the delete time, so live cards are removed as well; the caller
// must pick the ids.
void NoteCardDao::batchHardDelete(const QString& userId, const QStringList& cardIds)
{
    if (cardIds.isEmpty())
        return;
    DatabaseService::transaction([&](platform::Transaction& txn) {
        platform::forEachChunk(cardIds, reservedParameters, [&](const QStringList& chunk) {
            // "+": as above.
            txn.remove(cardsTable, u"+user_id = ? AND id IN (%1)"_s.arg(platform::sqlPlaceholders(chunk.size())),
                       platform::textArgs(chunk, {text(userId)}));
        });
    });
}

} // namespace bw

#pragma once

#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/features/notes/domain/note_card.h"
#include "platform/json/json.h"

namespace bw {

// Statements over `note_cards`.
class NoteCardDao
{
public:
    NoteCardDao() = delete;

    // Inserts new ids and updates existing ones, all in one transaction.
    static void saveCardsToDb(const std::vector<platform::Json>& rows);
    // Soft deletion: delete and update time become the system time, for
    // already deleted cards too.
    static void deleteCardsFromDb(const QString& userId, const QStringList& cardIds);
    // The note's live cards: question first, supplements last, others between,
    // each group oldest first.
    [[nodiscard]] static QList<NoteCard> getCardsByFolderId(const QString& userId, const QString& noteId);
    static void batchHardDelete(const QString& userId, const QStringList& cardIds);
};

} // namespace bw

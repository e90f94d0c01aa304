#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QtGlobal>

#include "app/core/journal/change_collector.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/notes/domain/note_repository.h"
#include "platform/json/json.h"

namespace bw {

class NoteCardApiService;

// New card ids: random version-4 UUIDs with their dashes (36 characters).
using CardIdGenerator = std::function<QString()>;

// Writes the cards of one note: rows and journal in one transaction, then the
// service call, which card writes wait for (when the gate allows).
class NoteCardServer
{
public:
    NoteCardServer(std::shared_ptr<NoteCardApiService> api, CardIdGenerator newId, SyncGate canSync = {});

    void saveNewCards(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                      qint64 operationTime, bool isAiGenerated, CardSend send = CardSend::awaited);
    // The edits go onto the cards as stored now: storedCards are those the
    // editor had, and only those of them missing from cards are deleted.
    // alsoStore runs inside the same transaction (the note's own row).
    // Writes nothing for a note a download deleted (NoteDeletedException).
    // An awaited call's refusal is thrown with the service's reason once the
    // rows are stored; they stay journalled. A background call refuses nothing.
    void updateNoteCards(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                         const QList<NoteCard>& storedCards, qint64 operationTime, CardSend send = CardSend::awaited,
                         const std::function<void()>& alsoStore = {});
    [[nodiscard]] QList<NoteCard> getCardsByFolderId(const QString& userId, const QString& noteId) const;

private:
    [[nodiscard]] NoteCard newCard(const QString& noteId, const CardInput& input, qint64 operationTime,
                                   bool isAiGenerated) const;
    struct Journalled
    {
        QList<JournalMark> marks;
        QList<JournalMark> creations;
    };
    // Writes the rows and their journal rows in one transaction.
    static Journalled store(const QString& userId, const std::vector<NoteCard>& cards, const QList<bool>& created,
                            qint64 operationTime);
    // The service call; the service's reason when it refused the cards.
    // Always none for a background call.
    [[nodiscard]] std::optional<QString> send(const QString& userId, const std::vector<NoteCard>& cards,
                                              const QList<bool>& created, const Journalled& journalled, CardSend how);

    std::shared_ptr<NoteCardApiService> m_api;
    CardIdGenerator m_newId;
    SyncGate m_canSync;
};

} // namespace bw

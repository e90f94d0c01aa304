#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QList>
#include <QString>
#include <QtGlobal>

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
                      qint64 operationTime, bool isAiGenerated);
    void updateNoteCards(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                         const QList<NoteCard>& storedCards, qint64 operationTime);
    [[nodiscard]] QList<NoteCard> getCardsByFolderId(const QString& userId, const QString& noteId) const;

private:
    [[nodiscard]] NoteCard newCard(const QString& noteId, const CardInput& input, qint64 operationTime,
                                   bool isAiGenerated) const;
    void storeAndSend(const QString& userId, const std::vector<NoteCard>& cards, const QList<bool>& created,
                      qint64 operationTime);

    std::shared_ptr<NoteCardApiService> m_api;
    CardIdGenerator m_newId;
    SyncGate m_canSync;
};

} // namespace bw

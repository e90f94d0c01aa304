#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include "app/features/notes/application/notes_callbacks.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/notes/domain/note_repository.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

// Loaded cards by note id; entries are replaced, never removed.
using NoteCardMap = QMap<QString, QList<NoteCard>>;

// The loaded cards of notes, and the card writes of the note editor. Writes
// wait for the card service call, then reload the note's entry.
class NoteCardNotifier final : public platform::StateNotifier<NoteCardMap>
{
    Q_OBJECT
public:
    NoteCardNotifier(std::shared_ptr<NoteRepository> repository, QString userId, QObject* parent = nullptr);

    void loadCardsByFolderId(const QString& noteId, OnDone onDone = {}, OnFailure onFailure = {});
    // operationTime in epoch milliseconds.
    void saveNewCards(const QString& noteId, const std::vector<CardInput>& cards, qint64 operationTime,
                      OnDone onDone = {}, OnFailure onFailure = {}, CardSend send = CardSend::awaited);
    void updateNoteCards(const QString& noteId, const std::vector<CardInput>& cards, const QList<NoteCard>& storedCards,
                         qint64 operationTime, OnDone onDone = {}, OnFailure onFailure = {},
                         CardSend send = CardSend::awaited);
    // The editor's save of a stored note: its cards and its name (NoteRepository::saveNoteEdits).
    void saveNoteEdits(const QString& noteId, const std::vector<CardInput>& cards, const QList<NoteCard>& storedCards,
                       const QString& title, qint64 operationTime, OnDone onDone = {}, OnFailure onFailure = {},
                       CardSend send = CardSend::awaited);

private:
    std::shared_ptr<NoteRepository> m_repository;
    QString m_userId;
    QHash<QString, std::uint64_t> m_loadTickets; // a newer load of a note wins
};

extern const platform::Provider<NoteCardNotifier> noteCardProvider;

} // namespace bw

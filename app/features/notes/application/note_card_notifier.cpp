/*
 * Runs a note's card reads and writes through platform::runThen and publishes what comes back in a
 * map by note id. The three writes never put their own input into the map: each success step goes
 * on to loadCardsByFolderId, so the entry holds what the repository reads back, and onDone fires
 * after that reload. A ticket kept per note decides which of several overlapping loads may change
 * the map. A failed write skips the reload and leaves the map as it was.
 */
#include "app/features/notes/application/note_card_notifier.h"

#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_user.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"

namespace bw {

NoteCardNotifier::NoteCardNotifier(std::shared_ptr<NoteRepository> repository, QString userId, QObject* parent)
    : StateNotifier(NoteCardMap{}, parent)
    , m_repository(std::move(repository))
    , m_userId(std::move(userId))
{
}

void NoteCardNotifier::loadCardsByFolderId(const QString& noteId, OnDone onDone, OnFailure onFailure)
{
    // A note's first load takes ticket 1, as a missing entry starts at 0. If loads 1 and 2 overlap
    // and 2 lands first, 1 then finds 2 stored and leaves the map alone.
    const auto ticket = ++m_loadTickets[noteId];
    platform::runThen(
        this,
        [repository = m_repository, userId = m_userId, noteId] { return repository->cardsByFolderId(userId, noteId); },
        [this, noteId, ticket, onDone](QList<NoteCard> cards) {
            if (m_loadTickets.value(noteId) == ticket) {
                NoteCardMap next = state();
                next.insert(noteId, std::move(cards));
                setState(std::move(next));
            }
            // A superseded load reports done too, so a save that waits on its reload still
            // completes.
            if (onDone)
                onDone();
        },
        [onFailure](const AppException& e) { deliverFailure(onFailure, e); });
}

void NoteCardNotifier::saveNewCards(const QString& noteId, const std::vector<CardInput>& cards, qint64 operationTime,
                                    OnDone onDone, OnFailure onFailure, CardSend send)
{
    platform::runThen(
        this,
        [repository = m_repository, userId = m_userId, noteId, cards, operationTime, send] {
            repository->saveNewCards(userId, noteId, cards, operationTime, false, send);
        },
        [this, noteId, onDone, onFailure] { loadCardsByFolderId(noteId, onDone, onFailure); },
        [onFailure](const AppException& e) { deliverFailure(onFailure, e); });
}

void NoteCardNotifier::updateNoteCards(const QString& noteId, const std::vector<CardInput>& cards,
                                       const QList<NoteCard>& storedCards, qint64 operationTime, OnDone onDone,
                                       OnFailure onFailure, CardSend send)
{
    platform::runThen(
        this,
        [repository = m_repository, userId = m_userId, noteId, cards, storedCards, operationTime, send] {
            repository->updateNoteCards(userId, noteId, cards, storedCards, operationTime, send);
        },
        [this, noteId, onDone, onFailure] { loadCardsByFolderId(noteId, onDone, onFailure); },
        [onFailure](const AppException& e) { deliverFailure(onFailure, e); });
}

void NoteCardNotifier::saveNoteEdits(const QString& noteId, const std::vector<CardInput>& cards,
                                     const QList<NoteCard>& storedCards, const QString& title, qint64 operationTime,
                                     OnDone onDone, OnFailure onFailure, CardSend send)
{
    // onFailure is shared by the write and the reload after it, so an error here can also mean
    // that the edits were stored and only the reading back failed.
    platform::runThen(
        this,
        [repository = m_repository, userId = m_userId, noteId, cards, storedCards, title, operationTime, send] {
            repository->saveNoteEdits(userId, noteId, cards, storedCards, title, operationTime, send);
        },
        [this, noteId, onDone, onFailure] { loadCardsByFolderId(noteId, onDone, onFailure); },
        [onFailure](const AppException& e) { deliverFailure(onFailure, e); });
}

const platform::Provider<NoteCardNotifier> noteCardProvider(
    [](platform::Ref& ref) {
        // The user id is fixed at construction, so another user needs another notifier.
        return std::make_shared<NoteCardNotifier>(ref.readShared(noteRepositoryProvider), watchCurrentUserId(ref));
    },
    QStringLiteral("noteCardProvider"));

} // namespace bw

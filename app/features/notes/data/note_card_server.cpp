#include "app/features/notes/data/note_card_server.h"

#include <tuple>

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/journal/direct_write.h"
#include "app/features/notes/data/note_card_api_service.h"
#include "app/features/notes/data/folder_dao.h"
#include "app/features/notes/data/note_card_dao.h"
#include "app/features/notes/data/notes_messages.h"
#include "app/core/journal/change_collector.h"
#include "app/core/journal/sync_item.h"
#include "app/features/notes/domain/note_elsewhere.h"
#include "platform/http/http_types.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

std::optional<QString> textField(const CardInput& input, std::string_view key)
{
    const auto it = input.find(key);
    if (it == input.end() || it->is_null())
        return std::nullopt;
    return platform::textOf(*it);
}

std::optional<Json> parseExtraMap(const CardInput& input)
{
    const auto it = input.find("extra");
    if (it == input.end())
        return std::nullopt;
    return NoteCard::parseExtra(*it);
}

// The service answered and would not take the write (a conflict, a rule of
// its own): trying again cannot help, unlike a failure on the way.
bool isRefusal(const platform::http::RequestFailure& e)
{
    constexpr int firstServerError = 500;
    return e.kind() == platform::http::FailureKind::badResponse && e.reply() && e.reply()->status < firstServerError;
}

// Absent, "temp_…" or "edit_…": a card not stored yet.
bool isTempId(const std::optional<QString>& id)
{
    return !id || id->startsWith(u"temp_"_s) || id->startsWith(u"edit_"_s);
}

Json buildCardData(const NoteCard& card, const QString& userId, qint64 operationTime)
{
    const std::optional<QString> extra = NoteCard::extraText(card.extra);
    return Json{
        {"id", platform::jsonText(card.id)},
        {"folder_id", platform::jsonText(card.folderId)},
        {"card_type", platform::jsonText(card.cardType)},
        {"title", platform::jsonText(card.title)},
        {"answer", platform::jsonText(card.answer)},
        {"extra", platform::jsonText(extra)},
        {"version", static_cast<std::int64_t>(card.version)},
        {"is_ai_generated", card.isAiGenerated ? 1 : 0},
        {"create_time", static_cast<std::int64_t>(card.createTime.value_or(operationTime))},
        {"update_time", static_cast<std::int64_t>(operationTime)},
        {"delete_time", platform::jsonInt(card.deleteTime)},
        {"user_id", platform::jsonText(userId)},
    };
}

} // namespace

NoteCardServer::NoteCardServer(std::shared_ptr<NoteCardApiService> api, CardIdGenerator newId, SyncGate canSync)
    : m_api(std::move(api))
    , m_newId(std::move(newId))
    , m_canSync(std::move(canSync))
{
}

NoteCard NoteCardServer::newCard(const QString& noteId, const CardInput& input, qint64 operationTime,
                                 bool isAiGenerated) const
{
    NoteCard card;
    card.id = m_newId();
    card.folderId = noteId;
    card.cardType = textField(input, "cardType").value_or(u"supplement"_s);
    card.title = textField(input, "title");
    card.answer = textField(input, "answer").value_or(QString());
    card.extra = parseExtraMap(input);
    card.version = 1;
    card.isAiGenerated = isAiGenerated;
    card.createTime = operationTime;
    card.updateTime = operationTime;
    return card;
}

void NoteCardServer::saveNewCards(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                                  qint64 operationTime, bool isAiGenerated, CardSend send)
{
    std::vector<NoteCard> built;
    built.reserve(cards.size());
    for (const CardInput& input : cards)
        built.push_back(newCard(noteId, input, operationTime, isAiGenerated));
    const QList<bool> created(static_cast<qsizetype>(built.size()), true);
    // A refusal of new cards leaves them to the synchronisation, as any failure does.
    std::ignore = this->send(userId, built, created, store(userId, built, created, operationTime), send);
}

void NoteCardServer::updateNoteCards(const QString& userId, const QString& noteId, const std::vector<CardInput>& cards,
                                     const QList<NoteCard>& storedCards, qint64 operationTime, CardSend send,
                                     const std::function<void()>& alsoStore)
{
    QSet<QString> keptIds;
    for (const CardInput& input : cards) {
        const std::optional<QString> id = textField(input, "id");
        if (!isTempId(id))
            keptIds.insert(*id);
    }
    // The cards the editor had and the user took out; a card added since
    // (by another device, through a download) is not among them and stays.
    QSet<QString> takenOut;
    for (const NoteCard& card : storedCards)
        if (card.id && !keptIds.contains(*card.id))
            takenOut.insert(*card.id);

    std::vector<NoteCard> built;
    QList<bool> created;
    Journalled journalled;
    // One transaction with the check: a download that deletes the note
    // between them would otherwise see its cards come back live, journalled
    // for an upload the service refuses. The edits go onto the rows as they
    // are stored now, so versions and cards a download brought survive.
    DatabaseService::transaction([&](platform::Transaction&) {
        if (FolderDao::isDeleted(userId, noteId))
            throw NoteDeletedException();
        QHash<QString, NoteCard> storedById;
        QStringList removed;
        for (const NoteCard& card : NoteCardDao::getCardsByFolderId(userId, noteId)) {
            if (!card.id)
                continue;
            storedById.insert(*card.id, card);
            if (takenOut.contains(*card.id))
                removed.append(*card.id);
        }
        for (const CardInput& input : cards) {
            const std::optional<QString> id = textField(input, "id");
            const auto stored = isTempId(id) ? storedById.constEnd() : storedById.constFind(*id);
            // A real id that is not live here (removed meanwhile by a sync)
            // is stored as a new card, so that no other row is overwritten.
            if (stored == storedById.constEnd()) {
                built.push_back(newCard(noteId, input, operationTime, false));
                created.append(true);
                continue;
            }
            NoteCard card = *stored;
            if (const auto type = textField(input, "cardType"))
                card.cardType = *type;
            if (const auto it = input.find("title"); it != input.end() && !it->is_null())
                card.title = platform::textOf(*it);
            card.answer = textField(input, "answer").value_or(QString());
            if (std::optional<Json> extra = parseExtraMap(input))
                card.extra = std::move(extra);
            card.updateTime = operationTime;
            built.push_back(std::move(card));
            created.append(false);
        }
        if (!removed.isEmpty()) {
            NoteCardDao::deleteCardsFromDb(userId, removed);
            ChangeCollector journal(userId);
            for (const QString& id : removed)
                journal.recordChange(Json{{"id", platform::toUtf8(id)}}, id, sync_entity::card, sync_operation::remove);
        }
        journalled = store(userId, built, created, operationTime);
        if (alsoStore)
            alsoStore();
    });
    // An editor that waits for this call takes a refusal as its outcome, with
    // the service's reason. The rows stay journalled for the synchronisation.
    if (const std::optional<QString> refusal = this->send(userId, built, created, journalled, send))
        throw AppException(*refusal);
}

NoteCardServer::Journalled NoteCardServer::store(const QString& userId, const std::vector<NoteCard>& cards,
                                                 const QList<bool>& created, qint64 operationTime)
{
    std::vector<Json> rows;
    rows.reserve(cards.size());
    for (const NoteCard& card : cards)
        rows.push_back(buildCardData(card, userId, operationTime));

    Journalled journalled;
    DatabaseService::transaction([&](platform::Transaction&) {
        NoteCardDao::saveCardsToDb(rows);
        ChangeCollector journal(userId);
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const bool isCreate = created[static_cast<qsizetype>(i)];
            if (const auto mark = journal.recordChange(rows[i], *cards[i].id, sync_entity::card,
                                                       isCreate ? sync_operation::create : sync_operation::update)) {
                journalled.marks.append(*mark);
                if (isCreate)
                    journalled.creations.append(*mark);
            }
        }
    });
    return journalled;
}

std::optional<QString> NoteCardServer::send(const QString& userId, const std::vector<NoteCard>& cards,
                                            const QList<bool>& created, const Journalled& journalled, CardSend how)
{
    if (cards.empty())
        return std::nullopt;
    // Set by the call; read here only when the call ran on this thread.
    auto refusal = std::make_shared<std::optional<QString>>();
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(cards.size()));
    for (const NoteCard& card : cards)
        ids.append(*card.id);
    auto call = [api = m_api, userId, cards, created, journalled, refusal] {
        {
            const CreationFlight flight = ChangeCollector(userId).sendCreations(journalled.creations);
            // A new card deleted meanwhile is not sent.
            std::vector<Json> payloads;
            payloads.reserve(cards.size());
            for (std::size_t i = 0; i < cards.size(); ++i)
                if (!created[static_cast<qsizetype>(i)] || flight.carries(*cards[i].id))
                    payloads.push_back(cards[i].toServerJson());
            if (payloads.empty())
                return;
            try {
                api->saveCards(payloads);
            } catch (const platform::http::RequestFailure& e) {
                if (isRefusal(e))
                    *refusal = e.message();
                throw;
            }
        }
        ChangeCollector(userId).markChangesSynced(journalled.marks);
    };
    if (how == CardSend::background) {
        runDirectWriteInBackground({userId, std::move(ids)}, m_canSync, notes_messages::syncCardsFailed,
                                   std::move(call));
        return std::nullopt;
    }
    // Held back while the caller's transaction is open (an import of many notes).
    runDirectWriteOrHold({userId, std::move(ids)}, m_canSync, notes_messages::syncCardsFailed, std::move(call));
    return *refusal;
}

QList<NoteCard> NoteCardServer::getCardsByFolderId(const QString& userId, const QString& noteId) const
{
    return NoteCardDao::getCardsByFolderId(userId, noteId);
}

} // namespace bw

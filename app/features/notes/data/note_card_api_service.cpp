/*
 * Posts a batch of card payloads to the service in one blocking request and hands back the reply's
 * data once its shape is checked.
 */
#include "app/features/notes/data/note_card_api_service.h"

#include <nlohmann/json.hpp>

#include "app/core/network/service_reply.h"
#include "platform/http/background_call.h"
#include "platform/http/http_client.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {
// Appended to the base URL as it stands, so a base URL ending in a slash would give a double one.
const QString cardsBatchPath = u"/api/cards/batch"_s;
}

NoteCardApiService::NoteCardApiService(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl)
    : m_client(std::move(client))
    , m_baseUrl(std::move(baseUrl))
{
}

platform::Json NoteCardApiService::saveCards(const std::vector<platform::Json>& cardPayloads)
{
    return service_reply::requireListOfMaps(
        m_client->post(m_baseUrl + cardsBatchPath, platform::Json(cardPayloads), platform::http::backgroundCall())
            .data);
}

} // namespace bw

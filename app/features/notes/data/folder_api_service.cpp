/*
 * Turns folder operations into HTTP calls on the folder endpoints and checks the type of each
 * reply. Every request carries the background call options, and a reply of the wrong type fails in
 * the check rather than reaching the caller.
 */
#include "app/features/notes/data/folder_api_service.h"

#include <cstdio>

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "app/core/network/service_reply.h"
#include "app/features/notes/data/notes_messages.h"
#include "platform/http/background_call.h"
#include "platform/http/http_client.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {
const QString foldersPath = u"/api/folders"_s;
const QString batchPath = u"/api/folders/batch"_s;
const QString batchPathPath = u"/api/folders/batch-path"_s;

void printLine(const QString& line)
{
    std::fputs((line.toUtf8() + '\n').constData(), stdout);
}
} // namespace

FolderApiService::FolderApiService(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl)
    : m_client(std::move(client))
    , m_baseUrl(std::move(baseUrl))
{
}

Json FolderApiService::createFolder(const Folder& folder)
{
    return service_reply::requireMap(
        m_client->post(m_baseUrl + foldersPath, folder.toServerJson(), platform::http::backgroundCall()).data);
}

Json FolderApiService::updateFolderPartial(const Folder& folder, const QStringList& changedFields)
{
    // The current time in epoch milliseconds goes into building the body, along with the names of
    // the changed fields.
    Json body = folder.toPartialUpdateJson(changedFields, QDateTime::currentMSecsSinceEpoch());
    printLine(notes_messages::partialUpdateRule);
    // Printed before the request, since the body is moved into it.
    printLine(notes_messages::partialUpdateData + platform::dumpJson(body));
    printLine(notes_messages::partialUpdateRule);
    return service_reply::requireMap(
        m_client->put(m_baseUrl + foldersPath, std::move(body), platform::http::backgroundCall()).data);
}

Json FolderApiService::batchDeleteFolders(const QStringList& ids)
{
    // Created as an array explicitly: a default Json value is null, so an empty id list would
    // otherwise not be sent as [].
    Json body = Json::array();
    for (const QString& id : ids)
        body.push_back(platform::toUtf8(id));
    return service_reply::requireMap(
        m_client->del(m_baseUrl + batchPath, std::move(body), platform::http::backgroundCall()).data);
}

// The updates go out as one array in a single request, in the order given, and the reply must be
// an integer.
qint64 FolderApiService::batchUpdateFolderPath(const std::vector<Json>& pathUpdates)
{
    return service_reply::requireInteger(
        m_client->put(m_baseUrl + batchPathPath, Json(pathUpdates), platform::http::backgroundCall()).data);
}

} // namespace bw

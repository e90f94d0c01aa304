#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/features/notes/domain/folder.h"
#include "platform/json/json.h"

namespace bw::platform::http {
class HttpClient;
}

namespace bw {

// The service's folder resource (folders and notes). Blocking: call it from a
// worker thread. Each call returns the reply data, which must have the type
// the endpoint promises; any other reply fails the call.
class FolderApiService
{
public:
    FolderApiService(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl);

    platform::Json createFolder(const Folder& folder);                                          // a map
    platform::Json updateFolderPartial(const Folder& folder, const QStringList& changedFields); // a map
    platform::Json batchDeleteFolders(const QStringList& ids);                                  // a map
    qint64 batchUpdateFolderPath(const std::vector<platform::Json>& pathUpdates);               // an integer

private:
    std::shared_ptr<platform::http::HttpClient> m_client;
    QString m_baseUrl;
};

} // namespace bw

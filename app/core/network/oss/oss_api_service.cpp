/*
 * Calls the service's two object storage endpoints and turns their replies into plain values.
 * OssApiService posts through the client it is given and lets request failures pass to the caller;
 * OssRepositoryImpl forwards presigning alone, behind the interface that OssUrlSigner uses.
 * Neither class keeps state besides what its constructor received.
 */
#include "app/core/network/oss/oss_api_service.h"

#include <QMimeDatabase>

#include "app/core/network/network_providers.h"
#include "platform/state/provider_scope.h"

namespace bw {

using namespace platform::http;

const platform::Provider<OssApiService> ossApiServiceProvider(
    [](platform::Ref& ref) {
        return std::make_shared<OssApiService>(ref.readShared(httpClientProvider), ref.read(baseUrlProvider));
    },
    QStringLiteral("ossApiService"));

const platform::Provider<OssRepository> ossRepositoryProvider(
    [](platform::Ref& ref) -> std::shared_ptr<OssRepository> {
        return std::make_shared<OssRepositoryImpl>(ref.readShared(ossApiServiceProvider));
    },
    QStringLiteral("ossRepository"));

OssApiService::OssApiService(std::shared_ptr<HttpClient> client, QString baseUrl)
    : m_client(std::move(client))
    , m_baseUrl(std::move(baseUrl))
{
}

Json OssApiService::uploadFile(const QString& fileName, const QString& filePath) const
{
    FormData form;
    // Only the extension is looked at, so the file is not opened here; an unknown extension gives
    // application/octet-stream.
    const QString mediaType = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    form.files.push_back({QStringLiteral("file"), fileName, mediaType, filePath});
    form.fields.push_back({QStringLiteral("type"), QStringLiteral("image")});
    const Reply reply = m_client->postForm(m_baseUrl + QStringLiteral("/api/oss/upload"), std::move(form));
    if (!reply.data.is_object())
        throw AppException(QStringLiteral("上传响应格式错误"));
    return reply.data;
}

std::map<QString, QString> OssApiService::presignUrls(const QStringList& urls) const
{
    Json list = Json::array();
    for (const QString& u : urls)
        list.push_back(u.toStdString());
    // The double braces make a JSON object, so two addresses give {"urls":["a","b"]}.
    const Reply reply = m_client->post(m_baseUrl + QStringLiteral("/api/oss/presign"), Json{{"urls", list}});
    std::map<QString, QString> out;
    if (!reply.data.is_object())
        return out;
    for (const auto& [key, value] : reply.data.items()) {
        // A null value keeps its key with an empty text, which OssUrlSigner tells apart from an
        // address the reply leaves out: the first may be asked for again, the second is given up.
        // Other values, such as 42, become their JSON text.
        QString text;
        if (value.is_string())
            text = QString::fromStdString(value.get<std::string>());
        else if (!value.is_null())
            text = QString::fromStdString(value.dump());
        out[QString::fromStdString(key)] = text;
    }
    return out;
}

OssRepositoryImpl::OssRepositoryImpl(std::shared_ptr<OssApiService> api)
    : m_api(std::move(api))
{
}

std::map<QString, QString> OssRepositoryImpl::presignUrls(const QStringList& urls)
{
    return m_api->presignUrls(urls);
}

} // namespace bw

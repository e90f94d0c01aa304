#pragma once

#include <map>
#include <memory>

#include <QString>
#include <QStringList>

#include "platform/http/http_client.h"
#include "platform/state/provider.h"

namespace bw {

// The service's object storage: image upload and time-limited signed addresses.
class OssApiService
{
public:
    OssApiService(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl);

    // The reply's data object (its "url" is the stored image's permanent
    // address). Raises request failures and a data that is not an object.
    [[nodiscard]] platform::http::Json uploadFile(const QString& fileName, const QString& filePath) const;
    // Permanent address -> signed address; an empty map when data is no object.
    [[nodiscard]] std::map<QString, QString> presignUrls(const QStringList& urls) const;

private:
    std::shared_ptr<platform::http::HttpClient> m_client;
    QString m_baseUrl;
};

class OssRepository
{
public:
    virtual ~OssRepository() = default;
    [[nodiscard]] virtual std::map<QString, QString> presignUrls(const QStringList& urls) = 0;
};

class OssRepositoryImpl final : public OssRepository
{
public:
    explicit OssRepositoryImpl(std::shared_ptr<OssApiService> api);
    [[nodiscard]] std::map<QString, QString> presignUrls(const QStringList& urls) override;

private:
    std::shared_ptr<OssApiService> m_api;
};

extern const platform::Provider<OssApiService> ossApiServiceProvider;
extern const platform::Provider<OssRepository> ossRepositoryProvider;

} // namespace bw

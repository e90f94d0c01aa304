#include "app/features/app_update/data/app_version_api.h"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/http/background_call.h"
#include "platform/http/http_client.h"

namespace bw {

namespace {

constexpr int envelopeSuccess = 200;

// The shared client unwraps the envelope; a client without that step still
// hands over {code, message, data}, which reads the same.
const nlohmann::ordered_json* answerBody(const nlohmann::ordered_json& data)
{
    if (data.is_object() && !data.contains("hasUpdate") && data.contains("code") && data.contains("data")) {
        const auto& code = data["code"];
        if (!code.is_number_integer() || code.get<int>() != envelopeSuccess)
            return nullptr;
        return answerBody(data["data"]);
    }
    return data.is_object() && data.contains("hasUpdate") ? &data : nullptr;
}

} // namespace

AppVersionApi::AppVersionApi(std::shared_ptr<platform::http::HttpClient> client)
    : m_client(std::move(client))
{
}

std::optional<AppVersionInfo> AppVersionApi::checkUpdate(const QString& currentVersion, int buildNumber)
{
    try {
        platform::http::CallOptions call;
        call.query = {{QStringLiteral("platform"), QStringLiteral("windows")},
                      {QStringLiteral("currentVersion"), currentVersion},
                      {QStringLiteral("buildNumber"), QString::number(buildNumber)}};
        // A failed check says so where the user asked for it, never as a network toast.
        call.extra.set(platform::http::backgroundCallExtra, true);
        const platform::http::Reply reply = m_client->get(QStringLiteral("/api/app-version/check"), call);
        const nlohmann::ordered_json* body = answerBody(reply.data);
        return body ? AppVersionInfo::fromJson(*body) : std::nullopt;
    } catch (const std::exception&) {
        // Unreachable service, HTTP errors and refused envelopes all mean "no answer".
        return std::nullopt;
    }
}

InstallerFile AppVersionApi::downloadInstaller(const QString& url, const QString& savePath,
                                               const std::function<void(qint64, qint64)>& onProgress)
{
    try {
        m_client->download(url, savePath, onProgress);
    } catch (const platform::http::RequestFailure& failure) {
        // The address's query may be a signature: the failure's text leaves it out.
        throw AppException(failure.toString());
    }
    std::optional<InstallerFile> file = InstallerFile::read(savePath);
    if (!file)
        throw AppException(QStringLiteral("无法读取下载的安装包 ") + savePath);
    return *file;
}

} // namespace bw

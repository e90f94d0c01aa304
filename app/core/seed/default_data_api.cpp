/*
 * Asks the service for the default-data template and gives it back parsed, or nullopt when there
 * is none to use. The reply passes through three gates: it must be an object, its version and
 * template must not be null, and DefaultDataTemplate::fromJson must accept it. Request failures
 * and other standard exceptions are logged and also end as nullopt, so only the log tells the
 * caller's reasons for falling back apart.
 */
#include "app/core/seed/default_data_api.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "app/utils/logging/app_logger.h"
#include "platform/http/http_client.h"
#include "platform/json/json.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

const QString tag = u"[DefaultDataApi] "_s;

QString typeName(const Json& value)
{
    return QString::fromLatin1(value.type_name());
}

QString boolText(bool b)
{
    return b ? u"true"_s : u"false"_s;
}

} // namespace

DefaultDataApi::DefaultDataApi(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl)
    : m_client(std::move(client))
    , m_baseUrl(std::move(baseUrl))
{
}

std::optional<DefaultDataTemplate> DefaultDataApi::fetchTemplate()
{
    // m_baseUrl serves only this log line; the request below passes just a path to the client.
    AppLogger::i(tag + u"fetchTemplate 开始 | baseUrl="_s + m_baseUrl);
    try {
        const platform::http::Reply reply = m_client->get(u"/api/default-data/template"_s);
        const Json& data = reply.data;
        QString preview = platform::textOf(data);
        // The cut keeps a large template from filling the log; parsing still uses the whole of
        // data.
        if (preview.size() > 500)
            preview.truncate(500);
        AppLogger::i(tag + u"响应收到 | statusCode="_s + QString::number(reply.status) + u" | dataType="_s
                     + typeName(data) + u" | preview="_s + preview);
        if (!data.is_object()) {
            AppLogger::w(tag + u"响应 data 不是对象，将走本地兜底"_s);
            return std::nullopt;
        }
        // A missing key is read as JSON null, so a reply without the field and one with an
        // explicit null take the same way out below.
        const Json version = data.contains("version") ? data["version"] : Json(nullptr);
        const Json tmpl = data.contains("template") ? data["template"] : Json(nullptr);
        AppLogger::i(tag + u"解析字段 | version="_s + platform::textOf(version) + u" ("_s + typeName(version)
                     + u") | templateNull="_s + boolText(tmpl.is_null()) + u" ("_s + typeName(tmpl) + u")"_s);
        if (version.is_null() || tmpl.is_null()) {
            AppLogger::i(tag + u"后端未配置模板（version=0 或 template=null），将走本地兜底"_s);
            return std::nullopt;
        }
        DefaultDataTemplate result = DefaultDataTemplate::fromJson(data);
        // result.data may be empty even after parsing, so each count tests it first and logs 0
        // instead of reading through it.
        AppLogger::i(tag + u"解析成功 | result.version="_s + QString::number(result.version) + u" | result.dataNull="_s
                     + boolText(!result.data) + u" | folders="_s
                     + QString::number(result.data ? result.data->folders.size() : 0) + u" | noteCards="_s
                     + QString::number(result.data ? result.data->noteCards.size() : 0));
        return result;
    } catch (const platform::http::RequestFailure& f) {
        // A failure may carry no reply, for instance when the connection was never made, so the
        // status and body are logged as "null" then.
        const auto& r = f.reply();
        AppLogger::e(tag + u"fetchTemplate 请求失败 | type="_s + platform::http::failureKindName(f.kind())
                         + u" | message="_s + f.message() + u" | statusCode="_s
                         + (r ? QString::number(r->status) : u"null"_s) + u" | data="_s
                         + (r ? platform::textOf(r->data).left(500) : u"null"_s),
                     f.toString());
    } catch (const std::exception& e) {
        AppLogger::e(tag + u"fetchTemplate 解析失败 | type=exception | error="_s + QString::fromUtf8(e.what()));
    }
    // Both handlers end up here after logging.
    return std::nullopt;
}

} // namespace bw

/*
 * Talks to a chat service over HTTP: it builds the requests, sends them through its own transport
 * and reads the JSON replies. Both calls run inside mapped, which turns what goes wrong into an
 * AiChatException with a message for the user and the raw detail kept beside it. A bad status
 * takes the same path to its wording whether the transport returned the reply or threw it inside a
 * failure. Static helpers build message parts and join addresses.
 */
#include "app/features/ai/data/ai_chat_client.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include "app/features/ai/domain/ai_chat_exception.h"
#include "app/features/ai/domain/ai_messages.h"
#include "platform/http/http_messages.h"
#include "platform/http/transport.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;
namespace http = platform::http;

namespace {

// No send limit: an image body may take long to go out on a slow line.
constexpr std::chrono::hours noSendLimit{24};

// Tells mapped which prefix to put before an error that has no wording of its own.
enum class Call { chat, models };

// Statuses other than 200, whatever the transport made of them. sendsMedia:
// the request carried an image or file part, which a text-only model refuses.
AiChatException statusFailure(const http::Reply& reply, bool sendsMedia)
{
    const int code = reply.status;
    QString raw;
    QString vendor;
    if (reply.data.is_string())
        raw = platform::fromUtf8(reply.data.get_ref<const std::string&>());
    else if (reply.data.is_object())
        raw = platform::dumpJson(reply.data);
    // Points at the reply itself or at the decoded text, and is null when the text is not JSON.
    // The decoded value lives outside the if so that the pointer stays valid for the lookup below.
    const Json* body = &reply.data;
    std::optional<Json> decoded;
    if (reply.data.is_string() && !raw.isEmpty()) {
        decoded = platform::parseJson(raw);
        body = decoded ? &*decoded : nullptr;
    }
    if (body && body->is_object()) {
        const auto error = body->find("error");
        if (error != body->end() && error->is_object()) {
            const auto message = error->find("message");
            if (message != error->end() && message->is_string())
                vendor = platform::fromUtf8(message->get_ref<const std::string&>());
        }
    }

    QString message;
    if (code == 401 || code == 403) {
        message = ai_messages::keyRejected.arg(code);
    } else if (code == 404) {
        message = ai_messages::notFound;
    } else if (code == 429) {
        message = ai_messages::rateLimited;
    } else if (code == 400 && sendsMedia) {
        // The service's own message and the whole body are searched in lower case. A 400 saying
        // "Image input is not supported" matches "image" and becomes the unsupported input
        // message.
        const QString haystack = (vendor + raw).toLower();
        const bool aboutInput = haystack.contains(u"image"_s) || haystack.contains(u"vision"_s)
            || haystack.contains(u"file"_s) || haystack.contains(u"content"_s) || haystack.contains(u"type"_s);
        if (aboutInput)
            message = ai_messages::unsupportedInput;
        else
            message = vendor.isEmpty() ? ai_messages::badRequest : ai_messages::rejectedPrefix + vendor;
    } else if (code == 400) {
        // "type" and "content" stand in every error object of this API, so
        // the words say nothing about the input of a text-only request.
        message = vendor.isEmpty() ? ai_messages::badRequest : ai_messages::rejectedPrefix + vendor;
    } else {
        // Any other status shows its number, followed by the service's own words when the body had
        // some.
        message = ai_messages::serviceError.arg(code);
        if (!vendor.isEmpty())
            message += u"："_s + vendor;
    }
    return AiChatException(code, message, raw);
}

AiChatException transportFailure(const http::RequestFailure& failure, bool sendsMedia, const AiChatTimeouts& timeouts)
{
    // These three causes are recognised by message text and tested before the kind, so their
    // specific wording wins over the general timeout and connection messages. The size shown is in
    // MB: 8 * 1024 * 1024 bytes gives 8.
    if (failure.message() == http::http_messages::replyTooLarge)
        return AiChatException(0, ai_messages::replyTooLarge.arg(maxModelReplyBytes / (1024 * 1024)),
                               failure.toString());
    // Rounded up to whole minutes: the default 600000 ms shows 10, 90 seconds shows 2, and a limit
    // under a minute does not show as 0.
    if (failure.message() == http::http_messages::callTooLong)
        return AiChatException(
            0, ai_messages::replyTooSlow.arg(std::chrono::ceil<std::chrono::minutes>(timeouts.total).count()),
            failure.toString());
    if (failure.message() == http::http_messages::replyCut)
        return AiChatException(0, ai_messages::replyCut, failure.toString());
    if (http::isTimeoutKind(failure.kind()))
        return AiChatException(0, ai_messages::timeout, failure.toString());
    if (failure.kind() == http::FailureKind::connectionError)
        return AiChatException::badAddress(ai_messages::unreachable, failure.toString());
    // Here the transport raised the status as a failure but kept the reply, so the wording matches
    // that of a returned reply.
    if (failure.reply())
        return statusFailure(*failure.reply(), sendsMedia);
    const QString text = failure.message().isEmpty() ? http::failureKindName(failure.kind()) : failure.message();
    return AiChatException(0, ai_messages::requestFailedPrefix + text, failure.toString());
}

// The body as an object: a text body is decoded first.
Json replyObject(const http::Reply& reply)
{
    Json body = reply.data;
    if (body.is_string()) {
        std::optional<Json> decoded = platform::parseJson(platform::fromUtf8(body.get_ref<const std::string&>()));
        if (!decoded)
            throw AppException(ai_messages::replyNotJson);
        body = std::move(*decoded);
    }
    // Decoding alone is not enough: text such as [] or 5 is valid JSON, but the callers look up
    // keys.
    if (!body.is_object())
        throw AppException(ai_messages::replyNotObject);
    return body;
}

// Whether a message carries a part other than text (an image).
bool carriesMedia(const Json& messages)
{
    if (!messages.is_array())
        return false;
    for (const Json& m : messages) {
        // The end iterator only stands in for a message that is no object; the object test comes
        // first in the next condition, so it is not dereferenced. Content that is a plain string
        // is text and is skipped.
        const auto content = m.is_object() ? m.find("content") : m.end();
        if (!m.is_object() || content == m.end() || !content->is_array())
            continue;
        for (const Json& part : *content) {
            const auto type = part.is_object() ? part.find("type") : part.end();
            // A part of type "image_url" counts as media; a part without a type does not.
            if (part.is_object() && type != part.end() && *type != "text")
                return true;
        }
    }
    return false;
}

// Runs fn and translates its exceptions. The order of the handlers matters: an AiChatException
// already carries its final wording and must pass unchanged before the general handler could wrap
// it, and a RequestFailure still holds the kind and reply that the general handler would lose.
template <typename Fn>
auto mapped(Call call, bool sendsMedia, const AiChatTimeouts& timeouts, Fn fn)
{
    try {
        return fn();
    } catch (const AiChatException&) {
        throw;
    } catch (const http::RequestFailure& e) {
        throw transportFailure(e, sendsMedia, timeouts);
    } catch (const std::exception& e) {
        // A request that could not be made at all: the address does not read.
        const QString text = QString::fromUtf8(e.what());
        throw AiChatException::badAddress(
            (call == Call::chat ? ai_messages::callFailedPrefix : ai_messages::connectFailedPrefix) + text, text);
    }
}

} // namespace

AiChatClient::AiChatClient(AiModelConfig config, AiChatTimeouts timeouts, std::optional<http::CancelToken> cancel)
    : m_config(std::move(config))
    , m_timeouts(timeouts)
    , m_cancel(std::move(cancel))
    // A model server on the user's own network often has no certificate.
    , m_transport(std::make_unique<http::Transport>(http::TransportOptions{.allowPrivateNetworkHttp = true}))
{
    // An empty base is accepted here. One without a scheme, such as "example.com/v1", is refused,
    // because QUrl reads it all as a path and finds no host.
    const QString base = m_config.baseUrl.trimmed();
    if (!base.isEmpty() && QUrl(base).host().isEmpty())
        throw AppException(ai_messages::baseUrlWithoutHost);
}

// Defined here because the header only declares Transport, and the unique_ptr needs the full type
// to delete it.
AiChatClient::~AiChatClient() = default;

QString AiChatClient::joinUrl(const QString& base, const QString& path)
{
    QString url = base + path;
    const qsizetype schemeEnd = url.indexOf(u"://"_s);
    // Skips the three characters of "://", so the scheme's own slashes are not collapsed.
    const qsizetype from = schemeEnd < 0 ? 0 : schemeEnd + 3;
    QString rest = url.mid(from);
    // One pass can leave doubles behind: "host/v1///models" becomes "host/v1//models" first and
    // "host/v1/models" on the second pass.
    while (rest.contains(u"//"_s))
        rest.replace(u"//"_s, u"/"_s);
    return url.left(from) + rest;
}

http::Request AiChatClient::makeRequest(http::Method method, const QString& path) const
{
    http::Request request;
    request.method = method;
    request.path = joinUrl(m_config.baseUrl.trimmed(), path);
    // Trimmed, since a space or line break pasted with the key would end up in the header.
    request.headers.set(u"Authorization"_s, u"Bearer "_s + m_config.apiKey.trimmed());
    request.headers.set(u"Content-Type"_s, u"application/json"_s);
    // The order is connect, send, receive, total. Sending has a nominal limit of a day, so the
    // total is what bounds a slow upload.
    request.timeouts = {m_timeouts.connect, noSendLimit, m_timeouts.receive, m_timeouts.total};
    request.maxReplyBytes = maxModelReplyBytes;
    request.cancelToken = m_cancel;
    return request;
}

QString AiChatClient::chatCompletion(const Json& messages) const
{
    // Worked out before sending because both failure routes need it: the status check below and
    // the transport failures handled in mapped.
    const bool sendsMedia = carriesMedia(messages);
    return mapped(Call::chat, sendsMedia, m_timeouts, [&] {
        http::Request request = makeRequest(http::Method::post, u"/chat/completions"_s);
        Json body = Json::object();
        body["model"] = platform::toUtf8(m_config.model.trimmed());
        body["messages"] = messages;
        request.body = std::move(body);

        const http::Reply reply = m_transport->send(request);
        // Only 200 is taken as success; other 2xx replies fail too.
        if (reply.status != 200)
            throw statusFailure(reply, sendsMedia);
        const Json object = replyObject(reply);
        const auto choices = object.find("choices");
        // Only the first choice is read. Each level is checked before it is entered, and any
        // missing or mistyped one falls through to the single throw at the end. Blank text counts
        // as no answer, but a usable answer is returned with its outer whitespace intact.
        if (choices != object.end() && choices->is_array() && !choices->empty()) {
            const Json& first = choices->front();
            const auto message = first.is_object() ? first.find("message") : first.end();
            if (first.is_object() && message != first.end() && message->is_object()) {
                const auto content = message->find("content");
                if (content != message->end() && content->is_string()) {
                    const QString text = platform::fromUtf8(content->get_ref<const std::string&>());
                    if (!text.trimmed().isEmpty())
                        return text;
                }
            }
        }
        throw AiChatException(0, ai_messages::invalidContent);
    });
}

int AiChatClient::listModels() const
{
    return mapped(Call::models, false, m_timeouts, [&] {
        const http::Reply reply = m_transport->send(makeRequest(http::Method::get, u"/models"_s));
        if (reply.status != 200)
            throw statusFailure(reply, false);
        const Json object = replyObject(reply);
        const auto data = object.find("data");
        // A missing or mistyped list counts as 0 models, not as an error.
        return data != object.end() && data->is_array() ? static_cast<int>(data->size()) : 0;
    });
}

bool AiChatClient::sendsUnencrypted(const QString& baseUrl)
{
    const QUrl url(baseUrl.trimmed());
    // Plain http to a public host also gives false, since the client does not allow such calls.
    return url.scheme().toLower() == u"http"_s && http::isPrivateNetworkHost(url.host());
}

Json AiChatClient::textPart(const QString& text)
{
    return Json{{"type", "text"}, {"text", platform::toUtf8(text)}};
}

Json AiChatClient::imagePart(const QByteArray& bytes, const QString& mimeType)
{
    // The image travels inside the JSON as a data URL: the bytes "abc" as image/png give
    // "data:image/png;base64,YWJj". Base64 makes the body about a third larger than the image.
    const QString url = u"data:"_s + mimeType + u";base64,"_s + QString::fromLatin1(bytes.toBase64());
    return Json{{"type", "image_url"}, {"image_url", {{"url", platform::toUtf8(url)}}}};
}

QString AiChatClient::mimeTypeOf(const QString& path)
{
    struct Suffix
    {
        const char16_t* suffix;
        const char16_t* type;
    };
    static constexpr Suffix table[] = {
        {u".jpg", u"image/jpeg"},
        {u".jpeg", u"image/jpeg"},
        {u".png", u"image/png"},
        {u".gif", u"image/gif"},
        {u".webp", u"image/webp"},
        {u".bmp", u"image/bmp"},
        {u".pdf", u"application/pdf"},
        {u".doc", u"application/msword"},
        {u".docx", u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {u".txt", u"text/plain"},
        {u".md", u"text/plain"},
    };
    // Lower case first, so "SCAN.JPG" matches ".jpg".
    const QString lower = path.toLower();
    for (const Suffix& s : table) {
        // The whole ending must match, so "a.docx" does not match ".doc" and the order of the
        // table does not matter.
        if (lower.endsWith(QStringView(s.suffix)))
            return QString::fromUtf16(s.type);
    }
    return u"application/octet-stream"_s;
}

} // namespace bw

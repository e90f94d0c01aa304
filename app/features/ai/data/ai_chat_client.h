#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "app/features/ai/domain/ai_model_config.h"
#include "platform/json/json.h"

#include "platform/http/cancel_token.h"
#include "platform/http/http_types.h"

namespace bw::platform::http {
class Transport;
}

namespace bw {

struct AiChatTimeouts
{
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds receive{180000}; // generations take long
    std::chrono::milliseconds total{600000};   // the whole call, however steadily it sends
};

// What one reply of the model may hold: an answer of many items is well under
// a MB of text.
inline constexpr qint64 maxModelReplyBytes = 8LL * 1024 * 1024;

// The one way to the user's model service. Its own HTTP settings: no shared
// service client, so no service token, envelope or interceptors. The key goes
// only to the configured base: redirects are never followed and headers and
// bodies are never logged. Plain http only to loopback and private-network
// addresses. Calls block: run them on a worker. Every failure of the two
// calls is an AiChatException.
class AiChatClient
{
public:
    // Throws AppException when a non-empty base has no host. A cancelled
    // token stops the call under way and every later one.
    explicit AiChatClient(AiModelConfig config, AiChatTimeouts timeouts = {},
                          std::optional<platform::http::CancelToken> cancel = std::nullopt);
    ~AiChatClient();
    AiChatClient(const AiChatClient&) = delete;
    AiChatClient& operator=(const AiChatClient&) = delete;

    // messages: [{"role", "content"}, ...]; the reply's text, untrimmed.
    [[nodiscard]] QString chatCompletion(const platform::Json& messages) const;
    // How many models the service lists.
    [[nodiscard]] int listModels() const;

    [[nodiscard]] static platform::Json textPart(const QString& text);
    [[nodiscard]] static platform::Json imagePart(const QByteArray& bytes, const QString& mimeType);
    [[nodiscard]] static QString mimeTypeOf(const QString& path);

    // Whether calls to this base go out as plain http (which the client
    // allows to loopback and private-network addresses only).
    [[nodiscard]] static bool sendsUnencrypted(const QString& baseUrl);

    // Base and path joined, with doubled slashes after the scheme made single.
    [[nodiscard]] static QString joinUrl(const QString& base, const QString& path);

private:
    [[nodiscard]] platform::http::Request makeRequest(platform::http::Method method, const QString& path) const;

    AiModelConfig m_config;
    AiChatTimeouts m_timeouts;
    std::optional<platform::http::CancelToken> m_cancel;
    std::unique_ptr<platform::http::Transport> m_transport;
};

} // namespace bw

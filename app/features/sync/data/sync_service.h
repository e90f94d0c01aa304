#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QString>

#include "app/core/network/network_exception.h"
#include "app/features/sync/domain/sync_records.h"
#include "platform/http/cancel_token.h"
#include "platform/json/json.h"

namespace bw::platform::http {
class HttpClient;
struct Reply;
} // namespace bw::platform::http

namespace bw {

// Sends the sync records through the shared client. Every failure leaves as a
// NetworkException; only the incremental exchange is retried. Holds no
// mutable state, so concurrent calls do not interfere.
//
// A service may belong to one sign-in (`signIn`): once that is cancelled (the
// account signed out) no call starts, the one under way is stopped and no
// retry follows, so nothing of that account is sent under another's bearer.
class SyncService
{
public:
    using Connectivity = std::function<bool()>;
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    // connected defaults to "always reachable"; sleep to a real wait, which a
    // cancelled sign-in cuts short.
    explicit SyncService(platform::http::HttpClient& client, Connectivity connected = {}, Sleeper sleep = {},
                         std::optional<platform::http::CancelToken> signIn = std::nullopt);

    // Up to three attempts, 2 s then 4 s apart; a non-retryable failure ends at once.
    SyncResponse syncWithRetry(const SyncRequest& request, const QString& userId);
    SyncResponse syncAll(const QString& userId);
    // The feed's records as they come.
    platform::Json getHardDeletes(const QString& userId, qint64 lastHardDeleteTime);

private:
    SyncResponse syncIncremental(const SyncRequest& request, const QString& userId);
    // Both raise a NetworkException: no connection, or the sign-in has ended.
    void requireConnected() const;
    void requireSignedIn() const;
    static SyncResponse parseResponse(const platform::http::Reply& reply);

    platform::http::HttpClient& m_client;
    Connectivity m_connected;
    Sleeper m_sleep;
    std::optional<platform::http::CancelToken> m_signIn;
};

// Maps any failure (the current exception) to what SyncService throws.
[[nodiscard]] NetworkException toNetworkException(std::exception_ptr error);

} // namespace bw

#pragma once

#include <chrono>
#include <functional>

#include <QString>

#include "app/core/network/network_exception.h"
#include "app/features/sync/domain/sync_records.h"
#include "platform/json/json.h"

namespace bw::platform::http {
class HttpClient;
struct Reply;
} // namespace bw::platform::http

namespace bw {

// Sends the sync records through the shared client. Every failure leaves as a
// NetworkException; only the incremental exchange is retried. Holds no
// mutable state, so concurrent calls do not interfere.
class SyncService
{
public:
    using Connectivity = std::function<bool()>;
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    // connected defaults to "always reachable"; sleep to a real wait.
    explicit SyncService(platform::http::HttpClient& client, Connectivity connected = {}, Sleeper sleep = {});

    // Up to three attempts, 2 s then 4 s apart; a non-retryable failure ends at once.
    SyncResponse syncWithRetry(const SyncRequest& request, const QString& userId);
    SyncResponse syncAll(const QString& userId);
    // The feed's records as they come.
    platform::Json getHardDeletes(const QString& userId, qint64 lastHardDeleteTime);

private:
    SyncResponse syncIncremental(const SyncRequest& request, const QString& userId);
    void requireConnected() const;
    static SyncResponse parseResponse(const platform::http::Reply& reply);

    platform::http::HttpClient& m_client;
    Connectivity m_connected;
    Sleeper m_sleep;
};

// Maps any failure (the current exception) to what SyncService throws.
[[nodiscard]] NetworkException toNetworkException(std::exception_ptr error);

} // namespace bw

#pragma once

#include <memory>
#include <vector>

#include "platform/http/interceptor.h"

namespace bw::platform::http {

struct ClientOptions
{
    QString baseUrl;
    Timeouts timeouts;
    Headers headers;
};

// What a single call adds to the client's defaults.
struct CallOptions
{
    std::vector<std::pair<QString, QString>> query = {};
    Headers headers = {};
    Extras extra = {};
    std::optional<CancelToken> cancelToken = {};
    std::optional<qint64> maxReplyBytes = {}; // instead of defaultMaxReplyBytes
};

class Transport;

// A blocking HTTP client: every call runs the chain and the transfer on the
// calling thread, so call it from a worker, never from the UI thread.
// Interceptors are added before the first call and fixed from then on.
//
// Chain rules: request steps run in order, then the request is sent; a reply
// (status 200-299) runs the reply steps, anything else the failure steps.
// A resolve or reject from a request step goes straight to the caller; a
// reject from a reply or failure step skips every remaining failure step; a
// resolve from a failure step runs no reply step. An exception thrown inside a
// step becomes a failure of kind unknown that runs the failure steps after it
// (all of them when a request step threw).
//
// Only https is spoken, with the peer always verified; plain http is refused
// unless the host is a loopback address (tests and the local fake service).
class HttpClient
{
public:
    explicit HttpClient(ClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void addInterceptor(std::shared_ptr<Interceptor> interceptor);
    [[nodiscard]] const ClientOptions& options() const { return m_options; }

    // A request carrying the client's base address, time-outs and headers.
    [[nodiscard]] Request makeRequest(Method method, const QString& path, const CallOptions& call = {}) const;

    Reply fetch(Request request);

    Reply get(const QString& path, const CallOptions& call = {});
    Reply post(const QString& path, Json body = nullptr, const CallOptions& call = {});
    Reply put(const QString& path, Json body = nullptr, const CallOptions& call = {});
    Reply del(const QString& path, Json body = nullptr, const CallOptions& call = {});
    Reply postForm(const QString& path, FormData form, const CallOptions& call = {});
    // Streams the body into savePath (replaced only when the transfer succeeds).
    Reply download(const QString& url, const QString& savePath, ProgressCallback onProgress = {},
                   const CallOptions& call = {});

private:
    struct Slot;
    Reply runFailureSteps(RequestFailure failure, std::size_t from);
    Reply sendJson(Method method, const QString& path, Json body, const CallOptions& call);

    ClientOptions m_options;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::unique_ptr<Transport> m_transport;
};

} // namespace bw::platform::http

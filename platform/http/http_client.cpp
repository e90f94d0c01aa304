/*
 * Runs a blocking HTTP call through a chain of interceptors and the transport. The public verbs
 * build a Request from the client's defaults plus the call's options and hand it to fetch, which
 * runs the request steps, sends, then runs the reply steps. Failures turn off into
 * runFailureSteps, which walks the same slots in the same order from an index that fetch picks,
 * and either returns a rescued reply or throws. The slots are read without a lock, so adding an
 * interceptor while a call is under way would race with it.
 */
#include "platform/http/http_client.h"

#include "platform/http/fair_lock.h"
#include "platform/http/http_messages.h"
#include "platform/http/transport.h"

namespace bw::platform::http {

// The two locks are separate, so a request step and a failure step of one queued interceptor can
// run at the same time on different threads. Reply steps take neither lock. State shared between
// the steps needs its own protection.
struct HttpClient::Slot
{
    std::shared_ptr<Interceptor> interceptor;
    // A queued interceptor serves requests and failures each one at a time.
    FairLock requestLock;
    FairLock failureLock;
};

namespace {

const CancelToken* tokenOf(const Request& request)
{
    return request.cancelToken ? &*request.cancelToken : nullptr;
}

RequestFailure cancelledWhileQueued(const Request& request)
{
    return RequestFailure(request, FailureKind::cancelled, QStringLiteral("请求已取消"),
                          request.cancelToken ? request.cancelToken->reason() : QString());
}

RequestFailure fromException(const Request& request, const std::exception& e)
{
    return RequestFailure(request, FailureKind::unknown, http_messages::requestFailed, QString::fromUtf8(e.what()));
}

} // namespace

HttpClient::HttpClient(ClientOptions options)
    : m_options(std::move(options))
    , m_transport(std::make_unique<Transport>())
{
}

HttpClient::~HttpClient() = default;

void HttpClient::addInterceptor(std::shared_ptr<Interceptor> interceptor)
{
    auto slot = std::make_unique<Slot>();
    slot->interceptor = std::move(interceptor);
    m_slots.push_back(std::move(slot));
}

Request HttpClient::makeRequest(Method method, const QString& path, const CallOptions& call) const
{
    Request r;
    r.method = method;
    r.baseUrl = m_options.baseUrl;
    r.path = path;
    r.query = call.query;
    r.headers = m_options.headers;
    // Call headers go over the defaults by case-blind name: a default "Accept: a" with a call's
    // "accept: b" leaves one entry, "Accept: b".
    for (const auto& [name, value] : call.headers.entries())
        r.headers.set(name, value);
    r.extra = call.extra;
    r.cancelToken = call.cancelToken;
    r.timeouts = m_options.timeouts;
    if (call.maxReplyBytes)
        r.maxReplyBytes = *call.maxReplyBytes;
    return r;
}

Reply HttpClient::fetch(Request request)
{
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = *m_slots[i];
        std::optional<StepResult> step;
        // Failures are carried out of the block below in this variable, so the lock is released
        // before the failure steps run and the next queued request can go ahead.
        std::optional<RequestFailure> thrown;
        {
            std::optional<FairLockGuard> guard;
            if (slot.interceptor->isQueued()) {
                guard.emplace(&slot.requestLock, tokenOf(request));
                // Not owning the lock means the token was cancelled during the wait. The failure
                // steps still run from the first one, though this interceptor never saw the
                // request.
                if (!guard->owns())
                    return runFailureSteps(cancelledWhileQueued(request), 0);
            }
            try {
                step = slot.interceptor->onRequest(request);
            } catch (const RequestFailure& f) {
                thrown = f;
            } catch (const std::exception& e) {
                thrown = fromException(request, e);
            }
        }
        if (thrown)
            return runFailureSteps(std::move(*thrown), 0);
        if (step->action() == StepResult::Action::resolve)
            return std::move(*step->reply());
        if (step->action() == StepResult::Action::reject)
            throw std::move(*step->failure());
    }

    Reply reply;
    try {
        reply = m_transport->send(request);
    } catch (RequestFailure& f) {
        // A status outside 200-299 arrives here too, since the transport throws it as badResponse
        // with the reply attached.
        return runFailureSteps(std::move(f), 0);
    }

    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        std::optional<StepResult> step;
        try {
            step = m_slots[i]->interceptor->onReply(request, reply);
        } catch (const RequestFailure& f) {
            // The step that threw does not handle its own failure: with three interceptors, a
            // throw at index 1 starts at 2, and a throw at index 2 starts at 3, past the end, so
            // the failure goes straight to the caller.
            return runFailureSteps(f, i + 1);
        } catch (const std::exception& e) {
            return runFailureSteps(fromException(request, e), i + 1);
        }
        if (step->action() == StepResult::Action::resolve)
            return std::move(*step->reply());
        if (step->action() == StepResult::Action::reject)
            throw std::move(*step->failure());
    }
    return reply;
}

Reply HttpClient::runFailureSteps(RequestFailure failure, std::size_t from)
{
    for (std::size_t i = from; i < m_slots.size(); ++i) {
        Slot& slot = *m_slots[i];
        std::optional<StepResult> step;
        std::optional<RequestFailure> thrown;
        {
            std::optional<FairLockGuard> guard;
            // No token is passed, so a cancel does not cut this wait short.
            if (slot.interceptor->isQueued())
                guard.emplace(&slot.failureLock, nullptr);
            try {
                step = slot.interceptor->onFailure(failure);
            } catch (const RequestFailure& f) {
                thrown = f;
            } catch (const std::exception& e) {
                thrown = fromException(failure.request(), e);
            }
        }
        if (thrown) {
            failure = std::move(*thrown);
            continue;
        }
        switch (step->action()) {
        case StepResult::Action::next:
            // Without a replacement the same object goes on, with whatever the step changed in it
            // through the reference.
            if (step->failure())
                failure = std::move(*step->failure());
            break;
        case StepResult::Action::resolve:
            return std::move(*step->reply());
        case StepResult::Action::reject:
            throw std::move(*step->failure());
        }
    }
    throw failure;
}

Reply HttpClient::get(const QString& path, const CallOptions& call)
{
    return fetch(makeRequest(Method::get, path, call));
}

Reply HttpClient::sendJson(Method method, const QString& path, Json body, const CallOptions& call)
{
    Request r = makeRequest(method, path, call);
    // A null body means no body at all, not the JSON text null; hasBody() then stays false.
    if (!body.is_null())
        r.body = std::move(body);
    return fetch(std::move(r));
}

Reply HttpClient::post(const QString& path, Json body, const CallOptions& call)
{
    return sendJson(Method::post, path, std::move(body), call);
}

Reply HttpClient::put(const QString& path, Json body, const CallOptions& call)
{
    return sendJson(Method::put, path, std::move(body), call);
}

Reply HttpClient::del(const QString& path, Json body, const CallOptions& call)
{
    return sendJson(Method::del, path, std::move(body), call);
}

Reply HttpClient::postForm(const QString& path, FormData form, const CallOptions& call)
{
    Request r = makeRequest(Method::post, path, call);
    r.body = std::move(form);
    return fetch(std::move(r));
}

Reply HttpClient::download(const QString& url, const QString& savePath, ProgressCallback onProgress,
                           const CallOptions& call)
{
    Request r = makeRequest(Method::get, url, call);
    r.responseKind = ResponseKind::stream;
    r.savePath = savePath;
    r.onReceiveProgress = std::move(onProgress);
    return fetch(std::move(r));
}

} // namespace bw::platform::http

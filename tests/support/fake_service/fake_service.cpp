#include "tests/support/fake_service/fake_service.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "platform/json/json_text_writer.h"
#include "tests/support/fake_service/fake_routes.h"
#include "tests/support/net/loopback_http_server.h"

namespace bw::test {

namespace {

// Enough workers that a test's concurrent requests (and hung ones) never queue
// behind each other inside the fake.
constexpr std::size_t serverThreads = 24;

// The cast to unsigned char matters: std::tolower is undefined for a negative char, such as a byte
// of UTF-8 text where char is signed.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// For a key given more than once, one of its values is returned; an absent key gives nullopt,
// while a key with an empty value gives an empty string.
std::optional<std::string> FakeRequest::queryValue(const std::string& key) const
{
    auto it = query.find(key);
    if (it == query.end())
        return std::nullopt;
    return it->second;
}

// The first part with this name wins. The pointer leads into form, so it is good only as long as
// the request itself.
const FakeFormPart* FakeRequest::formPart(const std::string& name) const
{
    for (const FakeFormPart& p : form) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

// Names compare without regard to case, as HTTP requires: asking for "authorization" also finds
// "Authorization".
std::optional<std::string> FakeRecordedRequest::header(const std::string& name) const
{
    for (const auto& [k, v] : headers) {
        if (lower(k) == lower(name))
            return v;
    }
    return std::nullopt;
}

struct FakeService::Impl final : FakeRouter
{
    // The pattern is compiled once, when the route is added, and then reused for every request.
    struct Route
    {
        std::string method;
        std::regex pattern;
        FakeAuth auth;
        FakeHandler handler;
    };

    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Mutable so that const readers such as requests() can lock it. It is not recursive: code
    // already running under it must not call a method that locks it again.
    mutable std::mutex stateMutex;
    FakeServiceState state;                    // guarded by stateMutex
    std::vector<FakeFault> faults;             // guarded by stateMutex
    std::vector<FakeRecordedRequest> recorded; // guarded by stateMutex
    std::vector<Route> routes;                 // guarded by stateMutex

    StopGate gate;
    // Atomic because the server's worker threads add to it without taking stateMutex.
    std::atomic<std::int64_t> answeringNanos{0};

    // Routes are tried in the order they were added. A malformed pattern throws std::regex_error
    // here, so it shows when the service is built and not at the first request.
    void add(const std::string& method, const std::string& pattern, FakeAuth auth, FakeHandler handler) override
    {
        std::scoped_lock lock(stateMutex);
        routes.push_back(Route{method, std::regex(pattern), auth, std::move(handler)});
    }

    // Waits for d, or until the service stops.
    void pause(std::chrono::milliseconds d) { (void)gate.pause(d); }

    // The caller must hold stateMutex. The first fault that fits wins, in the order they were
    // added, and its pattern must match the whole path.
    std::optional<FakeFault> takeFault(const std::string& method, const std::string& path)
    {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (!it->method.empty() && it->method != method)
                continue;
            if (!it->pathPattern.empty() && !std::regex_match(path, std::regex(it->pathPattern)))
                continue;
            // Copied before the count drops, because erase destroys the original. With times 2 the
            // first hit leaves 1 and the second reaches 0 and removes it; with -1 the count is not
            // touched and the fault stays.
            FakeFault f = *it;
            if (it->times > 0 && --it->times == 0)
                faults.erase(it);
            return f;
        }
        return std::nullopt;
    }

    // The measured time includes fault delays, hooks and waiting for the lock, not just the
    // handler's work.
    void serve(const httplib::Request& req, httplib::Response& res)
    {
        const auto start = std::chrono::steady_clock::now();
        answer(req, res);
        answeringNanos +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    }

    void answer(const httplib::Request& req, httplib::Response& res)
    {
        FakeRequest call;
        call.method = req.method;
        call.path = req.path;
        for (const auto& [k, v] : req.params)
            call.query.emplace(k, v);
        for (const auto& [k, v] : req.headers)
            call.headers.emplace(k, v);
        call.rawBody = req.body;
        if (!req.body.empty())
            call.body = readJson(req.body);
        // Text that does not parse ends up as null, the same as no body at all; a handler that
        // needs to tell them apart can look at rawBody.
        if (call.body.is_discarded())
            call.body = nullptr;
        for (const auto& [name, file] : req.files)
            call.form.push_back(FakeFormPart{file.name, file.filename, file.content_type, file.content});

        std::optional<FakeFault> fault;
        {
            // Recording and taking the fault happen under one lock, so two requests at once cannot
            // both use up a fault meant for one. The lock is released before any waiting starts.
            std::scoped_lock lock(stateMutex);
            recorded.push_back(FakeRecordedRequest{call.method, call.path, call.headers, call.rawBody});
            fault = takeFault(call.method, call.path);
        }
        // A delay or a hook only holds the request back and then goes on to dispatch. The kinds
        // that return early below leave the state as it was, though the request has already been
        // recorded.
        if (fault && fault->kind == FakeFault::Kind::delay)
            pause(fault->delay);
        if (fault && fault->kind == FakeFault::Kind::hook && fault->action)
            fault->action();
        if (fault && fault->kind == FakeFault::Kind::hang) {
            // The wait ends early when the destructor closes the gate, so a hung request does not
            // hold up shutdown for an hour.
            pause(std::chrono::hours(1));
            res.status = 503;
            return;
        }
        if (fault && fault->kind == FakeFault::Kind::fail) {
            write(res, httpError(500, "服务器内部错误"));
            return;
        }
        if (fault && fault->kind == FakeFault::Kind::status) {
            write(res, httpError(fault->status, "模拟错误"));
            return;
        }
        if (fault && fault->kind == FakeFault::Kind::body) {
            res.status = 200;
            res.set_content(fault->body, "application/json");
            return;
        }

        FakeReply reply = dispatch(call);
        if (fault && fault->kind == FakeFault::Kind::drop) {
            // The change is applied; the client only sees the connection cut off.
            const std::string text = reply.raw.empty() ? platform::JsonTextWriter::dumpOnce(reply.body) : reply.raw;
            // The full length is announced, but the provider returns false at once, which makes
            // httplib give up the connection before any of the body is sent.
            res.status = reply.status;
            res.set_content_provider(text.size(), reply.contentType,
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        write(res, reply);
    }

    // Holds the lock from route lookup to the end of the handler, which keeps the session pointer
    // valid and makes each handler's changes appear as one step to other requests.
    FakeReply dispatch(FakeRequest& call)
    {
        std::scoped_lock lock(stateMutex);
        bool pathKnown = false;
        for (const Route& route : routes) {
            std::smatch m;
            if (!std::regex_match(call.path, m, route.pattern))
                continue;
            // Remembered so that a path served only under other methods answers 405 and an unknown
            // path 404.
            pathKnown = true;
            if (route.method != call.method)
                continue;
            // Group 0 is the whole path, so counting starts at 1: "/api/review/tasks/(.+)" on
            // "/api/review/tasks/t1" gives captures {"t1"}. Filled after the method check, so that
            // a route passed over leaves nothing behind.
            for (std::size_t i = 1; i < m.size(); ++i)
                call.captures.push_back(m[i].str());
            if (route.auth == FakeAuth::bearer) {
                const auto auth = std::find_if(call.headers.begin(), call.headers.end(),
                                               [](const auto& h) { return lower(h.first) == "authorization"; });
                if (auth == call.headers.end() || auth->second.rfind("Bearer ", 0) != 0)
                    return httpError(401, "未登录");
                // "Bearer " is 7 characters long; the rest must equal a stored token exactly.
                FakeSession* session = state.sessionForAccessToken(auth->second.substr(7));
                if (!session)
                    return httpError(401, "令牌无效");
                // A token whose expiry equals the current time already counts as expired.
                if (session->accessExpiresAtMs <= state.nowMs())
                    return httpError(401, "令牌已过期");
                call.session = session;
            }
            try {
                return route.handler(state, call);
            } catch (const std::exception& e) {
                // A handler that throws, for instance on a JSON value of the wrong type, becomes a
                // 500 reply carrying the exception's text.
                return httpError(500, std::string("处理失败: ") + e.what());
            }
        }
        return pathKnown ? httpError(405, "方法不允许") : httpError(404, "接口不存在");
    }

    // A non-empty raw text is sent as it is and takes precedence over body, which is serialised
    // otherwise.
    static void write(httplib::Response& res, const FakeReply& reply)
    {
        res.status = reply.status;
        res.set_content(reply.raw.empty() ? platform::JsonTextWriter::dumpOnce(reply.body) : reply.raw,
                        reply.contentType.c_str());
    }
};

// Runs the same registration against a collector that only notes the lines, so no server is
// started. Routes added with addRoute belong to one instance and are not listed.
std::vector<std::string> FakeService::routeList()
{
    struct Collector final : FakeRouter
    {
        std::vector<std::string> lines;
        void add(const std::string& method, const std::string& pattern, FakeAuth auth, FakeHandler) override
        {
            lines.push_back(method + " " + pattern + (auth == FakeAuth::bearer ? "  (bearer)" : ""));
        }
    } collector;
    registerAllRoutes(collector);
    return collector.lines;
}

FakeService::FakeService(int port)
    : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    // Must come before the server starts, so that the first request already finds every route. The
    // handlers refer to impl, which stays at one address because it is held by pointer.
    registerAllRoutes(impl);
    auto handler = [&impl](const httplib::Request& req, httplib::Response& res) { impl.serve(req, res); };
    // The fake's own control routes take a plain POST: without a length the
    // server would wait for a body until its read time-out and answer 400.
    impl.server.Post("/fake/.*",
                     [&impl](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                         httplib::Request full = req;
                         if (req.has_header("Content-Length") || req.get_header_value("Transfer-Encoding") == "chunked")
                             read([&full](const char* data, size_t size) {
                                 full.body.append(data, size);
                                 return true;
                             });
                         impl.serve(full, res);
                     });
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    impl.server.Put(".*", handler);
    impl.server.Delete(".*", handler);
    impl.server.Patch(".*", handler);
    impl.port = startLoopbackServer(impl.server, impl.thread, port, serverThreads, "fake service");
    impl.state.baseUrl = baseUrl(); // read by replies only, which cannot come before this returns
}

FakeService::~FakeService()
{
    // Closing the gate first wakes delayed and hung requests; otherwise stopping the server would
    // have to wait for the workers they occupy.
    m_impl->gate.close();
    stopLoopbackServer(m_impl->server, m_impl->thread);
}

int FakeService::port() const
{
    return m_impl->port;
}

std::string FakeService::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_impl->port);
}

// Requests that overlap are added up: two that take 50 ms side by side count as 100 ms, so the sum
// can exceed the time that passed.
std::chrono::nanoseconds FakeService::answeringTime() const
{
    return std::chrono::nanoseconds(m_impl->answeringNanos.load());
}

// f must not call methods of this service that lock, such as requests() or addFault(), or the
// thread would block on itself; port() and baseUrl() take no lock.
void FakeService::withState(const std::function<void(FakeServiceState&)>& f)
{
    std::scoped_lock lock(m_impl->stateMutex);
    f(m_impl->state);
}

void FakeService::addRoute(const std::string& method, const std::string& pattern, FakeAuth auth, FakeHandler handler)
{
    std::scoped_lock lock(m_impl->stateMutex);
    // Put in front, so that it hides a group's route for the same method and path; of several
    // added this way the latest is tried first.
    m_impl->routes.insert(m_impl->routes.begin(), Impl::Route{method, std::regex(pattern), auth, std::move(handler)});
}

void FakeService::addFault(FakeFault fault)
{
    std::scoped_lock lock(m_impl->stateMutex);
    m_impl->faults.push_back(std::move(fault));
}

// A request that has already taken its fault still plays it out.
void FakeService::clearFaults()
{
    std::scoped_lock lock(m_impl->stateMutex);
    m_impl->faults.clear();
}

std::vector<FakeRecordedRequest> FakeService::requests() const
{
    std::scoped_lock lock(m_impl->stateMutex);
    return m_impl->recorded;
}

// The path is compared as plain text, not as a pattern, and without the query. Requests that met a
// fault count too.
int FakeService::requestCount(const std::string& method, const std::string& path) const
{
    std::scoped_lock lock(m_impl->stateMutex);
    int n = 0;
    for (const auto& r : m_impl->recorded)
        n += (r.method == method && r.path == path) ? 1 : 0;
    return n;
}

void FakeService::clearRequests()
{
    std::scoped_lock lock(m_impl->stateMutex);
    m_impl->recorded.clear();
}

// The listener is called from issueSmsCode, which handlers run under the state lock, so it must
// not call back into methods that lock.
void FakeService::setSmsCodeListener(std::function<void(const std::string&, const std::string&)> listener)
{
    std::scoped_lock lock(m_impl->stateMutex);
    m_impl->state.smsCodeListener = std::move(listener);
}

} // namespace bw::test

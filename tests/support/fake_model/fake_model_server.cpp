/*
 * Answers model API calls over loopback HTTP, from a queue of scripted replies or, when none is
 * queued, with built-in defaults. Requests run through Impl::serve on server threads: each is
 * recorded, takes a queued reply if one is due, is shown to the listener, and is then answered,
 * delayed or broken off as the reply's mode says. The test's own thread reaches the queue, the
 * record and the listener under the same mutex. Destruction ends the pauses first and stops the
 * server second.
 */
#include "tests/support/fake_model/fake_model_server.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include "tests/support/net/loopback_http_server.h"

namespace bw::test {

using Json = nlohmann::ordered_json;

namespace {

// Enough workers that hung requests never hold up the next ones.
constexpr std::size_t serverThreads = 8;

std::string lower(std::string s)
{
    // The cast matters for UTF-8 text: std::tolower is undefined for negative values, which bytes
    // above 127 are where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// What a small working service would answer when nothing is queued: one item
// of the type the system message asks for, or a transcript for an image.
FakeModelReply defaultChat(const FakeModelRequest& request)
{
    // The first phrase found decides, in the order of the branches. A request without a system
    // text gives an empty string, matches none of them and gets the transcript.
    const std::string system = request.messageText("system");
    Json item;
    if (contains(system, "单选题")) {
        item = {{"stem", "示例单选题"},
                {"options",
                 Json::array({{{"key", "A"}, {"text", "甲"}},
                              {{"key", "B"}, {"text", "乙"}},
                              {{"key", "C"}, {"text", "丙"}},
                              {{"key", "D"}, {"text", "丁"}}})},
                {"correct", Json::array({"A"})},
                {"analysis", "示例解析"},
                {"difficulty", "easy"}};
    } else if (contains(system, "填空题")) {
        item = {{"stem", "示例___填空题"},
                {"blanks", Json::array({{{"answers", Json::array({"答案"})}, {"hint", "提示"}}})},
                {"difficulty", "medium"}};
    } else if (contains(system, "问答题")) {
        item = {{"question", "示例问题"}, {"answer", "示例答案"}, {"difficulty", "medium"}};
    } else {
        return FakeModelReply::chat("图片中的示例文字");
    }
    // The content of a chat message is a string, so the one-element array is serialised here and
    // becomes JSON text inside the JSON of the reply.
    return FakeModelReply::chat(Json::array({item}).dump());
}

} // namespace

FakeModelReply FakeModelReply::chat(const std::string& content)
{
    FakeModelReply r;
    r.body = Json{{"id", "chatcmpl-fake"},
                  {"object", "chat.completion"},
                  {"choices",
                   Json::array({{{"index", 0},
                                 {"message", {{"role", "assistant"}, {"content", content}}},
                                 {"finish_reason", "stop"}}})}}
                 .dump();
    return r;
}

FakeModelReply FakeModelReply::models(int count)
{
    Json data = Json::array();
    // Ids count from 1: models(3) lists fake-model-1 to fake-model-3, and a count of 0 gives an
    // empty list.
    for (int i = 0; i < count; ++i)
        data.push_back({{"id", "fake-model-" + std::to_string(i + 1)}, {"object", "model"}});
    FakeModelReply r;
    r.body = Json{{"object", "list"}, {"data", data}}.dump();
    return r;
}

FakeModelReply FakeModelReply::error(int status, std::string body, std::string contentType)
{
    FakeModelReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

FakeModelReply FakeModelReply::hanging()
{
    FakeModelReply r;
    r.mode = Mode::hang;
    return r;
}

FakeModelReply FakeModelReply::closing()
{
    FakeModelReply r;
    r.mode = Mode::close;
    return r;
}

// For modes that need a body of their own, such as `cut`, which sends the first half of it.
FakeModelReply FakeModelReply::of(Mode mode, std::string body)
{
    FakeModelReply r;
    r.mode = mode;
    r.body = std::move(body);
    return r;
}

std::optional<std::string> FakeModelRequest::header(const std::string& name) const
{
    for (const auto& [k, v] : headers) {
        // Header names are case-insensitive in HTTP, so both sides are lowered; the first match is
        // returned.
        if (lower(k) == lower(name))
            return v;
    }
    return std::nullopt;
}

std::string FakeModelRequest::messageText(const std::string& role) const
{
    // These checks must precede the lookups: on a const Json, operator[] with a missing key is
    // undefined. A body that was not JSON is stored as null and ends here with an empty string.
    if (!json.is_object() || !json.contains("messages") || !json["messages"].is_array())
        return {};
    for (const Json& m : json["messages"]) {
        // Takes the first message of the role whose content is plain text; content given as a list
        // of parts, for instance with an image, is passed over.
        if (m.is_object() && m.value("role", "") == role && m.contains("content") && m["content"].is_string())
            return m["content"].get<std::string>();
    }
    return {};
}

struct FakeModelServer::Impl
{
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::deque<FakeModelReply> queue;                      // guarded by mutex
    std::vector<FakeModelRequest> recorded;                // guarded by mutex
    std::function<void(const FakeModelRequest&)> listener; // guarded by mutex

    // Closed by the destructor to cut short the pauses of requests still being served.
    StopGate gate;

    void pause(std::chrono::milliseconds d) { (void)gate.pause(d); }

    void serve(const httplib::Request& req, httplib::Response& res)
    {
        FakeModelRequest call;
        call.method = req.method;
        call.path = req.path;
        for (const auto& [k, v] : req.params)
            call.query.emplace(k, v);
        for (const auto& [k, v] : req.headers)
            call.headers.emplace(k, v);
        call.body = req.body;
        // Parsing with exceptions turned off yields a discarded value for malformed text, which is
        // replaced by null below, so a bad body is still recorded and answered.
        if (!req.body.empty())
            call.json = Json::parse(req.body, nullptr, false);
        if (call.json.is_discarded())
            call.json = nullptr;

        std::optional<FakeModelReply> scripted;
        std::function<void(const FakeModelRequest&)> notify;
        {
            // Recording and taking a reply happen under one lock, so with parallel requests under
            // /v1/ the order of the record is also the order in which replies were handed out.
            std::scoped_lock lock(mutex);
            recorded.push_back(call);
            notify = listener;
            // Other paths leave the queue alone: a stray GET of /health gets the 404 below, and
            // the scripted reply waits for the next model call.
            if (!queue.empty() && call.path.rfind("/v1/", 0) == 0) {
                scripted = std::move(queue.front());
                queue.pop_front();
            }
        }
        // Called on a copy and without the lock, so the listener may itself use the server's
        // methods. A reply it enqueues serves a later request, since this one has already looked
        // at the queue.
        if (notify)
            notify(call);
        FakeModelReply reply;
        if (scripted)
            reply = std::move(*scripted);
        else if (call.method == "GET" && call.path == "/v1/models")
            reply = FakeModelReply::models(3);
        else if (call.method == "POST" && call.path == "/v1/chat/completions")
            reply = defaultChat(call);
        else
            reply = FakeModelReply::error(404, R"({"error":{"message":"not found","type":"invalid_request_error"}})");

        // Applies to every mode, before the first byte of the answer.
        if (reply.delay.count() > 0)
            pause(reply.delay);
        switch (reply.mode) {
        case FakeModelReply::Mode::hang:
            // In practice this lasts until the server is destroyed or the hour is over; the status
            // is for a client still connected by then.
            pause(std::chrono::hours(1));
            res.status = 503;
            return;
        case FakeModelReply::Mode::close:
            // The status line goes out, then the connection ends before the body.
            res.status = 200;
            // Announces 16 bytes and sends none; returning false makes the library drop the
            // connection.
            res.set_content_provider(16, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        case FakeModelReply::Mode::cut:
            res.status = 200;
            // The full length is announced but only half is written: of a 10-byte body the client
            // gets 5 and then the end of the connection. The body is captured by copy because the
            // provider runs after serve() has returned.
            res.set_content_provider(reply.body.size(), "application/json",
                                     [body = reply.body](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(body.data(), body.size() / 2);
                                         return false;
                                     });
            return;
        case FakeModelReply::Mode::endless:
            res.status = 200;
            res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
                static const std::string piece(64 * 1024, ' ');
                // Sends 64 KiB of blanks at a time and breaks off at 256 MiB, after 4096 pieces,
                // so a client without a size limit still comes to an end.
                return offset < 256u * 1024 * 1024 && sink.write(piece.data(), piece.size());
            });
            return;
        case FakeModelReply::Mode::trickle:
            res.status = 200;
            res.set_chunked_content_provider("application/json", [this](size_t offset, httplib::DataSink& sink) {
                // One blank every 20 ms, up to 1000 of them, so about 20 seconds in all. Bytes
                // keep arriving, so a time-out on single reads does not fire, while one on the
                // whole call can. A closed gate ends it early.
                return offset < 1000 && !gate.pause(std::chrono::milliseconds(20)) && sink.write(" ", 1);
            });
            return;
        case FakeModelReply::Mode::reply:
            break;
        }
        // Reached only in the `reply` mode; the other modes set their own status and ignore the
        // one in the reply.
        res.status = reply.status;
        res.set_content(reply.body, reply.contentType.c_str());
    }
};

FakeModelServer::FakeModelServer(int port)
    : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    // One handler for all four methods and every path, as serve() does the routing itself. It
    // refers to the Impl on the heap, whose address stays the same for the server's lifetime.
    auto handler = [&impl](const httplib::Request& req, httplib::Response& res) { impl.serve(req, res); };
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    impl.server.Put(".*", handler);
    impl.server.Delete(".*", handler);
    // Comes after the handlers are registered, so the first request already finds them. The port
    // is kept because baseUrl() is built from it.
    impl.port = startLoopbackServer(impl.server, impl.thread, port, serverThreads, "fake model server");
}

FakeModelServer::~FakeModelServer()
{
    // Must come before the stop: a handler in the `hang` mode would otherwise pause for up to an
    // hour while the server waits for its threads.
    m_impl->gate.close();
    stopLoopbackServer(m_impl->server, m_impl->thread);
}

int FakeModelServer::port() const
{
    return m_impl->port;
}

std::string FakeModelServer::baseUrl() const
{
    // Ends in /v1, so paths that a client appends fall under the prefix for which queued replies
    // are used.
    return "http://127.0.0.1:" + std::to_string(m_impl->port) + "/v1";
}

// Each reply is used once, first in, first out; when the queue is empty, the defaults answer
// again.
void FakeModelServer::enqueue(FakeModelReply reply)
{
    std::scoped_lock lock(m_impl->mutex);
    m_impl->queue.push_back(std::move(reply));
}

std::size_t FakeModelServer::queued() const
{
    std::scoped_lock lock(m_impl->mutex);
    return m_impl->queue.size();
}

std::vector<FakeModelRequest> FakeModelServer::requests() const
{
    std::scoped_lock lock(m_impl->mutex);
    // A copy, so the caller can go through it while further requests are being recorded.
    return m_impl->recorded;
}

void FakeModelServer::clearRequests()
{
    std::scoped_lock lock(m_impl->mutex);
    // Queued replies and the listener stay as they are.
    m_impl->recorded.clear();
}

void FakeModelServer::setRequestListener(std::function<void(const FakeModelRequest&)> listener)
{
    std::scoped_lock lock(m_impl->mutex);
    // Replaces the former listener; an empty function turns the notice off. A request that has
    // already copied the old one still calls it.
    m_impl->listener = std::move(listener);
}

} // namespace bw::test

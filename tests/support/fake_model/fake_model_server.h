#pragma once

// A stand-in for an OpenAI-compatible model service, spoken to over real HTTP
// on 127.0.0.1 under the base "/v1": GET /v1/models and
// POST /v1/chat/completions. Tests queue the replies they want, in order; with
// the queue empty the server answers like a small working service (three
// models; one generated item of the type the system message names). Every
// request is recorded.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bw::test {

struct FakeModelReply
{
    enum class Mode {
        reply,   // answer with status and body
        hang,    // accept the request and never answer (until the server stops)
        close,   // cut the connection without a usable reply
        cut,     // promise the body, send its first half and cut the connection
        endless, // keep sending (until the client goes, or 256 MB)
        trickle, // send a blank every 20 ms (until the client goes, or 20 s)
    };
    Mode mode = Mode::reply;
    int status = 200;
    std::string body = {};
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0};

    // 200 with {"choices":[{"message":{"role":"assistant","content":content}}]}.
    [[nodiscard]] static FakeModelReply chat(const std::string& content);
    // 200 with {"object":"list","data":[count model objects]}.
    [[nodiscard]] static FakeModelReply models(int count);
    [[nodiscard]] static FakeModelReply error(int status, std::string body,
                                              std::string contentType = "application/json");
    [[nodiscard]] static FakeModelReply hanging();
    [[nodiscard]] static FakeModelReply closing();
    [[nodiscard]] static FakeModelReply of(Mode mode, std::string body = {});
};

struct FakeModelRequest
{
    std::string method;
    std::string path; // "/v1/models", ...
    std::multimap<std::string, std::string> query;
    std::multimap<std::string, std::string> headers;
    std::string body;
    nlohmann::ordered_json json; // the parsed body; null when none or not JSON

    [[nodiscard]] std::optional<std::string> header(const std::string& name) const;
    // The "content" of the first message with this role, as text ("" when none).
    [[nodiscard]] std::string messageText(const std::string& role) const;
};

class FakeModelServer
{
public:
    // port 0 picks a free one. Listens on 127.0.0.1 only.
    explicit FakeModelServer(int port = 0);
    ~FakeModelServer();
    FakeModelServer(const FakeModelServer&) = delete;
    FakeModelServer& operator=(const FakeModelServer&) = delete;

    [[nodiscard]] int port() const;
    [[nodiscard]] std::string baseUrl() const; // "http://127.0.0.1:<port>/v1"

    // Served to the next requests under /v1, one each, in order.
    void enqueue(FakeModelReply reply);
    [[nodiscard]] std::size_t queued() const;

    [[nodiscard]] std::vector<FakeModelRequest> requests() const;
    void clearRequests();

    // Called on the server's thread for every request as it arrives (the tool prints them).
    void setRequestListener(std::function<void(const FakeModelRequest&)> listener);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace bw::test

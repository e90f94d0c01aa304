#pragma once

// An in-memory stand-in for the backend service, spoken to over real HTTP on
// 127.0.0.1. Tests start one per fixture; tools/fake-service runs one beside
// the application. One account is keyed by its phone number and may be signed
// in on several devices at once: every sign-in opens its own session with its
// own token pair.
//
// Adding a resource group (folders, cards, sync, ...):
//   1. Write fake_<group>_routes.cpp with `void register<Group>Routes(FakeRouter&)`
//      that adds its routes (router.add(...)). Keep the group's own data in a
//      struct of that file and reach it with `state.part<YourStruct>()`, so the
//      shared state header does not grow for every group.
//      Study data (folders, notes, cards, plans, tasks) is the exception: it
//      lives in the one FakeSyncStore (fake_sync_store.h) that the sync
//      exchanges read, and a direct write enters it through FakeDirectWrites
//      (fake_direct_write.h), so it reaches the other devices.
//   2. Declare the function in fake_routes.h and list it in fake_routes.cpp.
//   3. Add the file to CMakeLists.txt.
// Handlers run one at a time under the state lock; reply with the envelope
// helpers of fake_envelope.h. Routes added with FakeAuth::bearer get the
// caller's session in FakeRequest::session, or a 401 before the handler runs.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_service/fake_envelope.h"
#include "tests/support/fake_service/fake_state.h"

namespace bw::test {

enum class FakeAuth { none, bearer };

struct FakeRequest
{
    std::string method;
    std::string path;
    std::vector<std::string> captures; // the route pattern's groups
    std::multimap<std::string, std::string> query;
    std::multimap<std::string, std::string> headers;
    std::string rawBody;
    Json body;                      // parsed JSON body, null when none or not JSON
    std::vector<FakeFormPart> form; // multipart parts
    const FakeSession* session = nullptr;

    [[nodiscard]] std::optional<std::string> queryValue(const std::string& key) const;
    [[nodiscard]] const FakeFormPart* formPart(const std::string& name) const;
};

using FakeHandler = std::function<FakeReply(FakeServiceState& state, const FakeRequest& request)>;

class FakeRouter
{
public:
    virtual ~FakeRouter() = default;
    // pattern is a regular expression over the path, e.g. "/api/users/([^/]+)".
    virtual void add(const std::string& method, const std::string& pattern, FakeAuth auth, FakeHandler handler) = 0;
};

// A scripted misbehaviour for matching requests.
struct FakeFault
{
    enum class Kind {
        delay,  // answer after `delay`
        hang,   // never answer (until the service stops)
        fail,   // HTTP 500 without touching the state
        drop,   // apply the request, then cut the reply off
        status, // answer with HTTP `status` and an envelope of the same code
        hook,   // run `action` while the request is at the service, then answer as usual
        body,   // answer 200 with `body` as it is, without touching the state
    };
    Kind kind = Kind::fail;
    std::string method = {};      // empty: any
    std::string pathPattern = {}; // regular expression over the path; empty: any
    std::chrono::milliseconds delay{0};
    int status = 500;
    int times = 1; // how many requests it hits; -1: all
    // For hook: runs on the service's thread, without the state lock, while
    // the client waits for the reply (a local edit made "during" a request).
    std::function<void()> action = {};
    std::string body = {}; // for body
};

struct FakeRecordedRequest
{
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;
    std::string body;

    [[nodiscard]] std::optional<std::string> header(const std::string& name) const;
};

class FakeService
{
public:
    // port 0 picks a free one. Listens on 127.0.0.1 only.
    explicit FakeService(int port = 0);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    [[nodiscard]] int port() const;
    [[nodiscard]] std::string baseUrl() const; // "http://127.0.0.1:<port>"

    // Run f with the state locked (seed data, inspect, change the clock).
    void withState(const std::function<void(FakeServiceState&)>& f);

    // A route of one test only (canned bodies); checked before the groups' routes.
    void addRoute(const std::string& method, const std::string& pattern, FakeAuth auth, FakeHandler handler);

    void addFault(FakeFault fault);
    void clearFaults();

    [[nodiscard]] std::vector<FakeRecordedRequest> requests() const;
    [[nodiscard]] int requestCount(const std::string& method, const std::string& path) const;
    void clearRequests();

    // The time spent answering requests so far, from a request read whole to
    // its reply made: what a real service spends away from the device.
    [[nodiscard]] std::chrono::nanoseconds answeringTime() const;

    // Every route the service answers, "METHOD pattern", in the order they are matched.
    [[nodiscard]] static std::vector<std::string> routeList();

    // Called for every SMS code issued (the tool prints them).
    void setSmsCodeListener(std::function<void(const std::string& phone, const std::string& code)> listener);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace bw::test

/*
 * Drives HttpClient against servers on the loopback interface and checks which reply or which
 * RequestFailure comes out of each exchange. Clients are built from shortOptions, and kindOf turns
 * a thrown failure into a value that can be compared. The cases that need answers of their own run
 * an httplib server in one fixed order: bind, listen on a second thread, wait until it runs, send
 * requests, stop, join. The others use the fake service, where a fault added beforehand makes the
 * request hang or lose its reply.
 */
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/http/http_client.h"
#include "platform/http/http_messages.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/net/loopback_sockets.h"
#include "tests/support/qt_printers.h"

using namespace bw::platform::http;
using namespace std::chrono_literals;

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// Short time-outs for the cases that wait for one; the others get room for a
// loaded machine.
ClientOptions shortOptions(const QString& base, std::chrono::milliseconds timeout = 300ms)
{
    ClientOptions o;
    o.baseUrl = base;
    // One duration fills all three phases, so a case learns which phase stalled from the kind of
    // the failure and not from how long the call took.
    o.timeouts = Timeouts{timeout, timeout, timeout};
    o.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    return o;
}

// Gives the kind of the RequestFailure that the call throws; any other exception passes through
// and fails the test. A call that returns is recorded as a failure before unknown is handed back,
// so a case that expects unknown cannot pass by succeeding.
FailureKind kindOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const RequestFailure& f) {
        return f.kind();
    }
    ADD_FAILURE() << "the call succeeded";
    return FailureKind::unknown;
}

} // namespace

TEST(HttpTransport, TellsTheTimeoutsAndConnectionFailuresApart)
{
    bw::test::FakeService fake;
    fake.addFault({.kind = bw::test::FakeFault::Kind::hang, .pathPattern = "/slow", .times = -1});
    bw::test::SilentListener silent;
    // The same silent peer serves two cases: over https the client is stuck in the handshake, over
    // http it gets past connecting and is stuck while sending the body.
    const QString silentHttp = QStringLiteral("http://127.0.0.1:%1").arg(silent.port());
    const QString silentHttps = QStringLiteral("https://127.0.0.1:%1").arg(silent.port());
    // Relative paths such as /slow go to the fake through the base URL; the cases with an absolute
    // URL reach the peer that URL names.
    HttpClient client(shortOptions(qs(fake.baseUrl())));

    struct Case
    {
        const char* name;
        std::function<void()> call;
        FailureKind expected;
    };
    const Case cases[] = {
        // The TLS handshake never gets an answer: still connecting.
        {"handshake unanswered", [&] { client.get(silentHttps + QStringLiteral("/x")); },
         FailureKind::connectionTimeout},
        // A big body into a peer that never reads.
        {"upload stalls",
         [&] {
             Request r = client.makeRequest(Method::post, silentHttp + QStringLiteral("/x"));
             // 16 MiB has to be more than the socket buffers on both sides take in. A small body
             // would be sent completely even though nobody reads it, and the client would then
             // time out waiting for the reply instead.
             r.body = RawBody{QByteArray(16 * 1024 * 1024, 'x'), QStringLiteral("application/octet-stream")};
             client.fetch(r);
         },
         FailureKind::sendTimeout},
        {"reply never comes", [&] { client.get(QStringLiteral("/slow")); }, FailureKind::receiveTimeout},
        {"connection refused",
         [&] { client.get(QStringLiteral("http://127.0.0.1:%1/x").arg(bw::test::closedLoopbackPort())); },
         FailureKind::connectionError},
        {"plain http to another host", [&] { client.get(QStringLiteral("http://example.invalid/x")); },
         FailureKind::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kindOf(c.call), c.expected);
    }
}

TEST(HttpTransport, RefusesACertificateThatDoesNotVerify)
{
    QTemporaryDir dir;
    // The certificate is signed by its own key, so no authority the client knows vouches for it
    // and verification has to fail.
    const auto cert = bw::test::writeSelfSignedCertificate(dir.path().toStdString());
    httplib::SSLServer server(cert.certPath.c_str(), cert.keyPath.c_str());
    server.Get("/x",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    // Binding before the thread starts gives the port number at once, so the client's URL can be
    // built without asking the other thread.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    // stop only acts on a server that is already running. Reached too early it would do nothing,
    // and the join after it would wait for ever.
    while (!server.is_running())
        std::this_thread::sleep_for(1ms);

    // Ten seconds keep a slow machine from turning the expected certificate failure into a
    // connection time-out.
    HttpClient client(shortOptions(QStringLiteral("https://127.0.0.1:%1").arg(port), 10s));
    EXPECT_EQ(kindOf([&] { client.get(QStringLiteral("/x")); }), FailureKind::badCertificate);
    server.stop();
    thread.join();
}

TEST(HttpTransport, CancelStopsAHangingRequestAtOnceWithTheReason)
{
    bw::test::FakeService fake;
    fake.addFault({.kind = bw::test::FakeFault::Kind::hang});
    // The 30 s time-outs are far above the 5 s limit checked at the end, so a request that ended
    // by timing out could not pass for a cancelled one.
    const ClientOptions options = shortOptions(qs(fake.baseUrl()), 30s);
    HttpClient client(options);
    CancelToken token;
    // The thread works on its own copy of the token, and cancelling that copy must reach the
    // request that was given the other one: copies share one state. The lambda is mutable because
    // captured copies are const otherwise.
    std::thread canceller([token]() mutable {
        // The delay gives the request time to reach the service and hang there, so the
        // cancellation meets a call in progress.
        std::this_thread::sleep_for(50ms);
        token.cancel(QStringLiteral("用户取消"));
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        client.get(QStringLiteral("/api/anything"), {.cancelToken = token});
        ADD_FAILURE() << "no failure";
    } catch (const RequestFailure& f) {
        EXPECT_EQ(f.kind(), FailureKind::cancelled);
        // The text given to cancel comes back unchanged as the error of the failure, so a caller
        // can tell why the request was stopped.
        EXPECT_EQ(f.error(), QStringLiteral("用户取消"));
    }
    // A std::thread that is destroyed while still joinable ends the whole process, so the join
    // comes before the last check.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(HttpTransport, ReplyBodiesThatAreNotJsonArriveAsTextAndErrorStatusesAsBadResponse)
{
    httplib::Server server;
    server.set_keep_alive_max_count(1); // no idle connection for stop to wait on
    server.Get("/html", [](const httplib::Request&, httplib::Response& res) {
        res.status = 502;
        res.set_content("<html><body>Bad Gateway</body></html>", "text/html");
    });
    server.Get("/text",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // Port 0 semantics are left to httplib: the system picks a free port, so tests running side by
    // side do not collide.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(1ms);
    HttpClient client(shortOptions(QStringLiteral("http://127.0.0.1:%1").arg(port), 10s));

    // The body is not JSON, so the data is a JSON string holding the text as it was sent; no parse
    // error is raised.
    EXPECT_EQ(client.get(QStringLiteral("/text")).data, Json("plain"));
    // A 204 has no body, and the data is then null rather than an empty string.
    EXPECT_TRUE(client.get(QStringLiteral("/empty")).data.is_null());
    try {
        // An error status makes get throw, but the failure still carries the whole reply. Status
        // and body are checked there, and the HTML arrives as a string just as plain text does.
        client.get(QStringLiteral("/html"));
        ADD_FAILURE();
    } catch (const RequestFailure& f) {
        EXPECT_EQ(f.kind(), FailureKind::badResponse);
        ASSERT_TRUE(f.reply());
        EXPECT_EQ(f.reply()->status, 502);
        EXPECT_EQ(f.reply()->data, Json("<html><body>Bad Gateway</body></html>"));
    }
    server.stop();
    thread.join();
}

TEST(HttpTransport, ADroppedReplyIsAConnectionError)
{
    bw::test::FakeService fake;
    fake.addFault({.kind = bw::test::FakeFault::Kind::drop});
    HttpClient client(shortOptions(qs(fake.baseUrl()), 10s));
    // The service reads the request and drops the connection without answering. The client reports
    // that as a connection error, which therefore does not mean that the request had no effect.
    EXPECT_EQ(kindOf([&] {
                  client.post(QStringLiteral("/api/auth/send-code"), Json{{"phone", "13800000000"}});
              }),
              FailureKind::connectionError);
    // The request was applied before the reply was lost.
    bool issued = false;
    // The fake's state is only reached inside the callback, so the answer is copied to a local and
    // checked after it.
    fake.withState([&](bw::test::FakeServiceState& s) { issued = s.lastSmsCode("13800000000").has_value(); });
    EXPECT_TRUE(issued);
}

TEST(HttpTransport, UploadsAFormAndDownloadsToAFileWithProgress)
{
    bw::test::FakeService fake;
    std::string access;
    // Opens a session straight in the fake's state and keeps its token, which spares the test the
    // sign-in requests.
    fake.withState(
        [&](bw::test::FakeServiceState& s) { access = s.openSession(s.userForPhone("13800000000").id).accessToken; });
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("图片.png"));
    QByteArray bytes(300 * 1024, '\0');
    // The bytes run through all 256 values, zero included, because 7 and 256 share no factor:
    // index 37 gives 259, stored as 3. A transfer that treated the content as text or stopped at a
    // zero byte would change it.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    {
        // The inner block closes the file, which writes out its buffer, before the upload opens
        // the same path.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    ClientOptions options = shortOptions(qs(fake.baseUrl()), 10s);
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + qs(access));
    HttpClient client(options);

    FormData form;
    // Both the file name sent in the form and the path on disk contain non-ASCII characters, so
    // each must survive its own encoding.
    form.files.push_back({QStringLiteral("file"), QStringLiteral("图片.png"), QStringLiteral("image/png"), source});
    form.fields.push_back({QStringLiteral("type"), QStringLiteral("image")});
    const Reply uploaded = client.postForm(QStringLiteral("/api/oss/upload"), form);
    const std::string url = uploaded.data["data"]["url"].get<std::string>();
    // The upload returns a plain URL, and presign answers with an object keyed by that URL whose
    // value is the signed one. Only the signed URL can be downloaded, as the refused download at
    // the end shows.
    const Reply signedReply = client.post(QStringLiteral("/api/oss/presign"), Json{{"urls", {url}}});
    const QString signedUrl = qs(signedReply.data["data"][url].get<std::string>());

    const QString target = dir.filePath(QStringLiteral("copy.png"));
    qint64 lastReceived = 0;
    qint64 lastTotal = 0;
    int reports = 0;
    // Progress may repeat a value but never go back. How many reports arrive depends on how the
    // data is split, so only the last one is checked exactly: 307200 bytes received of 307200.
    client.download(signedUrl, target, [&](qint64 received, qint64 total) {
        EXPECT_GE(received, lastReceived);
        lastReceived = received;
        lastTotal = total;
        ++reports;
    });
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes);
    EXPECT_GE(reports, 1);
    EXPECT_EQ(lastReceived, bytes.size());
    EXPECT_EQ(lastTotal, bytes.size());

    // A refused download leaves no file behind.
    const QString refused = dir.filePath(QStringLiteral("refused.png"));
    // The unsigned URL gets an error status. Its body must not end up in the target file as if it
    // were the image.
    EXPECT_EQ(kindOf([&] { client.download(qs(url), refused); }), FailureKind::badResponse);
    EXPECT_FALSE(QFile::exists(refused));
}

TEST(HttpTransport, RequestsInTurnShareOneConnectionAndGoOnWhenThePeerClosesIt)
{
    httplib::Server server;
    // httplib runs handlers on its own worker threads, so the list they append to needs a lock.
    std::mutex mutex;
    std::vector<int> clientPorts;       // one per request: the peer's side of its connection
    server.set_keep_alive_max_count(3); // the third reply on a connection closes it
    server.Get("/x", [&](const httplib::Request& req, httplib::Response& res) {
        const std::scoped_lock lock(mutex);
        // A client socket keeps its local port for as long as it is open, so equal ports mean the
        // same connection and a new port means a reconnect.
        clientPorts.push_back(req.remote_port);
        res.set_content("{}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(1ms);
    HttpClient client(shortOptions(QStringLiteral("http://127.0.0.1:%1").arg(port), 10s));

    // Nine requests: three connections, the last closed by its third reply,
    // so the server stops without waiting on an idle one.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(client.get(QStringLiteral("/x")).status, 200) << "request " << i;
    server.stop();
    thread.join();

    // Read without the lock: the joined thread has left the listening loop, and no handler runs
    // any more.
    ASSERT_EQ(clientPorts.size(), 9U);
    // i / 3 * 3 rounds down to the first request of the group: 5 becomes 3, so requests 3, 4 and 5
    // must all show the port of request 3.
    for (std::size_t i = 0; i < clientPorts.size(); ++i)
        EXPECT_EQ(clientPorts[i], clientPorts[i / 3 * 3]) << "request " << i;
    // Only neighbouring groups are compared; the system is free to give the third connection the
    // port of the first.
    EXPECT_NE(clientPorts[0], clientPorts[3]);
    EXPECT_NE(clientPorts[3], clientPorts[6]);
}

// Replies a peer may send to hurt the client: each ends in a clear failure
// or a bounded result, and the next call on the same client still works.
TEST(HttpTransport, HostileRepliesEndInAClearFailureOrABoundedResult)
{
    httplib::Server server;
    server.set_keep_alive_max_count(1); // no idle connection for stop to wait on
    server.Get("/ok",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    // 200000 bytes is far below the size limit, so only the nesting of 100000 levels can keep this
    // valid JSON from being parsed.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    server.Get("/deep",
               [&](const httplib::Request&, httplib::Response& res) { res.set_content(deep, "application/json"); });
    // 9 MiB of spaces and then an empty object: 9437186 bytes of valid JSON, since leading white
    // space is allowed. It is too large by default, yet parses to {} when the call permits 16 MiB.
    const std::string nineMegabytes(9 * 1024 * 1024, ' ');
    server.Get("/large", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(nineMegabytes + "{}", "application/json");
    });
    // Keeps sending until the client goes (bounded, so the server stops by itself).
    server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        // A chunked reply announces no length, so the client has to count what it receives. If it
        // never gave up, the provider would stop by itself after 256 MiB, which is 4096 pieces.
        res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
            static const std::string piece(64 * 1024, '[');
            return offset < 256u * 1024 * 1024 && sink.write(piece.data(), piece.size());
        });
    });
    // Promises 100 bytes, sends six and closes.
    server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        // Returning false ends the reply early, after a header that promised 100 bytes. The client
        // must notice the missing 94 bytes and not take the rest for a complete body.
        res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("[1,2,3", 6);
            return false;
        });
    });
    // A byte now and then: never silent, never done.
    server.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
            // A byte every 20 ms keeps each single wait far below the 10 s time-outs, while all
            // 1000 bytes would take about 20 s. Only a limit on the whole call can end this early.
            std::this_thread::sleep_for(20ms);
            return offset < 1000 && sink.write(" ", 1);
        });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(1ms);
    HttpClient client(shortOptions(QStringLiteral("http://127.0.0.1:%1").arg(port), 10s));

    // A case expects either a failure message or a reply, and check looks at the reply when there
    // is one. Without a check, arriving at a reply where none is expected is still an error
    // through the failure member.
    struct Case
    {
        const char* name;
        std::function<Reply()> call;
        std::optional<QString> failure; // the message, or none when the call gives a reply
        std::function<void(const Reply&)> check = {};
    };
    const Case cases[] = {
        {"nesting past the depth guard is text, not JSON", [&] { return client.get(QStringLiteral("/deep")); },
         std::nullopt, [&](const Reply& r) { EXPECT_EQ(r.data, Json(deep)); }},
        {"a body that never ends", [&] { return client.get(QStringLiteral("/endless")); },
         http_messages::replyTooLarge},
        {"past the default cap", [&] { return client.get(QStringLiteral("/large")); }, http_messages::replyTooLarge},
        {"a call that allows more",
         [&] { return client.get(QStringLiteral("/large"), {.maxReplyBytes = 16 * 1024 * 1024}); }, std::nullopt,
         [](const Reply& r) { EXPECT_EQ(r.data, Json::object()); }},
        {"a reply cut midway", [&] { return client.get(QStringLiteral("/cut")); }, http_messages::replyCut},
        {"a reply that never finishes",
         [&] {
             Request r = client.makeRequest(Method::get, QStringLiteral("/trickle"));
             // Set on this one request, so the shared client keeps its generous limits for the
             // other cases.
             r.timeouts.total = 300ms;
             return client.fetch(r);
         },
         http_messages::callTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const Reply reply = c.call();
            EXPECT_FALSE(c.failure) << "no failure";
            if (c.check)
                c.check(reply);
        } catch (const RequestFailure& f) {
            // The thrown message is wrapped in an optional: where no failure was expected the
            // right side is empty, and the two can never be equal.
            EXPECT_EQ(std::optional<QString>(f.message()), c.failure) << f.toString().toStdString();
        }
        // Asked after every case on the same client, so a connection left in a bad state by the
        // case before shows up here under that case's name.
        EXPECT_EQ(client.get(QStringLiteral("/ok")).data, Json::object());
    }
    server.stop();
    thread.join();
}

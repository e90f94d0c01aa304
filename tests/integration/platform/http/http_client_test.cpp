/*
 * Checks in which order an HTTP client's interceptors run and how a step can end the chain, with a
 * loopback service behind the client. Chain registers three scripted interceptors that write to
 * one trace, and its run method turns a reply or a thrown failure into a short string. The first
 * test compares that string and the trace for a table of cases; the second uses a single
 * interceptor to follow headers, extras and body to the service.
 */
#include <functional>

#include <gtest/gtest.h>

#include "platform/http/http_client.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/qt_printers.h"

using namespace bw::platform::http;

namespace {

// Writes "<name>:<step>" to a shared trace and behaves as scripted.
class Scripted : public Interceptor
{
public:
    Scripted(QString name, QStringList* trace)
        : m_name(std::move(name))
        , m_trace(trace)
    {
    }

    // A test sets only the steps it wants to change; an empty function means that the step passes
    // on.
    std::function<StepResult(Request&)> request;
    std::function<StepResult(Reply&)> reply;
    std::function<StepResult(RequestFailure&)> failure;

    StepResult onRequest(Request& r) override
    {
        *m_trace << m_name + QStringLiteral(":request");
        return request ? request(r) : StepResult::next();
    }
    StepResult onReply(const Request&, Reply& r) override
    {
        *m_trace << m_name + QStringLiteral(":reply");
        return reply ? reply(r) : StepResult::next();
    }
    StepResult onFailure(RequestFailure& f) override
    {
        *m_trace << m_name + QStringLiteral(":failure");
        return failure ? failure(f) : StepResult::next();
    }

private:
    QString m_name;
    // Not owned: the list must outlive the interceptor.
    QStringList* m_trace;
};

// The canned flag lets Chain::run tell a reply made by a step from one sent by the service.
Reply cannedReply()
{
    Reply r;
    r.status = 200;
    r.data = Json{{"canned", true}};
    return r;
}

// The order of the members matters: the client needs the address of the running fake, and the
// interceptors keep a pointer to the trace, so both come first.
struct Chain
{
    bw::test::FakeService fake;
    QStringList trace;
    HttpClient client{ClientOptions{QString::fromStdString(fake.baseUrl()), {}, {}}};
    std::shared_ptr<Scripted> a = std::make_shared<Scripted>(QStringLiteral("a"), &trace);
    std::shared_ptr<Scripted> b = std::make_shared<Scripted>(QStringLiteral("b"), &trace);
    std::shared_ptr<Scripted> c = std::make_shared<Scripted>(QStringLiteral("c"), &trace);

    Chain()
    {
        // The order of registration is the order in which the steps run, for replies and failures
        // as well as for requests.
        client.addInterceptor(a);
        client.addInterceptor(b);
        client.addInterceptor(c);
    }

    // "reply" / "failure:<kind>" and the trace.
    QString run(const QString& path)
    {
        try {
            const Reply r = client.post(path, Json{{"phone", "13800000000"}});
            return r.data.value("canned", false) ? QStringLiteral("canned") : QStringLiteral("reply");
        } catch (const RequestFailure& f) {
            // Joins kind and message, so a rejection with the message "no" reads
            // "failure:unknown:no".
            return QStringLiteral("failure:") + failureKindName(f.kind()) + QLatin1Char(':') + f.message();
        }
    }
};

// The service answers the first path with success and the second with 404, which chooses between
// the reply steps and the failure steps.
const QString okPath = QStringLiteral("/api/auth/send-code");
const QString missingPath = QStringLiteral("/api/none");

} // namespace

TEST(HttpClientChain, StepsRunInOrderAndEndAsTheyAreTold)
{
    struct Case
    {
        const char* name;
        std::function<void(Chain&)> script;
        QString path;
        QString outcome;
        QStringList trace;
    };
    const auto rejectWith = [](const QString& message) {
        // A generic lambda, so one helper fits all three kinds of step. Only a failure carries its
        // request along; for the others a blank Request is put in.
        return [message](auto& x) -> StepResult {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, RequestFailure>)
                return StepResult::reject(RequestFailure(x.request(), FailureKind::unknown, message));
            else
                return StepResult::reject(RequestFailure(Request{}, FailureKind::unknown, message));
        };
    };
    // Resolving or rejecting ends the chain at once: when b resolves its request step, c never
    // runs, no reply step follows and the caller gets the canned reply. Throwing differs, as it
    // turns into a failure that the failure steps still see. Thrown in b's request step, it passes
    // through a, b and c; thrown in a's reply step, it goes on with b and c, since a has had its
    // turn.
    const Case cases[] = {
        {"all pass on a reply",
         [](Chain&) {},
         okPath,
         QStringLiteral("reply"),
         {"a:request", "b:request", "c:request", "a:reply", "b:reply", "c:reply"}},
        {"all pass on a failure",
         [](Chain&) {},
         missingPath,
         QStringLiteral("failure:badResponse:服务器返回错误状态: 404"),
         {"a:request", "b:request", "c:request", "a:failure", "b:failure", "c:failure"}},
        {"a request step resolves",
         [](Chain& ch) { ch.b->request = [](Request&) { return StepResult::resolve(cannedReply()); }; },
         missingPath,
         QStringLiteral("canned"),
         {"a:request", "b:request"}},
        {"a request step rejects",
         [&](Chain& ch) { ch.b->request = rejectWith(QStringLiteral("no")); },
         okPath,
         QStringLiteral("failure:unknown:no"),
         {"a:request", "b:request"}},
        {"a request step throws",
         [](Chain& ch) { ch.b->request = [](Request&) -> StepResult { throw std::runtime_error("boom"); }; },
         okPath,
         QStringLiteral("failure:unknown:网络请求失败"),
         {"a:request", "b:request", "a:failure", "b:failure", "c:failure"}},
        {"a reply step rejects",
         [&](Chain& ch) { ch.a->reply = rejectWith(QStringLiteral("bad")); },
         okPath,
         QStringLiteral("failure:unknown:bad"),
         {"a:request", "b:request", "c:request", "a:reply"}},
        {"a reply step throws",
         [](Chain& ch) { ch.a->reply = [](Reply&) -> StepResult { throw std::runtime_error("boom"); }; },
         okPath,
         QStringLiteral("failure:unknown:网络请求失败"),
         {"a:request", "b:request", "c:request", "a:reply", "b:failure", "c:failure"}},
        {"a failure step resolves",
         [](Chain& ch) { ch.a->failure = [](RequestFailure&) { return StepResult::resolve(cannedReply()); }; },
         missingPath,
         QStringLiteral("canned"),
         {"a:request", "b:request", "c:request", "a:failure"}},
        {"a failure step rejects",
         [&](Chain& ch) { ch.a->failure = rejectWith(QStringLiteral("stop")); },
         missingPath,
         QStringLiteral("failure:unknown:stop"),
         {"a:request", "b:request", "c:request", "a:failure"}},
        {"a failure step passes on another failure",
         [](Chain& ch) {
             ch.a->failure = [](RequestFailure& f) {
                 // Passing on with a new failure replaces the old one but does not stop the chain:
                 // b and c still run, and the caller gets the kind cancelled in place of the 404.
                 return StepResult::next(RequestFailure(f.request(), FailureKind::cancelled, QStringLiteral("x")));
             };
         },
         missingPath,
         QStringLiteral("failure:cancelled:x"),
         {"a:request", "b:request", "c:request", "a:failure", "b:failure", "c:failure"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new chain for each case, so no script, trace or recorded request carries over. The
        // script must be applied before run sends the request.
        Chain chain;
        c.script(chain);
        EXPECT_EQ(chain.run(c.path), c.outcome);
        EXPECT_EQ(chain.trace, c.trace);
    }
}

TEST(HttpClientChain, ExtrasAndHeadersTravelWithTheRequest)
{
    bw::test::FakeService fake;
    ClientOptions options{QString::fromStdString(fake.baseUrl()), {}, {}};
    // Set in the options, so it should go out with requests that do not name it themselves.
    options.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    HttpClient client(options);
    QStringList trace;
    auto seen = std::make_shared<Scripted>(QStringLiteral("x"), &trace);
    bool sawExtra = false;
    // Captures by reference, so sawExtra must live until the post has returned. The step reads the
    // caller's extra and adds a header of its own.
    seen->request = [&](Request& r) {
        sawExtra = r.extra.flag(QStringLiteral("skipAuth"));
        r.headers.set(QStringLiteral("X-Step"), QStringLiteral("1"));
        return StepResult::next();
    };
    client.addInterceptor(seen);
    CallOptions call;
    call.extra.set(QStringLiteral("skipAuth"), true);
    // The value contains a space and an ampersand, which cannot stand unescaped in a query value.
    call.query = {{QStringLiteral("userId"), QStringLiteral("u 1&2")}};
    client.post(QStringLiteral("/api/auth/send-code"), Json{{"phone", "13800000000"}}, call);

    EXPECT_TRUE(sawExtra);
    const auto recorded = fake.requests();
    ASSERT_EQ(recorded.size(), 1u);
    // The header added by the step arrives, so request steps run before the request is sent and
    // their changes count.
    EXPECT_EQ(recorded[0].header("X-Step"), std::optional<std::string>("1"));
    EXPECT_EQ(recorded[0].header("Accept"), std::optional<std::string>("application/json"));
    // The body is the posted JSON alone: the extra flag is seen by the interceptors but does not
    // end up in it.
    EXPECT_EQ(recorded[0].body, R"({"phone":"13800000000"})");
}

/*
 * Checks what the chat client sends and which user message each kind of failure becomes, over real
 * HTTP to a fake model server. A call blocks until it returns an answer or throws, so tests queue
 * the reply beforehand and look at the recorded requests or the caught exception afterwards. Many
 * tests walk a table of cases against one server. There each case has to use up exactly the reply
 * it queued, or the next case would be given the wrong one.
 */
#include <optional>
#include <thread>

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/ai/data/ai_chat_client.h"
#include "app/features/ai/domain/ai_chat_exception.h"
#include "tests/support/fake_model/fake_model_server.h"
#include "tests/support/net/loopback_sockets.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using test::FakeModelReply;

// The second value limits the wait for a reply, so a hanging server costs a test about one second.
constexpr AiChatTimeouts quick{std::chrono::seconds(5), std::chrono::seconds(1)};

class AiChatClientTest : public ::testing::Test
{
protected:
    // The model name and key are padded with blanks on purpose. The requests are expected to carry
    // "fake-model" and "sk-test-123", so the client has to trim both.
    AiModelConfig config(const QString& base) const
    {
        return {u"custom"_s, base, u" fake-model "_s, u" sk-test-123 "_s};
    }
    AiModelConfig config() const { return config(QString::fromStdString(m_fake.baseUrl())); }

    test::FakeModelServer m_fake;
};

TEST_F(AiChatClientTest, ChatPostsExactlyModelAndMessagesWithTheBearerKey)
{
    // The blanks around the answer must survive: the client trims its configuration but not what
    // the model says.
    m_fake.enqueue(FakeModelReply::chat("  回答  "));
    const ordered_json messages = ordered_json::parse(
        R"([{"role":"system","content":"s"},{"role":"user","content":"u"}])");
    EXPECT_EQ(AiChatClient(config()).chatCompletion(messages), u"  回答  "_s);

    const auto requests = m_fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test-123");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The whole body is compared, so an additional field sent along with model and messages would
    // fail the test.
    EXPECT_EQ(requests[0].json, ordered_json({{"model", "fake-model"}, {"messages", messages}}));
}

TEST_F(AiChatClientTest, ModelListingCountsTheDataListWithOrWithoutTrailingSlash)
{
    struct Case
    {
        const char* name;
        std::string body;
        int expected;
    };
    // The result is the length of the data list. Data of another type or no data at all counts as
    // 0 and is not a failure.
    const Case cases[] = {
        {"three", FakeModelReply::models(3).body, 3},
        {"data is text", R"({"data":"x"})", 0},
        {"no data", R"({"object":"list"})", 0},
    };
    const QString base = QString::fromStdString(m_fake.baseUrl());
    for (const Case& c : cases) {
        // Both spellings of the address must lead to /v1/models, without a doubled slash in the
        // second.
        for (const QString& b : {base, base + u"/"_s}) {
            SCOPED_TRACE(std::string(c.name) + " " + b.toStdString());
            m_fake.clearRequests();
            // Despite its name, error() serves here to send a given body with status 200.
            m_fake.enqueue(FakeModelReply::error(200, c.body));
            EXPECT_EQ(AiChatClient(config(b)).listModels(), c.expected);
            ASSERT_EQ(m_fake.requests().size(), 1u);
            EXPECT_EQ(m_fake.requests()[0].method, "GET");
            EXPECT_EQ(m_fake.requests()[0].path, "/v1/models");
            EXPECT_EQ(m_fake.requests()[0].header("Authorization"), "Bearer sk-test-123");
        }
    }
}

TEST_F(AiChatClientTest, EveryFailureBecomesItsUserMessage)
{
    const std::string vendorWithType = R"({"error":{"message":"x","type":"y"}})";
    struct Case
    {
        const char* name;
        FakeModelReply reply;
        // The HTTP status when the status itself is the failure. It is 0 when a reply with status
        // 200 was unusable, timed out or broke off.
        int status;
        const char* message;
        bool settings; // what to mend is the model settings, not a retry
    };
    // The vendor's own message is quoted for 400, 500 and 503 but not for 401, where a fixed text
    // about the key is used. The 503 case shows that the body is read as JSON even when it is
    // labelled plain text. Status 201 fails too, since only 200 is taken as an answer.
    const Case cases[] = {
        {"201", FakeModelReply::error(201, R"({"choices":[]})"), 201, "模型服务返回错误（201）", false},
        {"400 with type, text only", FakeModelReply::error(400, vendorWithType), 400, "请求被拒绝：x", true},
        {"400 plain text", FakeModelReply::error(400, "bad request", "text/plain"), 400, "请求参数错误（400）", true},
        {"400 vendor message", FakeModelReply::error(400, R"({"error":{"message":"bad"}})"), 400, "请求被拒绝：bad",
         true},
        {"401", FakeModelReply::error(401, R"({"error":{"message":"no"}})"), 401,
         "API Key 无效或无权限，请检查后重试（401）", true},
        {"403", FakeModelReply::error(403, ""), 403, "API Key 无效或无权限，请检查后重试（403）", true},
        {"404", FakeModelReply::error(404, "{}"), 404, "接口地址或模型名不存在，请检查 baseURL / 模型名（404）", true},
        {"429", FakeModelReply::error(429, "{}"), 429, "调用频率或额度超限（429），请稍后重试或检查账户余额", false},
        {"500 vendor message", FakeModelReply::error(500, R"({"error":{"message":"boom"}})"), 500,
         "模型服务返回错误（500）：boom", false},
        {"503 text body with json", FakeModelReply::error(503, R"({"error":{"message":"later"}})", "text/plain"), 503,
         "模型服务返回错误（503）：later", false},
        {"empty choices", FakeModelReply::error(200, R"({"choices":[]})"), 0, "模型未返回有效内容，请重试或更换模型",
         false},
        {"blank content", FakeModelReply::chat(" \n "), 0, "模型未返回有效内容，请重试或更换模型", false},
        {"not json", FakeModelReply::error(200, "<html>", "text/html"), 0, "调用模型失败：回复不是有效的 JSON", true},
        {"list body", FakeModelReply::error(200, "[1]"), 0, "调用模型失败：回复不是 JSON 对象", true},
        {"hang", FakeModelReply::hanging(), 0, "模型服务连接超时，请检查网络或 baseURL", false},
        // The status line came: the service was reached and its reply cut.
        {"close", FakeModelReply::closing(), 0, "模型服务的回复中途断开，请重试", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake.enqueue(c.reply);
        try {
            (void)AiChatClient(config(), quick).chatCompletion(ordered_json::array());
            // Reached only if the call did not throw. It records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "no failure";
        } catch (const AiChatException& e) {
            EXPECT_EQ(e.statusCode(), c.status);
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            // what() has to carry the same text in UTF-8, for code that knows only the standard
            // exception.
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.pointsToSettings(), c.settings);
        }
    }
    // Each queued reply was used, so no case failed before it reached the server.
    EXPECT_EQ(m_fake.queued(), 0u);
}

// Every error object of this API style holds "type", so only a request that
// carries an image can be told the model does not take its input.
TEST_F(AiChatClientTest, A400BlamesTheInputOnlyWhenTheRequestCarriesAnImage)
{
    const ordered_json textOnly = ordered_json::array(
        {{{"role", "system"}, {"content", "s"}}, {{"role", "user"}, {"content", "资料"}}});
    ordered_json withImage = textOnly;
    // Replaces the plain text content with a list of parts, which is the form a message needs to
    // carry an image.
    withImage[1]["content"] = ordered_json::array(
        {AiChatClient::textPart(u"请提取"_s), AiChatClient::imagePart(QByteArray("png"), u"image/png"_s)});
    // Sent both with and without an image, so any difference in the outcome can only come from the
    // request.
    const std::string tooLarge =
        R"({"error":{"message":"max_tokens is too large","type":"invalid_request_error","param":null}})";
    struct Case
    {
        const char* name;
        const ordered_json* messages;
        std::string body;
        const char* message;
    };
    // Both conditions are needed for the advice to change the model: an image in the request and a
    // telling word in the error. The last case has the image but not the word, and simply quotes
    // the vendor.
    const Case cases[] = {
        {"text only", &textOnly, tooLarge, "请求被拒绝：max_tokens is too large"},
        {"text only, no vendor message", &textOnly, R"({"error":{"type":"invalid_request_error"}})",
         "请求参数错误（400）"},
        {"with an image", &withImage, tooLarge,
         "当前模型不支持该输入类型，请更换支持图片/文件的模型（如 GPT-4o、Qwen-VL、GLM-4V）"},
        {"with an image, none of the words", &withImage, R"({"error":{"message":"bad"}})", "请求被拒绝：bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake.enqueue(FakeModelReply::error(400, c.body));
        try {
            (void)AiChatClient(config(), quick).chatCompletion(*c.messages);
            ADD_FAILURE() << "no failure";
        } catch (const AiChatException& e) {
            EXPECT_EQ(e.statusCode(), 400);
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
}

// A cancelled call never starts, so where plain http is allowed the call
// ends as cancelled, and where it is not, as refused; nothing leaves loopback.
TEST_F(AiChatClientTest, PlainHttpGoesToPrivateNetworksOnly)
{
    platform::http::CancelToken cancelled;
    cancelled.cancel(u"test"_s);
    struct Case
    {
        const char* base;
        const char* message;
    };
    // The first three are private network addresses, two IPv4 and one IPv6, and get as far as the
    // cancelled call. A public address and a host name are refused for lacking HTTPS.
    const Case cases[] = {
        {"http://192.168.1.20:11434/v1", "网络请求失败：请求已取消"},
        {"http://10.1.2.3/v1", "网络请求失败：请求已取消"},
        {"http://[fd00::5]/v1", "网络请求失败：请求已取消"},
        {"http://203.0.113.5/v1", "网络请求失败：仅允许通过 HTTPS 连接服务"},
        {"http://models.example.com/v1", "网络请求失败：仅允许通过 HTTPS 连接服务"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        try {
            (void)AiChatClient(config(QString::fromUtf8(c.base)), quick, cancelled).listModels();
            ADD_FAILURE() << "no failure";
        } catch (const AiChatException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        // The warning about unencrypted sending must agree with what the client permits. A message
        // about cancelling means plain http was accepted, and exactly then the function has to say
        // true.
        EXPECT_EQ(AiChatClient::sendsUnencrypted(QString::fromUtf8(c.base)),
                  QString::fromUtf8(c.message).contains(u"取消"_s));
    }
    // The same host over https is not reported as unencrypted, so the scheme matters and not only
    // the address.
    EXPECT_FALSE(
        AiChatClient::sendsUnencrypted(QString::fromStdString(m_fake.baseUrl()).replace(u"http:"_s, u"https:"_s)));
}

TEST_F(AiChatClientTest, CancellingEndsAWaitingCallAtOnce)
{
    m_fake.enqueue(FakeModelReply::hanging());
    platform::http::CancelToken cancel;
    // With five minutes allowed for the reply, a prompt end can only come from the token.
    const AiChatClient client(config(), {std::chrono::seconds(5), std::chrono::minutes(5)}, cancel);
    // Written by the calling thread and read only after join(), so it needs no lock.
    std::optional<QString> message;
    // chatCompletion blocks its caller, so it runs on a thread of its own while the test waits and
    // cancels.
    std::thread call([&] {
        try {
            (void)client.chatCompletion(ordered_json::array());
        } catch (const AiChatException& e) {
            message = e.message();
        }
    });
    // Cancelling before the request has arrived would test a call that never started instead of
    // one that is waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_fake.requests().size() == 1; }, 30000));
    cancel.cancel(u"取消"_s);
    call.join(); // well before the receive time-out
    EXPECT_EQ(message, u"网络请求失败：请求已取消"_s);
}

TEST_F(AiChatClientTest, ModelListingFailuresSayTheConnectionFailed)
{
    const QString refused = u"http://127.0.0.1:%1/v1"_s.arg(test::closedLoopbackPort());
    struct Case
    {
        const char* name;
        // Left empty when the case should go to the fake server; the loop then fills in that
        // address.
        QString base;
        std::optional<FakeModelReply> reply;
        const char* message;
    };
    // The unreadable body gives "连接失败" here, where a chat call says "调用模型失败" for the same cause.
    // The 401 text is the same for both kinds of call.
    const Case cases[] = {
        {"refused", refused, std::nullopt, "无法连接到模型服务，请检查网络或 baseURL 是否正确"},
        {"text body", {}, FakeModelReply::error(200, "ok", "text/plain"), "连接失败：回复不是有效的 JSON"},
        {"401", {}, FakeModelReply::error(401, "{}"), "API Key 无效或无权限，请检查后重试（401）"},
        {"plain http elsewhere", u"http://example.invalid/v1"_s, std::nullopt,
         "网络请求失败：仅允许通过 HTTPS 连接服务"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Queued only for cases that reach the fake server. A reply queued for the others would
        // stay behind and be given to a later case.
        if (c.reply)
            m_fake.enqueue(*c.reply);
        try {
            (void)AiChatClient(config(c.base.isEmpty() ? QString::fromStdString(m_fake.baseUrl()) : c.base), quick)
                .listModels();
            ADD_FAILURE() << "no failure";
        } catch (const AiChatException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
}

} // namespace
} // namespace bw

namespace bw {
namespace {

// What a model service (or whatever answers at the typed address) may send:
// each case ends in its own message, and the next call gets its answer.
TEST_F(AiChatClientTest, HostileRepliesEndInAClearFailure)
{
    using Mode = FakeModelReply::Mode;
    // 100000 opening brackets and as many closing ones. The text is balanced and well formed, so
    // only its depth can get it refused.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // A complete, valid answer for the case that is cut midway, so the cut is the only thing wrong
    // with it.
    const std::string answer = ordered_json{{"choices", {{{"message", {{"content", "好"}}}}}}}.dump();
    struct Case
    {
        const char* name;
        FakeModelReply reply;
        // Set per case, because the reply that never finishes needs a third limit, on the whole
        // reply. It is 300 milliseconds, far below the five seconds allowed for receiving, so it
        // is the limit that ends the call.
        AiChatTimeouts timeouts;
        const char* message;
    };
    const Case cases[] = {
        {"nesting past the depth guard", FakeModelReply::error(200, deep), quick, "调用模型失败：回复不是有效的 JSON"},
        {"deep inside the answer", FakeModelReply::error(200, R"({"choices":[{"message":)" + deep + "}]}"), quick,
         "调用模型失败：回复不是有效的 JSON"},
        {"wrong types", FakeModelReply::error(200, R"({"choices":[{"message":{"content":["a"]}}]})"), quick,
         "模型未返回有效内容，请重试或更换模型"},
        {"a reply cut midway", FakeModelReply::of(Mode::cut, answer), quick, "模型服务的回复中途断开，请重试"},
        {"a reply that never ends", FakeModelReply::of(Mode::endless), quick, "模型回复超过 8 MB，已停止接收"},
        {"a reply that never finishes",
         FakeModelReply::of(Mode::trickle),
         {std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::milliseconds(300)},
         "模型在 1 分钟内未完成回复，已停止等待，请重试或减少输入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake.enqueue(c.reply);
        try {
            (void)AiChatClient(config(), c.timeouts).chatCompletion(ordered_json::array());
            ADD_FAILURE() << "no failure";
        } catch (const AiChatException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        // A normal call after each bad reply shows that neither the server's queue nor the client
        // code was left in a state that spoils the next answer.
        m_fake.enqueue(FakeModelReply::chat("好"));
        EXPECT_EQ(AiChatClient(config(), quick).chatCompletion(ordered_json::array()), u"好"_s);
    }
}

} // namespace
} // namespace bw

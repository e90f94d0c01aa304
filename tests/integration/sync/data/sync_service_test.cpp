/*
 * Drives the sync client over HTTP against a fake service and checks what comes back: results and
 * conflicts, full and incremental downloads, deletions, retries, refusals and cancellation. The
 * fixture signs one account in; the tests then script the service through faults or its state,
 * call the client and compare both the reply and the requests the service recorded. Faults,
 * recorded requests and waits add up in the fixture, so the retry table clears them before each
 * row.
 */
#include "app/features/sync/data/sync_service.h"

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/http/http_client.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_sync_store.h"
#include "tests/support/gate.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using bw::NetworkException;
using bw::SyncItem;
using bw::SyncRequest;
using bw::SyncResponse;
using bw::SyncService;
using bw::platform::Json;
namespace http = bw::platform::http;
using bw::test::FakeFault;

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

class SyncServiceTest : public ::testing::Test
{
protected:
    SyncServiceTest()
    {
        // Both strings are copied out of the state callback, because the bearer header below and
        // the user id passed to the calls must belong to the same account.
        fake.withState([&](bw::test::FakeServiceState& s) {
            userId = s.userForPhone("13800000000").id;
            access = s.openSession(userId).accessToken;
        });
        http::ClientOptions options;
        options.baseUrl = qs(fake.baseUrl());
        options.timeouts = {5s, 5s, 5s};
        options.headers.set(u"Authorization"_s, u"Bearer "_s + qs(access));
        client = std::make_unique<http::HttpClient>(options);
        // Both callbacks read the fixture when they are called, so a test can flip `connected`
        // after construction. The wait callback only notes the delay and returns, so the back-off
        // costs no real time.
        service = std::make_unique<SyncService>(
            *client, [this] { return connected; }, [this](std::chrono::milliseconds d) { waits.push_back(d); });
    }

    // An edit of one folder, with its fields as JSON text in the last member. The tests vary
    // `updateTime`, which decides the winner between two edits of the same id.
    static SyncItem folderItem(const QString& id, const QString& name, qint64 updateTime)
    {
        Json data{{"id", id.toStdString()}, {"folderName", name.toStdString()}, {"level", 1}};
        return SyncItem{std::nullopt, u"FOLDER"_s, id, 1, updateTime, u"UPDATE"_s, QString::fromStdString(data.dump())};
    }

    // Runs the call and hands back a copy of its NetworkException, so that several properties can
    // be checked. Without a throw the test is marked failed and an empty, non-retryable exception
    // lets the caller's checks go on; exceptions of other types pass through.
    NetworkException failureOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const NetworkException& e) {
            return e;
        }
        ADD_FAILURE() << "no NetworkException";
        return NetworkException(QString(), false);
    }

    // Fields are destroyed in reverse order: the service goes before the client it refers to, and
    // both go before the fake they talk to.
    bw::test::FakeService fake;
    std::string userId;
    std::string access;
    std::unique_ptr<http::HttpClient> client;
    std::unique_ptr<SyncService> service;
    bool connected = true;
    std::vector<std::chrono::milliseconds> waits;
};

TEST_F(SyncServiceTest, UploadsDownloadsAndReportsConflictsThroughTheService)
{
    const QString user = qs(userId);
    const SyncResponse first = service->syncWithRetry(
        SyncRequest({folderItem(u"f1"_s, u"a"_s, 100)}, 0, std::nullopt, 1), user);
    EXPECT_TRUE(first.success);
    ASSERT_EQ(first.results.size(), 1);
    EXPECT_EQ(first.results[0].entityId, u"f1"_s);
    ASSERT_TRUE(first.syncToken);

    // Another device edits f1 later; this device's older edit loses.
    const SyncResponse other = service->syncWithRetry(
        SyncRequest({folderItem(u"f1"_s, u"b"_s, 200)}, 0, first.syncToken, 2), user);
    // This upload carries the same token as the one before it, so it comes from a device that has
    // not seen the edit at 200. Its own time, 150, is older, hence a conflict instead of an
    // overwrite.
    const SyncResponse late = service->syncWithRetry(
        SyncRequest({folderItem(u"f1"_s, u"c"_s, 150)}, 0, first.syncToken, 3), user);
    ASSERT_EQ(late.conflicts.size(), 1);
    EXPECT_FALSE(late.conflicts[0].useLocal);
    EXPECT_EQ(late.conflicts[0].remoteData->at("folderName"), "b");
    EXPECT_TRUE(late.items.isEmpty()); // uploaded entities are answered by results and conflicts

    const SyncResponse full = service->syncAll(user);
    ASSERT_EQ(full.items.size(), 1);
    EXPECT_EQ(full.items[0].parsedData()->at("folderName"), "b");
    // The losing upload left no trace: the full download has the winner's name and still the token
    // that the winning upload received.
    EXPECT_EQ(full.syncToken, other.syncToken);
}

// Replies nested past the depth guard are no JSON: each download fails with
// its format error (instead of taking the program down at every start), and
// the next good reply is read.
TEST_F(SyncServiceTest, DeeplyNestedRepliesFailAsMalformedAndTheNextCallWorks)
{
    const QString user = qs(userId);
    // The brackets balance, 100,000 each way, so depth is the only thing wrong with this text.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Here the envelope itself is ordinary and the nesting starts under `items`, so a check of the
    // outer levels alone would not notice it.
    const std::string deepInside = R"({"code":200,"data":{"items":)" + deep + "}}";
    struct Case
    {
        const char* name;
        const char* path;
        std::string body;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"full", "/api/sync/all", deep, [&] { (void)service->syncAll(user); }},
        {"full, deep inside", "/api/sync/all", deepInside, [&] { (void)service->syncAll(user); }},
        {"incremental", "/api/sync/incremental", deepInside,
         [&] { (void)service->syncWithRetry(SyncRequest({}, 0, std::nullopt, 1), user); }},
        {"deletions", "/api/sync/hard-deletes", deep, [&] { (void)service->getHardDeletes(user, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three is the number of attempts a retried call makes, so the fault lasts for the whole
        // call whether or not this failure is retried. What is left of it is cleared before the
        // good call.
        fake.addFault({.kind = FakeFault::Kind::body, .pathPattern = c.path, .times = 3, .body = c.body});
        EXPECT_EQ(failureOf(c.call).message(), u"响应格式错误"_s);
        fake.clearFaults();
        // No expectation is needed here: an exception from this call would fail the test.
        c.call();
    }
}

TEST_F(SyncServiceTest, AnInvalidatedTokenAsksForAFullSync)
{
    const QString user = qs(userId);
    const SyncResponse first = service->syncWithRetry(SyncRequest({}, 0, std::nullopt, 1), user);
    // The token in `first` was valid when it was issued; it is ended on the service's side only,
    // so the client learns of it from the next reply.
    fake.withState([&](bw::test::FakeServiceState& s) { s.part<bw::test::FakeSyncStore>().invalidateTokens(userId); });
    const SyncResponse again = service->syncWithRetry(
        SyncRequest({folderItem(u"f1"_s, u"a"_s, 1)}, 0, first.syncToken, 1), user);
    // The refusal arrives as an ordinary response with flags, not as an exception, so callers have
    // to look at `needFullSync`.
    EXPECT_FALSE(again.success);
    EXPECT_TRUE(again.needFullSync);
    EXPECT_EQ(again.message, u"令牌失效"_s);
}

TEST_F(SyncServiceTest, RetriesOnlyRetryableFailures)
{
    const QString user = qs(userId);
    // One scripted fault and its outcome: `requests` counts the POSTs that must arrive, first
    // attempt included, and `messageStart` is compared only where `ok` is false.
    struct Row
    {
        const char* name;
        FakeFault fault;
        int requests;
        bool ok;
        QString messageStart;
    };
    const std::vector<Row> rows = {
        {"two 500s then success", {.kind = FakeFault::Kind::status, .status = 500, .times = 2}, 3, true, {}},
        {"dropped reply retried", {.kind = FakeFault::Kind::drop, .times = 1}, 2, true, {}},
        {"404 once", {.kind = FakeFault::Kind::status, .status = 404, .times = 1}, 1, false, u"网络请求失败: "_s},
        {"500 three times",
         {.kind = FakeFault::Kind::status, .status = 500, .times = 3},
         3,
         false,
         u"网络请求失败: "_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.clearFaults();
        fake.clearRequests();
        waits.clear();
        // The rows are const and leave the path out, so it is filled in on a copy.
        FakeFault fault = row.fault;
        fault.pathPattern = "/api/sync/incremental";
        fake.addFault(fault);
        const SyncRequest request({}, 0, std::nullopt, 1);
        if (row.ok) {
            EXPECT_TRUE(service->syncWithRetry(request, user).success);
        } else {
            const NetworkException e = failureOf([&] { (void)service->syncWithRetry(request, user); });
            EXPECT_TRUE(e.message().startsWith(row.messageStart)) << e.message().toStdString();
        }
        EXPECT_EQ(fake.requestCount("POST", "/api/sync/incremental"), row.requests);
        const std::vector<std::chrono::milliseconds> bothWaits = {2000ms, 4000ms};
        // Waits lie between attempts, so n requests leave n - 1 of them: three requests give 2000
        // and 4000 ms, two give 2000 ms, and a single one gives an empty list.
        EXPECT_EQ(waits,
                  std::vector<std::chrono::milliseconds>(bothWaits.begin(), bothWaits.begin() + (row.requests - 1)));
    }
    fake.clearFaults();
    // The lambda given to the service sees this at the next call, which must then fail with the
    // offline message and still count as retryable.
    connected = false;
    const NetworkException offline = failureOf([&] { (void)service->syncAll(user); });
    EXPECT_EQ(offline.message(), u"网络连接失败"_s);
    EXPECT_TRUE(offline.retryable());
}

TEST_F(SyncServiceTest, AUserIdOtherThanTheBearersIsRefusedAndNotRetried)
{
    // The bearer header belongs to the fixture's account while the call names another user.
    const NetworkException e = failureOf(
        [&] { (void)service->syncWithRetry(SyncRequest({}, 0, std::nullopt, 1), u"someone-else"_s); });
    EXPECT_FALSE(e.retryable());
    EXPECT_EQ(fake.requestCount("POST", "/api/sync/incremental"), 1);
}

// The account signs out while its upload is at the service: the call ends
// at once, no retry follows, and no later call of it starts.
TEST_F(SyncServiceTest, ACancelledSignInStopsTheCallUnderWayAndEveryLaterOne)
{
    http::CancelToken signIn;
    // A second service on the same client, with an empty connectivity callback and the token that
    // the hook cancels.
    SyncService bound(
        *client, {}, [this](std::chrono::milliseconds d) { waits.push_back(d); }, signIn);
    bw::test::Gate reply; // the service answers only after the caller has given up
    // The hook runs once the request has arrived: it cancels first and then holds the reply back,
    // so the call can only end through the cancellation or its time-out, and the message tells
    // which.
    fake.addFault({.kind = FakeFault::Kind::hook, .pathPattern = "/api/sync/incremental", .action = [&] {
                       signIn.cancel(u"signed out"_s);
                       reply.pass();
                   }});
    std::optional<NetworkException> failure;
    std::thread caller([&] {
        failure = failureOf([&] { (void)bound.syncWithRetry(SyncRequest({}, 0, std::nullopt, 1), qs(userId)); });
        // Opened only after the call has ended, which lets the held hook finish.
        reply.open();
    });
    // The join comes before `failure` is read, since the other thread writes it.
    caller.join();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"已退出登录，同步已取消"_s);
    EXPECT_EQ(fake.requestCount("POST", "/api/sync/incremental"), 1);

    EXPECT_EQ(failureOf([&] { (void)bound.syncAll(qs(userId)); }).message(), u"已退出登录，同步已取消"_s);
    EXPECT_EQ(failureOf([&] { (void)bound.getHardDeletes(qs(userId), 0); }).message(), u"已退出登录，同步已取消"_s);
    // Counts requests to all paths: still the first one alone, so the two later calls were stopped
    // before anything was sent.
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(SyncServiceTest, TheFeedListsDeletionsAfterTheGivenTime)
{
    const QString user = qs(userId);
    EXPECT_EQ(service->getHardDeletes(user, 0), Json::array());
    fake.withState([&](bw::test::FakeServiceState& s) {
        auto& store = s.part<bw::test::FakeSyncStore>();
        store.purge(userId, "FOLDER", "FOLDER", "n1", 1000);
        store.purge(userId, "NOTE_CARD", "CARD", "c1", 1000); // same ms: published one ms later
    });
    const Json all = service->getHardDeletes(user, 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["hardDeleteTime"], 1001);
    // The bound is exclusive: asking after 1000 leaves out n1, deleted at 1000, and returns c1,
    // published at 1001. The shifted time is what keeps c1 from being skipped by a reader that
    // stopped at 1000.
    const Json later = service->getHardDeletes(user, 1000);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0]["entityType"], "NOTE_CARD");
}

} // namespace

/*
 * Tests how the version answer is parsed, when the update dialog shows, and how the notifier
 * checks, throttles and remembers an ignored version. The first three tests are pure tables; the
 * others run a notifier against a fake service and a local database. Time comes from a counter the
 * tests move by hand, and the notifier is created on first use so that a test can store data
 * beforehand. Requests are counted at the service, which shows whether a check really went out.
 */
#include "app/features/app_update/application/app_version_notifier.h"

#include <thread>

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/storage/storage_service.h"
#include "app/features/app_update/data/app_version_api.h"
#include "platform/http/http_client.h"
#include "platform/state/worker_pool.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_version_routes.h"
#include "tests/support/gate.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

using namespace bw;
using Json = nlohmann::ordered_json;

namespace {

TEST(AppVersionInfo, ReadsKnownFieldsAndRefusesMistypedOnes)
{
    struct Case
    {
        const char* json;
        bool readable;
        bool hasUpdate;
        bool force;
        const char* latest;
        bool hasContent;
    };
    // A known field of the wrong type makes the whole answer unreadable: a build number of "7" as
    // text gives no info, although hasUpdate is fine. Null and absent optional fields both read as
    // no value, and an absent latestVersion reads as an empty string. In unreadable rows the last
    // four columns are not compared.
    const Case cases[] = {
        {R"({"hasUpdate":true,"latestVersion":"1.2.0"})", true, true, false, "1.2.0", false},
        {R"({"hasUpdate":true,"forceUpdate":true,"latestVersion":"2.0.0","updateContent":"修复","latestBuildNumber":7})",
         true, true, true, "2.0.0", true},
        {R"({"hasUpdate":false,"updateContent":null,"storeUrl":null})", true, false, false, "", false},
        {R"({"hasUpdate":"true"})", false, false, false, "", false},
        {R"({"hasUpdate":true,"latestBuildNumber":"7"})", false, false, false, "", false},
        {R"({"hasUpdate":true,"minSupportedVersion":1})", false, false, false, "", false},
        {R"([1,2])", false, false, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto info = AppVersionInfo::fromJson(Json::parse(c.json));
        ASSERT_EQ(info.has_value(), c.readable);
        if (!info)
            continue;
        EXPECT_EQ(info->hasUpdate, c.hasUpdate);
        EXPECT_EQ(info->forceUpdate, c.force);
        EXPECT_EQ(info->latestVersion, QString::fromUtf8(c.latest));
        EXPECT_EQ(info->updateContent.has_value(), c.hasContent);
        EXPECT_FALSE(info->downloadUrl.has_value());
    }
}

TEST(AppVersion, SplitsTheProductVersionAtPlus)
{
    struct Case
    {
        const char* product;
        const char* version;
        int build;
    };
    // The build number is what follows the plus, read as a whole: "+12" gives 12. No plus, or text
    // that is no number such as "+x", gives 0 and keeps the version part.
    const Case cases[] = {
        {"1.0.0+1", "1.0.0", 1}, {"1.0.0", "1.0.0", 0}, {"2.1.3+x", "2.1.3", 0}, {"1.0.0+12", "1.0.0", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        const AppVersion v = AppVersion::parse(QString::fromUtf8(c.product));
        EXPECT_EQ(v.version, QString::fromUtf8(c.version));
        EXPECT_EQ(v.buildNumber, c.build);
    }
    // This tracks the product's own version and has to change with it.
    EXPECT_EQ(AppVersion::current(), (AppVersion{QStringLiteral("1.0.0"), 1}));
}

TEST(AppVersionState, ShouldShowUpdateDialog)
{
    auto info = [](bool has, bool force, const char* latest) {
        AppVersionInfo i;
        i.hasUpdate = has;
        i.forceUpdate = force;
        i.latestVersion = QString::fromUtf8(latest);
        return i;
    };
    struct Case
    {
        const char* name;
        std::optional<AppVersionInfo> info;
        std::optional<QString> ignored;
        bool show;
    };
    // No update means no dialog, even when forced. Otherwise force wins over an ignored version,
    // and without force the dialog shows unless the ignored version equals the latest: 1.3.0 shows
    // when 1.2.0 was ignored. In the last row Qt treats a null QString as equal to an empty one,
    // so the two match and nothing shows.
    const Case cases[] = {
        {"no answer", std::nullopt, std::nullopt, false},
        {"no update", info(false, true, "1.2.0"), std::nullopt, false},
        {"update, nothing ignored", info(true, false, "1.2.0"), std::nullopt, true},
        {"ignored this version", info(true, false, "1.2.0"), QStringLiteral("1.2.0"), false},
        {"ignored but forced", info(true, true, "1.2.0"), QStringLiteral("1.2.0"), true},
        {"newer than ignored", info(true, false, "1.3.0"), QStringLiteral("1.2.0"), true},
        {"cleared to empty, empty latest", info(true, false, ""), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppVersionState s;
        s.versionInfo = c.info;
        s.ignoredVersion = c.ignored;
        EXPECT_EQ(s.shouldShowUpdateDialog(), c.show);
    }
}

// Gives each test a notifier over a real HTTP client, real storage and a clock it controls.
class AppVersionNotifierTest : public test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        LocalDatabaseTest::SetUp();
        platform::http::ClientOptions options;
        options.baseUrl = QString::fromStdString(m_service.baseUrl());
        m_client = std::make_shared<platform::http::HttpClient>(options);
        m_storage = std::make_shared<StorageService>();
    }
    void TearDown() override
    {
        // The notifier goes first, so that it starts no more work; then the pool runs empty, and
        // only then does the base fixture take down the database.
        m_notifier.reset();
        platform::workerPool().waitForDone();
        LocalDatabaseTest::TearDown();
    }
    // Creates the notifier on the first call, because it reads the stored ignored version at
    // creation. A test that needs such a value must store it before calling this or check().
    AppVersionNotifier& notifier()
    {
        if (!m_notifier) {
            m_notifier = std::make_unique<AppVersionNotifier>(
                std::make_shared<AppVersionApi>(m_client), m_storage,
                [] {
                    return AppVersion{QStringLiteral("1.0.0"), 1};
                },
                [this] { return m_nowMs; });
            // The running version arrives later than the constructor returns. Waiting for it here
            // means that checks send build number 1.
            EXPECT_TRUE(QTest::qWaitFor([this] { return m_notifier->state().currentBuildNumber == 1; }, 30000));
        }
        return *m_notifier;
    }
    void answer(Json json)
    {
        m_service.withState(
            [&](test::FakeServiceState& s) { s.part<test::FakeVersionState>().answer = std::move(json); });
    }
    void check(bool force = false, bool userInitiated = false)
    {
        // The callback also comes when the throttle drops the check, so a finished check() does
        // not imply a request; checks() tells the two apart.
        bool done = false;
        notifier().checkForUpdate(force, userInitiated, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    }
    int checks() const { return m_service.requestCount("GET", "/api/app-version/check"); }

    test::FakeService m_service;
    std::shared_ptr<platform::http::HttpClient> m_client;
    std::shared_ptr<StorageService> m_storage;
    std::unique_ptr<AppVersionNotifier> m_notifier;
    // Milliseconds. The notifier reads it through a lambda at each use, so a change takes effect
    // at once.
    std::int64_t m_nowMs = 1'000'000;
};

TEST_F(AppVersionNotifierTest, UnforcedChecksAreThrottledToThreeWholeSeconds)
{
    // The clock starts at 1000000. At 1002900 only 2 whole seconds have passed and nothing is
    // sent; at 1003000 it is 3 and a request goes out. The forced check at 1004000 always goes
    // out, and at 1005999 the time since 1003000 again counts as 2 whole seconds.
    check();
    EXPECT_EQ(checks(), 1);
    m_nowMs += 2900;
    check();
    EXPECT_EQ(checks(), 1);
    m_nowMs += 100; // 3.0 s after the first
    check();
    EXPECT_EQ(checks(), 2);
    m_nowMs += 1000;
    check(true); // forced: runs and does not move the throttle
    EXPECT_EQ(checks(), 3);
    m_nowMs += 1999; // 2.999 s after the last unforced one
    check();
    EXPECT_EQ(checks(), 3);
    m_service.withState([](test::FakeServiceState& s) {
        const Json q = s.part<test::FakeVersionState>().lastQuery;
        // Comparing the dumped text pins the value types as well as the names: the build number
        // travels as a string.
        EXPECT_EQ(q.dump(), R"({"buildNumber":"1","currentVersion":"1.0.0","platform":"windows"})");
    });
}

TEST_F(AppVersionNotifierTest, ACheckWhileOneRunsStartsNoSecondRequest)
{
    bool firstDone = false;
    bool secondDone = false;
    // Both calls are forced, so the throttle cannot be what stops the second one. No event loop
    // runs between them: isChecking is set before the first call returns, and the second calls its
    // callback before returning.
    notifier().checkForUpdate(true, false, [&] { firstDone = true; });
    EXPECT_TRUE(notifier().state().isChecking);
    notifier().checkForUpdate(true, false, [&] { secondDone = true; });
    EXPECT_TRUE(secondDone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone; }, 30000));
    EXPECT_EQ(checks(), 1);
}

TEST_F(AppVersionNotifierTest, UserInitiatedCheckClearsTheIgnoredVersionAndFailuresKeepTheAnswer)
{
    answer(Json{{"hasUpdate", true}, {"latestVersion", "1.2.0"}});
    // The checks here are forced because the clock stands still, and the throttle must not decide
    // whether a request is made.
    check(true);
    bool ignored = false;
    // Takes the latest version from the last answer, so a successful check has to come first.
    notifier().ignoreUpdate([&] { ignored = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ignored; }, 30000));
    EXPECT_EQ(m_storage->get(QStringLiteral("ignored_update_version")), "1.2.0");
    EXPECT_FALSE(notifier().state().shouldShowUpdateDialog());

    check(true, false); // not user-initiated: stays ignored
    EXPECT_EQ(notifier().state().ignoredVersion, QStringLiteral("1.2.0"));
    check(true, true);
    // Cleared means an empty string in the state, not nullopt, while the storage returns null for
    // the key.
    EXPECT_EQ(notifier().state().ignoredVersion, QString());
    EXPECT_TRUE(m_storage->get(QStringLiteral("ignored_update_version")).is_null());
    EXPECT_TRUE(notifier().state().shouldShowUpdateDialog());
    EXPECT_FALSE(notifier().state().lastCheckFailed);

    m_service.addFault({.kind = test::FakeFault::Kind::fail, .times = -1});
    check(true);
    // A failed check keeps the previous answer and leaves error unset.
    ASSERT_TRUE(notifier().state().versionInfo.has_value());
    EXPECT_EQ(notifier().state().versionInfo->latestVersion, QStringLiteral("1.2.0"));
    EXPECT_FALSE(notifier().state().error.has_value());
    EXPECT_FALSE(notifier().state().isChecking);
    // ...but the failure shows, so a manual check cannot read it as "up to date".
    EXPECT_TRUE(notifier().state().lastCheckFailed);
}

TEST_F(AppVersionNotifierTest, AUserCheckBeforeTheStoredIgnoredVersionArrivesStillClearsIt)
{
    // Stored before the first notifier() call, so that the start-up read has something to find.
    m_storage->put(QStringLiteral("ignored_update_version"), "1.2.0");
    answer(Json{{"hasUpdate", true}, {"latestVersion", "1.2.0"}});
    // Holding the database keeps the start-up read of the ignored version waiting.
    test::Gate gate;
    std::thread holder([&gate] { DatabaseService::transaction([&gate](platform::Transaction&) { gate.pass(); }); });
    // The transaction must be open before the notifier exists, or its read could slip through
    // ahead of it.
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.entered.load(); }, 30000));
    bool done = false;
    // This first notifier() call creates the notifier and waits for its build number, which
    // therefore has to arrive without the database.
    notifier().checkForUpdate(true, true, [&done] { done = true; });
    // Only recorded for now. An assertion could return here, and destroying a thread that is still
    // joinable ends the process, so the gate opens and the thread is joined first.
    const bool answered = QTest::qWaitFor([this] { return !notifier().state().isChecking; }, 30000);
    gate.open();
    holder.join();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 30000));
    // Let the late read come back before looking.
    platform::workerPool().waitForDone();
    QCoreApplication::sendPostedEvents();

    // The late read brings 1.2.0, which must not overwrite what the user's check has cleared.
    EXPECT_EQ(notifier().state().ignoredVersion, QString());
    EXPECT_TRUE(notifier().state().shouldShowUpdateDialog());
    EXPECT_TRUE(m_storage->get(QStringLiteral("ignored_update_version")).is_null());
}

TEST_F(AppVersionNotifierTest, IgnoredVersionIsRestoredAtCreationEvenWhenItLooksLikeANumber)
{
    // Read as numbers, "2" would lose its type and "1.10" would become 1.1, so the stored text
    // must come back unchanged. The notifier is dropped in each round because the value is loaded
    // at creation; the first poll below makes the new one.
    for (const char* stored : {"2", "1.10", "1.2.0"}) {
        SCOPED_TRACE(stored);
        m_notifier.reset();
        m_storage->put(QStringLiteral("ignored_update_version"), stored);
        const QString expected = QString::fromUtf8(stored);
        EXPECT_TRUE(QTest::qWaitFor([&] { return notifier().state().ignoredVersion == expected; }, 30000));
    }
}

} // namespace

/*
 * Runs the application's auth start twice over one database, credential store and fake service, to
 * show that a failed first start leaves a state the next can recover from. A test blocks an insert
 * with an SQL trigger, starts once, checks tables, settings and log, then drops the trigger and
 * starts again. Only the provider scope is new at each start, so whatever the second start knows
 * comes from storage.
 */
#include <QFile>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/storage/storage_service.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/utils/logging/app_logger.h"
#include "platform/state/worker_pool.h"
#include "tests/support/network/service_client_fixture.h"

using namespace Qt::StringLiterals;

namespace bw::test {
namespace {

// A first start on a database that refuses one of its writes (as a full disk
// would), then the next start with the writes allowed again.
class FirstStart : public ServiceClientTest
{
protected:
    void SetUp() override
    {
        ServiceClientTest::SetUp();
        AppLogger::resetForTesting();
        AppLogger::init();
    }
    void TearDown() override
    {
        // Waits for running jobs first, so none is still using the logger or the fixture while
        // they are taken down.
        platform::workerPool().waitForDone();
        AppLogger::resetForTesting();
        ServiceClientTest::TearDown();
    }

    // A start of the application: a fresh scope over the same service and store.
    AuthState startOnce()
    {
        platform::ProviderScope scope;
        scope.overrideWithValue(baseUrlProvider, std::make_shared<QString>(base()));
        scope.overrideWithValue(credentialStoreProvider, std::static_pointer_cast<platform::CredentialStore>(m_store));
        AuthNotifier& auth = scope.read(authProvider);
        // Waiting runs the event loop, which lets the start make progress. EXPECT is used because
        // gtest's ASSERT macros need a function returning void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return auth.state().status != AuthStatus::initial; }, 30000));
        // Lets jobs finish and delivers their queued results while the scope still exists; it is
        // destroyed on return.
        platform::workerPool().waitForDone();
        QCoreApplication::processEvents();
        return auth.state();
    }

    // The default condition 1 refuses each insert into the table; NEW.key = 'user_id' refuses just
    // that settings row. The trigger name is fixed, so call allowAgain before refusing something
    // else.
    static void refuse(const QString& table, const QString& when = u"1"_s)
    {
        DatabaseService::database().execute(u"CREATE TRIGGER refuse_write BEFORE INSERT ON "_s + table + u" WHEN "_s
                                            + when + u" BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"_s);
    }
    static void allowAgain() { DatabaseService::database().execute(u"DROP TRIGGER refuse_write"_s); }

    // Counts returned rows, so pass a plain SELECT; a SELECT COUNT(*) would give 1 whatever the
    // total.
    static int count(const QString& sql) { return int(DatabaseService::rawQuery(sql).size()); }
    static std::optional<QString> setting(const char* key)
    {
        return StorageService().getText(QString::fromLatin1(key));
    }
    static QString log()
    {
        QFile file(AppLogger::currentLogFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(FirstStart, AGuestThatCannotBeStoredLeavesNoPartOfItAndIsMadeAtTheNextStart)
{
    // Blocks a single settings row, yet the users row and guest_user_id must be missing too: the
    // guest is stored whole or not at all.
    refuse(u"settings"_s, u"NEW.key = 'user_id'"_s);
    EXPECT_EQ(startOnce().status, AuthStatus::unauthenticated);
    EXPECT_EQ(count(u"SELECT id FROM users"_s), 0);
    EXPECT_FALSE(setting("guest_user_id"));
    EXPECT_TRUE(log().contains(u"创建游客失败"_s)) << log().toStdString();

    allowAgain();
    const AuthState next = startOnce();
    ASSERT_EQ(next.status, AuthStatus::guest);
    EXPECT_EQ(setting("guest_user_id"), next.user->id);
    EXPECT_GT(count(u"SELECT id FROM folders WHERE user_id = '"_s + next.user->id + u"'"_s), 0);
}

TEST_F(FirstStart, SampleDataThatCannotBeStoredIsLoggedAndGivenWhenTheNextStartResumesTheGuest)
{
    refuse(u"note_cards"_s);
    EXPECT_EQ(startOnce().status, AuthStatus::unauthenticated);
    const std::optional<QString> guest = setting("guest_user_id");
    ASSERT_TRUE(guest);
    // The guest is whole, the sample data is not there at all.
    EXPECT_EQ(setting("user_id"), guest);
    EXPECT_EQ(count(u"SELECT id FROM users"_s), 1);
    // Only note_cards refuses inserts, so an empty folders table shows that the sample data is
    // stored as one unit, separately from the guest.
    EXPECT_EQ(count(u"SELECT id FROM folders"_s), 0);
    EXPECT_TRUE(log().contains(u"创建游客失败"_s)) << log().toStdString();

    allowAgain();
    const AuthState next = startOnce();
    ASSERT_EQ(next.status, AuthStatus::guest);
    EXPECT_EQ(next.user->id, *guest);
    EXPECT_GT(count(u"SELECT id FROM note_cards WHERE user_id = '"_s + *guest + u"'"_s), 0);
}

// A new guest gets its default data once, and a resumed one refreshes it
// once: one fetch of the template per start.
TEST_F(FirstStart, EachStartFetchesTheDefaultDataTemplateOnce)
{
    const AuthState first = startOnce();
    ASSERT_EQ(first.status, AuthStatus::guest);
    EXPECT_EQ(m_fake.requestCount("GET", "/api/default-data/template"), 1);

    const AuthState next = startOnce();
    ASSERT_EQ(next.status, AuthStatus::guest);
    EXPECT_EQ(next.user->id, first.user->id);
    // The fake's count runs on across both starts, so 2 means one more fetch.
    EXPECT_EQ(m_fake.requestCount("GET", "/api/default-data/template"), 2);
}

} // namespace
} // namespace bw::test

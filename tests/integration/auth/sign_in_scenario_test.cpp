#include <optional>

#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/journal/change_collector.h"
#include "app/core/storage/storage_service.h"
#include "app/features/auth/application/auth_providers.h"
#include "platform/state/worker_pool.h"
#include "tests/support/network/service_client_fixture.h"
#include "tests/support/network/sign_in_by_code.h"
#include "tests/support/fake_service/fake_default_data.h"

using namespace Qt::StringLiterals;

namespace bw::test {
namespace {

const std::string phone = "13900000000";
const QStringList dataTables = {u"folders"_s, u"note_cards"_s, u"plans"_s, u"user_plan_task"_s};

// A guest's first start, a note of its own, sign-in by SMS code, sign-out and
// a second sign-in of the same account, all against the loopback service.
class SignInScenario : public ServiceClientTest
{
protected:
    void TearDown() override
    {
        platform::workerPool().waitForDone();
        ServiceClientTest::TearDown();
    }

    // Waits for the notifier and for the background work it started.
    void settle(const std::function<bool()>& until)
    {
        ASSERT_TRUE(QTest::qWaitFor(until, 30000));
        platform::workerPool().waitForDone();
        QCoreApplication::processEvents();
    }

    void signInByCode(AuthNotifier& auth)
    {
        test::signInByCode(auth, phone, m_codes);
        EXPECT_TRUE(auth.state().shouldTriggerSync);
    }

    // Every user id that owns a row of the four data tables.
    static QStringList ownerIds()
    {
        QStringList ids;
        for (const QString& table : dataTables) {
            for (const auto& row : DatabaseService::rawQuery(u"SELECT DISTINCT user_id FROM "_s + table)) {
                const QString id = QString::fromStdString(row.at("user_id").get<std::string>());
                if (!ids.contains(id))
                    ids << id;
            }
        }
        return ids;
    }

    static bool exists(const QString& table, const QString& id)
    {
        return !DatabaseService::rawQuery(u"SELECT 1 FROM "_s + table + u" WHERE id = ?"_s, {id.toStdString()}).empty();
    }

    static std::optional<QString> setting(const char* key)
    {
        return StorageService().getText(QString::fromLatin1(key));
    }

    SmsCodes m_codes{m_fake};
};

TEST_F(SignInScenario, GuestDataMovesToTheAccountAndComesBackAfterSigningOutAndIn)
{
    // First start with the template unavailable: a guest with the built-in set.
    m_fake.addFault({.kind = FakeFault::Kind::fail, .pathPattern = "/api/default-data/template", .times = -1});
    AuthNotifier& auth = m_scope.read(authProvider);
    settle([&] { return auth.state().status != AuthStatus::initial; });
    ASSERT_EQ(auth.state().status, AuthStatus::guest);
    const QString guest = auth.state().user->id;
    EXPECT_TRUE(exists(u"folders"_s, guest + u"_theme_001"_s));
    EXPECT_TRUE(exists(u"user_plan_task"_s, guest + u"_task_003"_s));
    EXPECT_EQ(setting("guest_user_id"), guest);
    EXPECT_EQ(setting("user_id"), guest);

    // A note of the guest's own inside a sample folder.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    DatabaseService::insert(
        u"folders"_s,
        Json{{"id", "mynote"},
             {"user_id", guest.toStdString()},
             {"folder_name", "我的笔记"},
             {"parent_id", (guest + u"_folder_001"_s).toStdString()},
             {"ancestors",
              Json::array({(guest + u"_theme_001"_s).toStdString(), (guest + u"_folder_001"_s).toStdString()})},
             {"level", 3},
             {"type", 1},
             {"create_time", now},
             {"update_time", now}});

    // Sign-in with the template back: the account owns every row, the note included.
    m_fake.clearFaults();
    signInByCode(auth);
    const QString account = auth.state().user->id;
    EXPECT_EQ(ownerIds(), QStringList{account});
    const auto note = DatabaseService::rawQuery(u"SELECT user_id, parent_id FROM folders WHERE id = 'mynote'"_s);
    ASSERT_EQ(note.size(), 1u);
    EXPECT_EQ(note[0]["user_id"], account.toStdString());
    EXPECT_TRUE(exists(u"folders"_s, QString::fromStdString(note[0]["parent_id"].get<std::string>())));
    EXPECT_TRUE(exists(u"folders"_s, account + u"_tpl_theme"_s));
    EXPECT_FALSE(setting("guest_user_id"));
    EXPECT_EQ(setting("user_id"), account);
    EXPECT_EQ(setting(("default_data_version_" + account.toStdString()).c_str()), u"1"_s);

    // Sign-out: a new guest with data of its own; the account's position is gone.
    StorageService().put(u"last_sync_token"_s, "tok-account");
    std::optional<bool> signedOut;
    auth.logout([&] { signedOut = true; });
    settle([&] { return signedOut.has_value(); });
    ASSERT_EQ(auth.state().status, AuthStatus::guest);
    const QString secondGuest = auth.state().user->id;
    EXPECT_NE(secondGuest, guest);
    EXPECT_TRUE(stored(accessTokenKey).isEmpty());
    EXPECT_FALSE(setting("last_sync_token"));
    EXPECT_EQ(setting("user_id"), secondGuest);
    EXPECT_TRUE(exists(u"folders"_s, secondGuest + u"_tpl_theme"_s));

    // The same account again on this machine: its rows win over the guest's copies.
    signInByCode(auth);
    EXPECT_EQ(auth.state().user->id, account);
    EXPECT_EQ(ownerIds(), QStringList{account});
    EXPECT_TRUE(exists(u"folders"_s, u"mynote"_s));
    EXPECT_FALSE(setting("guest_user_id"));
}

// The service refuses the refresh of the account in use: the state leaves it
// at once (the shell goes to the login page on that), and the account's rows
// and journal stay for its next sign-in, as at a later start.
TEST_F(SignInScenario, ARefusedRefreshEndsTheAccountAtOnceAndKeepsItsRows)
{
    const FakeSession session = signIn();
    const QString account = QString::fromStdString(session.userId);
    ChangeCollector(account).recordChange(Json{{"id", "f1"}, {"folderName", "我的"}}, u"f1"_s, u"FOLDER"_s,
                                          u"CREATE"_s);
    DatabaseService::insert(u"folders"_s,
                            Json{{"id", "f1"},
                                 {"user_id", account.toStdString()},
                                 {"folder_name", "我的"},
                                 {"level", 1},
                                 {"type", 1},
                                 {"create_time", 1},
                                 {"update_time", 1}});
    StorageService().put(u"last_sync_token"_s, "tok-account");
    AuthNotifier& auth = m_scope.read(authProvider);
    settle([&] { return auth.state().status != AuthStatus::initial; });
    ASSERT_TRUE(auth.state().isAuthenticated());

    m_fake.withState([](FakeServiceState& s) { s.expireAccessTokens(); });
    m_fake.addFault({.kind = FakeFault::Kind::status, .pathPattern = "/api/auth/refresh", .status = 401});
    (void)outcomeOf([&] { m_client->get(url(u"/api/users/"_s + account)); });
    settle([&] { return auth.state() == AuthState::refused(); });

    EXPECT_TRUE(exists(u"folders"_s, u"f1"_s));
    EXPECT_EQ(DatabaseService::rawQuery(u"SELECT 1 FROM sync_items WHERE entity_id = 'f1'"_s).size(), 1u);
    EXPECT_EQ(setting("last_sync_token"), u"tok-account"_s);
    EXPECT_TRUE(stored(refreshTokenKey).isEmpty());
}

} // namespace
} // namespace bw::test

/*
 * Runs the app's HTTP client and credential storage against a fake service inside the test
 * process. SetUp places overrides for the address, the credential store, the client settings and
 * the sign-in cleanup in one provider scope, then reads the client and the credential service from
 * that scope. Tests change the fake through withState, may call signIn to have matching state on
 * both sides, and then look at stored tokens, refresh counts and log records. The log is shared
 * between the client's callbacks and the test, so it has its own mutex.
 */
#pragma once

#include <mutex>

#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/network/network_event_bus.h"
#include "app/core/network/network_providers.h"
#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/core/session/user_dao.h"
#include "platform/state/provider_scope.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

namespace bw::test {

// The shared client of a provider scope pointed at the loopback fake, with an
// in-memory credential store, a short watchdog and the log records captured.
class ServiceClientTest : public LocalDatabaseTest
{
protected:
    // The order matters: the base prepares the local database first, and the overrides are in
    // place before readShared asks for the client that depends on them.
    void SetUp() override
    {
        LocalDatabaseTest::SetUp();
        NetworkEventBus::resetForTesting();
        auto settings = std::make_shared<HttpClientSettings>();
        settings->timeouts = {std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::seconds(10)};
        // Called from SetUp rather than a constructor, so a derived test's override of watchdog()
        // takes effect.
        settings->watchdog = watchdog();
        settings->tokenReadLimit = std::chrono::milliseconds(500);
        settings->log.debug = [this](const QString& r) { record(r); };
        // An error lands in the same list as debug records and also raises the counter. record()
        // takes and releases m_logMutex itself, so the lock here must come after it: the mutex is
        // not recursive.
        settings->log.error = [this](const QString& r, const QString& e) {
            record(r + QStringLiteral("\nError: ") + e);
            std::scoped_lock lock(m_logMutex);
            ++m_errorRecords;
        };
        m_scope.overrideWithValue(baseUrlProvider, std::make_shared<QString>(base()));
        // The cast gives the override the interface type, while m_store keeps the concrete type
        // for tests.
        m_scope.overrideWithValue(credentialStoreProvider,
                                  std::static_pointer_cast<platform::CredentialStore>(m_store));
        m_scope.overrideWithValue(httpClientSettingsProvider, settings);
        m_scope.overrideWithValue(
            signInCleanupProvider,
            std::make_shared<SignInCleanup>(SignInCleanup{.clearUserRows = UserDao::clearAllUsers}));
        m_client = m_scope.readShared(httpClientProvider);
        m_credentials = m_scope.readShared(credentialStorageServiceProvider);
    }
    void TearDown() override
    {
        // Reset here as well as in SetUp, so that nothing left on the process-wide bus reaches the
        // next test.
        NetworkEventBus::resetForTesting();
        LocalDatabaseTest::TearDown();
    }

    [[nodiscard]] virtual std::chrono::milliseconds watchdog() const { return std::chrono::seconds(20); }

    [[nodiscard]] QString base() const { return QString::fromStdString(m_fake.baseUrl()); }
    [[nodiscard]] QString url(const QString& path) const { return base() + path; }

    // An account signed in on this machine: tokens stored, its row and "user_id".
    FakeSession signIn(const std::string& phone = "13800000000")
    {
        FakeSession session;
        FakeUser user;
        // The account lookup and the new session share one withState call, and the results are
        // copied out for use after it.
        m_fake.withState([&](FakeServiceState& s) {
            user = s.userForPhone(phone);
            session = s.openSession(user.id);
        });
        // From here on the client's side is filled in to match the fake: both tokens, the stored
        // "user_id" and the user row all belong to the same account.
        m_credentials->put(accessTokenKey, QString::fromStdString(session.accessToken));
        m_credentials->put(refreshTokenKey, QString::fromStdString(session.refreshToken));
        StorageService().put(QStringLiteral("user_id"), user.id);
        UserDao::saveUser(
            User{QString::fromStdString(user.id), QStringLiteral("name"), QString::fromStdString(phone), {}, {}, {}});
        return session;
    }

    [[nodiscard]] int refreshCount()
    {
        int n = 0;
        m_fake.withState([&](FakeServiceState& s) { n = s.refreshCount; });
        return n;
    }

    // A missing key and a stored empty string both come back as an empty string.
    [[nodiscard]] QString stored(const QString& key) const { return m_credentials->get(key).value_or(QString()); }

    [[nodiscard]] QStringList logRecords() const
    {
        std::scoped_lock lock(m_logMutex);
        return m_log;
    }
    [[nodiscard]] int errorRecords() const
    {
        std::scoped_lock lock(m_logMutex);
        return m_errorRecords;
    }

    // Members are destroyed in reverse order, so the client and the scope go before the fake they
    // talk to.
    FakeService m_fake;
    std::shared_ptr<MemoryCredentialStore> m_store = std::make_shared<MemoryCredentialStore>();
    platform::ProviderScope m_scope;
    std::shared_ptr<platform::http::HttpClient> m_client;
    std::shared_ptr<CredentialStorageService> m_credentials;

private:
    void record(const QString& r)
    {
        std::scoped_lock lock(m_logMutex);
        m_log << r;
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex m_logMutex;
    QStringList m_log;      // guarded by m_logMutex
    int m_errorRecords = 0; // guarded by m_logMutex
};

// The kind and message of a failed call; "ok" when it succeeded.
template <typename F>
QString outcomeOf(F&& call)
{
    // Other exception types pass through to the test. A failure reads as the kind name, one space,
    // then the message.
    try {
        call();
        return QStringLiteral("ok");
    } catch (const platform::http::RequestFailure& f) {
        return platform::http::failureKindName(f.kind()) + QLatin1Char(' ') + f.message();
    }
}

} // namespace bw::test

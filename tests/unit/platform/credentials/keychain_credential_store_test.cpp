#include <thread>

#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include "platform/credentials/credential_store.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

// Runs against the desktop's real Secret Service. ./dev test starts a session
// bus with an unlocked throw-away keyring and then insists on it; elsewhere
// the test skips when no store answers.
class KeychainCredentialStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        try {
            (void)m_store.read(QStringLiteral("probe"));
        } catch (const platform::CredentialStoreException& e) {
            if (qEnvironmentVariableIsSet("BW_SECRET_SERVICE_EXPECTED"))
                FAIL() << "the test keyring does not answer: " << e.what();
            GTEST_SKIP() << "no Secret Service reachable: " << e.what();
        }
    }

    // A service name of its own, so runs never see each other's entries.
    platform::KeychainCredentialStore m_store{QStringLiteral("BrindlewickTest-")
                                                  + QUuid::createUuid().toString(QUuid::WithoutBraces),
                                              std::chrono::seconds(10)};
};

TEST_F(KeychainCredentialStoreTest, TokensRoundTripOnTheUiThreadAndFromAWorker)
{
    const QString access = QStringLiteral("eyJ.access.令牌");
    m_store.write(QStringLiteral("access_token"), access);
    EXPECT_EQ(m_store.read(QStringLiteral("access_token")), std::optional<QString>(access));

    // A worker waits for the store while the UI thread keeps its loop running.
    std::optional<QString> seenByWorker;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        m_store.write(QStringLiteral("refresh_token"), QStringLiteral("r-1"));
        seenByWorker = m_store.read(QStringLiteral("refresh_token"));
        m_store.remove(QStringLiteral("refresh_token"));
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
    worker.join();
    EXPECT_EQ(seenByWorker, std::optional<QString>(QStringLiteral("r-1")));

    EXPECT_EQ(m_store.read(QStringLiteral("refresh_token")), std::nullopt);
    m_store.remove(QStringLiteral("access_token"));
    m_store.remove(QStringLiteral("access_token")); // absent: no error
    EXPECT_EQ(m_store.read(QStringLiteral("access_token")), std::nullopt);
}

} // namespace
} // namespace bw

/*
 * Checks that credentials end up in the credential store and that no copy stays in the settings
 * table. The fixture keeps hold of the in-memory store behind the service and uses a settings
 * service to plant and look for old rows under the same keys. A get moves such a row into the
 * store, a put or remove clears it, and a failing store raises an error and leaves the row where
 * it is.
 */
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/storage/credentials/credential_storage_service.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

class CredentialStorageServiceTest : public test::LocalDatabaseTest
{
protected:
    // Declared before the service that is built from it, and kept so that tests can inspect its
    // entries or make it fail.
    std::shared_ptr<test::MemoryCredentialStore> m_store = std::make_shared<test::MemoryCredentialStore>();
    CredentialStorageService m_service{m_store};
    StorageService m_settings;

    // The settings service answers null for a missing key, so a stored null would look absent as
    // well.
    [[nodiscard]] bool settingsHas(const QString& key) const { return !m_settings.get(key).is_null(); }
};

TEST_F(CredentialStorageServiceTest, MovesALegacySettingsRowIntoTheStoreOnFirstRead)
{
    m_settings.put(refreshTokenKey, "legacy-refresh");
    m_settings.put(accessTokenKey, "12345"); // the settings store reads this back as a number

    EXPECT_EQ(m_service.get(refreshTokenKey), std::optional<QString>(QStringLiteral("legacy-refresh")));
    // The move must give back the original text, not the number the settings store decodes.
    EXPECT_EQ(m_service.get(accessTokenKey), std::optional<QString>(QStringLiteral("12345")));
    EXPECT_FALSE(settingsHas(refreshTokenKey));
    EXPECT_FALSE(settingsHas(accessTokenKey));
    EXPECT_EQ(m_store->entries(),
              (std::map<QString, QString>{{accessTokenKey, QStringLiteral("12345")},
                                          {refreshTokenKey, QStringLiteral("legacy-refresh")}}));
}

TEST_F(CredentialStorageServiceTest, PutAndRemoveLeaveNoSettingsRowAndGetOfNothingWritesNothing)
{
    m_settings.put(accessTokenKey, "old");
    m_service.put(accessTokenKey, QStringLiteral("new"));
    EXPECT_FALSE(settingsHas(accessTokenKey));
    EXPECT_EQ(m_service.get(accessTokenKey), std::optional<QString>(QStringLiteral("new")));

    m_service.put(refreshTokenKey, QStringLiteral("r"));
    // Planted after the put, so the store and the settings both hold a value. If remove cleared
    // only the store, the next get would move "stray" back into it.
    m_settings.put(refreshTokenKey, "stray");
    m_service.remove(accessTokenKey);
    m_service.remove(refreshTokenKey);
    m_service.remove(refreshTokenKey); // removing an absent key is fine
    EXPECT_TRUE(m_store->entries().empty());
    EXPECT_FALSE(settingsHas(accessTokenKey));
    EXPECT_FALSE(settingsHas(refreshTokenKey));

    EXPECT_EQ(m_service.get(accessTokenKey), std::nullopt);
    EXPECT_TRUE(m_store->entries().empty());
}

TEST_F(CredentialStorageServiceTest, AFailingStoreRaisesAndNeverFallsBackToSettings)
{
    m_store->setFailing(true);
    EXPECT_THROW(m_service.put(accessTokenKey, QStringLiteral("t")), platform::CredentialStoreException);
    EXPECT_FALSE(settingsHas(accessTokenKey));

    m_settings.put(refreshTokenKey, "legacy");
    // Were the row deleted before the store had accepted the value, this failure would lose the
    // token.
    EXPECT_THROW((void)m_service.get(refreshTokenKey), platform::CredentialStoreException);
    // The legacy row stays until it can be moved; it is not lost.
    EXPECT_TRUE(settingsHas(refreshTokenKey));
}

TEST_F(CredentialStorageServiceTest, AMovedTokenIsGoneFromTheDatabaseFile)
{
    const std::string token = "legacy-token-0123456789abcdef-must-vanish";
    m_settings.put(refreshTokenKey, token);
    const QString path = DatabaseService::databasePath();
    DatabaseService::resetForTesting(); // closed: the row is in the file itself
    // Searches the raw bytes, because the content of a deleted row can linger in a database file
    // after queries no longer find it.
    auto fileHolds = [&] {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().contains(QByteArray::fromStdString(token));
    };
    // Shows that the search does find the token while the row exists; without this the last check
    // could pass for the wrong reason.
    ASSERT_TRUE(fileHolds());

    EXPECT_EQ(m_service.get(refreshTokenKey), std::optional<QString>(QString::fromStdString(token)));
    // Closed once more, so that the file is read in its final state.
    DatabaseService::resetForTesting();
    EXPECT_FALSE(fileHolds());
}

} // namespace
} // namespace bw

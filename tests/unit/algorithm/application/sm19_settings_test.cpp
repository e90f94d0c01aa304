/*
 * Checks how two scheduler settings are read from raw text in the settings table. Each test reads
 * once with no row stored, then overwrites a single key case by case and reads it again.
 */
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "app/core/database/database_service.h"
#include "app/features/algorithm/application/sm19_settings.h"
#include "tests/support/local_database_test.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

class Sm19SettingsTest : public test::LocalDatabaseTest
{
protected:
    // The key doubles as the row id, so storing a key again replaces its row.
    static void storeText(const char* key, const char* text)
    {
        DatabaseService::database().execute(u"INSERT OR REPLACE INTO settings (id, key, value) VALUES (?1, ?1, ?2)"_s,
                                            {key, text});
    }
    StorageService m_storage;
};

TEST_F(Sm19SettingsTest, RetentionK)
{
    EXPECT_EQ(Sm19Settings::retentionK(m_storage), 4.0);
    struct Case
    {
        const char* stored;
        double k;
    };
    // 0.1 is raised to 0.3, while 9 and unparsable text both give 4.0.
    const Case cases[] = {{"2.5", 2.5}, {"3", 3.0}, {"0.1", 0.3}, {"9", 4.0}, {"abc", 4.0}, {"\"1.5\"", 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        storeText("retention_k", c.stored);
        EXPECT_EQ(Sm19Settings::retentionK(m_storage), c.k);
    }
}

TEST_F(Sm19SettingsTest, InitialStabilityFromTheWorkingMemoryScore)
{
    EXPECT_EQ(Sm19Settings::initialStability(m_storage), 3.0);
    struct Case
    {
        const char* stored;
        double stability;
    };
    // 150 counts as 100; a fractional score such as 50.5 gives the same 3.0 as a missing row.
    const Case cases[] = {{"100", 7.0}, {"0", 0.1}, {"150", 7.0}, {"abc", 3.0}, {"50.5", 3.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        storeText("wm_test_latest_score", c.stored);
        EXPECT_NEAR(Sm19Settings::initialStability(m_storage), c.stability, 1e-12);
    }
}

} // namespace
} // namespace bw

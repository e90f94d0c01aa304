/*
 * Checks a key-value service over the settings table. Values are written as text and read back as
 * JSON when that text parses, otherwise as the text itself, so a string that looks like JSON does
 * not keep its type. The fixture reads the table directly to see the stored text apart from the
 * decoding done by get(). Further tests cover very deep nesting, replacing and removing, and
 * several threads writing the same new key.
 */
#include "app/core/storage/storage_service.h"

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "tests/support/local_database_test.h"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

class StorageServiceTest : public test::LocalDatabaseTest
{
protected:
    // Returns the text as stored, without the service's decoding, and expects one row whose id
    // equals its key.
    std::string storedText(const char* key)
    {
        const auto rows = DatabaseService::rawQuery(QStringLiteral("SELECT id, value FROM settings WHERE key = ?"),
                                                    {key});
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        // The check for empty rows then prevents indexing into an empty result.
        EXPECT_EQ(rows.size(), 1u);
        if (rows.empty())
            return {};
        EXPECT_EQ(rows[0]["id"], key);
        return rows[0]["value"].get<std::string>();
    }

    StorageService m_storage;
};

TEST_F(StorageServiceTest, ValuesAreStoredAsTextOrJsonAndDecodedWhenTheyParse)
{
    struct Case
    {
        const char* key;
        Json put;
        const char* stored;
        Json got;
    };
    // Strings are stored without quotes, so "123" comes back as the number 123 and "true" as a
    // boolean, while "abc" does not parse and stays text. The map keeps b before a because
    // ordered_json preserves insertion order.
    const Case cases[] = {
        {"number", 0.9, "0.9", 0.9},
        {"map", Json{{"b", 1}, {"a", Json::array({"x"})}}, R"({"b":1,"a":["x"]})",
         Json{{"b", 1}, {"a", Json::array({"x"})}}},
        {"text", "abc", "abc", "abc"},
        {"numeric text", "123", "123", 123},
        {"boolean text", "true", "true", true},
        {"boolean", false, "false", false},
        {"null", nullptr, "null", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        m_storage.put(QString::fromUtf8(c.key), c.put);
        EXPECT_EQ(storedText(c.key), c.stored);
        const Json got = m_storage.get(QString::fromUtf8(c.key));
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(got.is_string(), c.got.is_string());
        // JSON numbers compare equal across integer and floating point, so the kind has to be
        // checked separately.
        EXPECT_EQ(got.is_number_float(), c.got.is_number_float());
    }
}

// A stored value is outside input too (a restored file, an older build):
// nesting past the depth guard stays the text it is stored as.
TEST_F(StorageServiceTest, DeeplyNestedTextIsReadAsText)
{
    // The brackets balance, so this is valid JSON; only the depth guard makes it come back as
    // text.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    m_storage.put(QStringLiteral("deep"), deep);
    EXPECT_EQ(m_storage.get(QStringLiteral("deep")), Json(deep));
    m_storage.put(QStringLiteral("next"), Json::array({1}));
    // An ordinary value still decodes after the deep one was refused.
    EXPECT_EQ(m_storage.get(QStringLiteral("next")), Json::array({1}));
}

TEST_F(StorageServiceTest, PutReplacesAndRemoveForgets)
{
    m_storage.put(QStringLiteral("k"), "first");
    m_storage.put(QStringLiteral("k"), "second");
    EXPECT_EQ(m_storage.get(QStringLiteral("k")), "second");
    // The second put reused the row of the first.
    EXPECT_EQ(DatabaseService::rawQuery(QStringLiteral("SELECT id FROM settings")).size(), 1u);

    m_storage.remove(QStringLiteral("k"));
    EXPECT_TRUE(m_storage.get(QStringLiteral("k")).is_null());
    // A removed key and one that was never written look the same to the caller.
    EXPECT_TRUE(m_storage.get(QStringLiteral("never written")).is_null());
}

TEST_F(StorageServiceTest, ConcurrentWritersOfOneNewKeyAllSucceed)
{
    (void)DatabaseService::database();
    constexpr int writers = 8;
    // Holds the writers until all have started, so that they compete for the first insertion of
    // the key. The database is opened beforehand, which keeps its opening out of the race.
    std::latch start(writers);
    std::vector<int> failures(writers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // An exception that left the thread would end the whole process, so it is recorded
            // instead. Each thread writes its own int, so the vector needs no lock.
            try {
                StorageService().put(QStringLiteral("shared"), i);
            } catch (const std::exception&) {
                failures[static_cast<std::size_t>(i)] = 1;
            }
        });
    for (auto& t : threads)
        t.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
    EXPECT_EQ(DatabaseService::rawQuery(QStringLiteral("SELECT id FROM settings WHERE key = 'shared'")).size(), 1u);
    // Which writer comes last is open, so only the kind of the value is checked.
    EXPECT_TRUE(m_storage.get(QStringLiteral("shared")).is_number_integer());
}

} // namespace
} // namespace bw

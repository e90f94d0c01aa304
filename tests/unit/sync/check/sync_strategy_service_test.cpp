/*
 * Runs a table of stored sync states through the strategy decision, for account u1 at a fixed
 * moment. Each row writes the account, token and time of the last sync as settings, leaving out
 * those that are null, then compares both the full-sync flag and the reason text. A position owned
 * by another or no account counts as having no token, and without a token even a current time does
 * not help. Only a usable time is measured against the seven-day limit.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/storage/storage_service.h"
#include "app/features/sync/check/sync_strategy_service.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

class SyncPreconditions : public test::LocalDatabaseTest
{ };

TEST_F(SyncPreconditions, StrategyFollowsTokenAndLastTime)
{
    constexpr std::int64_t nowMs = 1'700'000'000'000;
    struct Case
    {
        const char* name;
        nlohmann::ordered_json token, time;
        SyncStrategy expected;
        // Defaults to the account the test asks about; null leaves the key unwritten.
        const char* owner = "u1";
    };
    // The limit is 7 * 86,400,000 = 604,800,000 ms. A gap of exactly that length is still
    // incremental, and one millisecond more asks for a full sync.
    const Case cases[] = {
        {"another account's position", "tok-1", nowMs - 1000, {true, QStringLiteral("首次同步，无同步令牌")}, "u2"},
        {"a position of no known account",
         "tok-1",
         nowMs - 1000,
         {true, QStringLiteral("首次同步，无同步令牌")},
         nullptr},
        {"no token", nullptr, nowMs, {true, QStringLiteral("首次同步，无同步令牌")}},
        {"empty token, recent time", "", nowMs, {true, QStringLiteral("首次同步，无同步令牌")}},
        {"no time", "tok-1", nullptr, {true, QStringLiteral("无最后同步时间记录")}},
        {"time 0", "tok-1", 0, {true, QStringLiteral("无最后同步时间记录")}},
        {"time as a fraction", "tok-1", 1699999999999.5, {true, QStringLiteral("无最后同步时间记录")}},
        {"time as words", "tok-1", "yesterday", {true, QStringLiteral("无最后同步时间记录")}},
        {"time in the future", "tok-1", nowMs + 1, {true, QStringLiteral("无最后同步时间记录")}},
        {"exactly 7 days", "tok-1", nowMs - 604800000, {false, QStringLiteral("正常增量同步")}},
        {"7 days and 1 ms", "tok-1", nowMs - 604800001, {true, QStringLiteral("超过7天未同步，建议全量同步")}},
        {"recent", "tok-1", nowMs - 1000, {false, QStringLiteral("正常增量同步")}},
    };
    StorageService settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store, so without these removals a null column would read what an
        // earlier row had written.
        settings.remove(QStringLiteral("last_sync_token"));
        settings.remove(QStringLiteral("last_sync_time"));
        settings.remove(QStringLiteral("last_sync_user_id"));
        if (c.owner)
            settings.put(QStringLiteral("last_sync_user_id"), std::string(c.owner));
        if (!c.token.is_null())
            settings.put(QStringLiteral("last_sync_token"), c.token);
        if (!c.time.is_null())
            settings.put(QStringLiteral("last_sync_time"), c.time);
        EXPECT_EQ(SyncStrategyService(settings).determineSyncStrategy(QStringLiteral("u1"), nowMs), c.expected);
    }
}

} // namespace
} // namespace bw

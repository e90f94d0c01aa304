/*
 * Checks the pure calculations behind the stored review counts: adding one review to a stored JSON
 * value, reading statistics out of it, and forming the date text and storage key. The date is
 * passed in as text, so no test depends on the clock.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/profile/application/review_counter.h"
#include "platform/core/app_exception.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

TEST(ReviewCounter, CountsPerDayAndInTotal)
{
    struct Case
    {
        const char* name;
        const char* stored;
        const char* today;
        const char* expected;
    };
    // A day change restarts today at 1 but still raises total. In the last case 2.9 is cut to 2
    // and becomes 3, while a null total counts as 0 and becomes 1. Comparing ordered_json objects
    // is sensitive to member order, so the expected text lists today, total and date in the order
    // they are written.
    const Case cases[] = {
        {"a new day", R"({"today":3,"total":10,"date":"2024-03-06"})", "2024-03-07",
         R"({"today":1,"total":11,"date":"2024-03-07"})"},
        {"today as text", R"({"today":"5","total":10,"date":"2024-03-07"})", "2024-03-07",
         R"({"today":6,"total":11,"date":"2024-03-07"})"},
        {"the first count", "null", "2024-03-07", R"({"today":1,"total":1,"date":"2024-03-07"})"},
        {"numbers read leniently", R"({"today":2.9,"total":null,"date":"2024-03-07"})", "2024-03-07",
         R"({"today":3,"total":1,"date":"2024-03-07"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReviewCounter::incremented(Json::parse(c.stored), QString::fromUtf8(c.today)),
                  Json::parse(c.expected));
    }
    // Counting refuses a stored value of the wrong type, while reading statistics from one gives
    // zeros.
    EXPECT_THROW((void)ReviewCounter::incremented(Json("text"), QStringLiteral("2024-03-07")), AppException);
    EXPECT_EQ(ReviewCounter::dateText(QDate(2024, 3, 7)), QStringLiteral("2024-03-07"));
    EXPECT_EQ(ReviewCounter::key(QStringLiteral("u1")), QStringLiteral("review_stats_u1"));
}

TEST(ReviewCounter, StatisticsOnlyCountTodayOnItsOwnDate)
{
    const Json stored = Json::parse(R"({"today":3,"total":10,"date":"2024-03-06"})");
    EXPECT_EQ(ReviewCounter::statistics(stored, QStringLiteral("2024-03-06")), (UserStatistics{3, 10}));
    EXPECT_EQ(ReviewCounter::statistics(stored, QStringLiteral("2024-03-07")), (UserStatistics{0, 10}));
    EXPECT_EQ(ReviewCounter::statistics(Json(), QStringLiteral("2024-03-07")), (UserStatistics{0, 0}));
    EXPECT_EQ(ReviewCounter::statistics(Json("x"), QStringLiteral("2024-03-07")), (UserStatistics{0, 0}));
}

} // namespace
} // namespace bw

/*
 * Checks which clock the application uses and how it moves. The controller's load() reads the
 * stored configuration and installs an offset clock if that is readable and enabled, or else the
 * real clock. advanceAfterReview() then pushes the offset further until the next load().
 * Controller and clock are shared by the whole process, so they are reset between tests, and the
 * tests look at the installed clock through clockOffsetDays().
 */
#include "app/core/time/time_clock_controller.h"

#include <memory>

#include <QDateTime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/storage/storage_service.h"
#include "app/core/time/time_clock.h"
#include "platform/core/app_exception.h"
#include "tests/support/local_database_test.h"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

// Days the application clock runs ahead of the system clock; -1 for the real clock.
int clockOffsetDays()
{
    // The local shared_ptr keeps the clock alive while the raw pointer from the cast is in use.
    const std::shared_ptr<TimeClock> clock = TimeClock::instance();
    if (auto* offset = dynamic_cast<OffsetTimeClock*>(clock.get()))
        return offset->offsetDays();
    // -2 stands for a clock of neither type; no test expects it, so such a clock fails the
    // comparison.
    return dynamic_cast<RealTimeClock*>(clock.get()) ? -1 : -2;
}

class TimeClockTest : public test::LocalDatabaseTest
{
protected:
    // Without the reset, a simulated clock installed by one test would still be running in the
    // next.
    void TearDown() override
    {
        TimeClockController::instance().resetForTesting();
        test::LocalDatabaseTest::TearDown();
    }
};

TEST_F(TimeClockTest, ConfigurationReadsBooleansAndTruncatedNumbers)
{
    struct Case
    {
        const char* json;
        bool enabled;
        int offsetDays;
        int advanceDaysOnReview;
    };
    // Missing fields take the defaults 60 and 3. Fractions are cut towards zero, so 2.9 gives 2
    // and -2.9 gives -2, not -3.
    const Case cases[] = {
        {R"({})", false, 60, 3},
        {R"({"enabled": true})", true, 60, 3},
        {R"({"enabled": true, "offsetDays": 2.9})", true, 2, 3},
        {R"({"offsetDays": -2.9, "advanceDaysOnReview": 0})", false, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const TimeClockConfig config = TimeClockConfig::fromJson(Json::parse(c.json));
        EXPECT_EQ(config, (TimeClockConfig{c.enabled, c.offsetDays, c.advanceDaysOnReview}));
    }
    // A value of the wrong type throws and does not fall back to the default. 1e300 is a number,
    // but far outside the range of an int.
    for (const char* bad : {R"({"enabled": "yes"})", R"({"offsetDays": "5"})", R"({"advanceDaysOnReview": 1e300})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)TimeClockConfig::fromJson(Json::parse(bad)), AppException);
    }
    EXPECT_EQ(TimeClockConfig{}.toJson().dump(), R"({"enabled":false,"offsetDays":60,"advanceDaysOnReview":3})");
}

TEST_F(TimeClockTest, LoadChoosesTheClockFromTheStoredConfiguration)
{
    struct Case
    {
        const char* name;
        Json stored;
        int offsetDays;
    };
    // A missing, broken or wrongly typed configuration gives the real clock, and load() does not
    // throw. The unfinished object does not parse, so the settings store hands it over as plain
    // text. An offset has no effect while enabled is false.
    const Case cases[] = {
        {"no row", nullptr, -1},
        {"not JSON", "{enabled: true", -1},
        {"enabled", Json{{"enabled", true}}, 60},
        {"fraction of days", Json{{"enabled", true}, {"offsetDays", 2.9}}, 2},
        {"enabled is text", Json{{"enabled", "yes"}}, -1},
        {"disabled", Json{{"enabled", false}, {"offsetDays", 5}}, -1},
    };
    StorageService storage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind; "enabled is text" follows a case that
        // installed an offset of 2 days.
        TimeClockController::instance().resetForTesting();
        storage.remove(QStringLiteral("time_clock_config"));
        if (!c.stored.is_null())
            storage.put(QStringLiteral("time_clock_config"), c.stored);
        TimeClockController::instance().load();
        EXPECT_EQ(clockOffsetDays(), c.offsetDays);
    }
}

TEST_F(TimeClockTest, SimulatedClockMovesAheadAfterReviewsUntilTheNextStart)
{
    StorageService().put(QStringLiteral("time_clock_config"), Json{{"enabled", true}});
    auto& controller = TimeClockController::instance();
    controller.load();

    // The clock is read between two system times, so it must lie between both of them moved ahead
    // by 60 days.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = TimeClock::instance()->now();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_GE(now, before.addSecs(60 * 86400));
    EXPECT_LE(now, after.addSecs(60 * 86400));

    controller.advanceAfterReview();
    controller.advanceAfterReview();
    // The default advance is 3 days for each review: 60 + 2 * 3 = 66.
    EXPECT_EQ(clockOffsetDays(), 66);
    // Loading brings back 60, so the advances were not written to the stored configuration.
    controller.load(); // a restart
    EXPECT_EQ(clockOffsetDays(), 60);

    // An advance of zero or less leaves the clock where it is; -2 must not turn it back to 58.
    for (int advance : {0, -2}) {
        SCOPED_TRACE(advance);
        StorageService().put(QStringLiteral("time_clock_config"),
                             Json{{"enabled", true}, {"advanceDaysOnReview", advance}});
        controller.load();
        controller.advanceAfterReview();
        EXPECT_EQ(clockOffsetDays(), 60);
    }
}

TEST_F(TimeClockTest, AnUnopenableDatabaseLeavesTheRealClock)
{
    // Puts a file that is not a database where the application expects its own, before anything in
    // this test opens it.
    QFile file(documentsFile(QStringLiteral("brindlewick.db")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a database");
    file.close();
    TimeClockController::instance().load();
    EXPECT_EQ(clockOffsetDays(), -1);
    // The configuration falls back to the defaults together with the clock.
    EXPECT_EQ(TimeClockController::instance().config(), TimeClockConfig{});
}

} // namespace
} // namespace bw

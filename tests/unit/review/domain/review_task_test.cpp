/*
 * Checks the review task's JSON reader and writers, its equality and hash, and the two functions
 * that judge how a task stands in time. The reader table passes each input through toJson and
 * looks at one row key, whichever spelling the input used. The two time functions measure
 * differently: the status compares local calendar dates, while the overdue count divides elapsed
 * milliseconds into whole days. A task can therefore be overdue by status and still be zero whole
 * days late.
 */
#include "app/features/review/domain/review_task.h"

#include <QSet>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/core/time_units.h"
#include "tests/support/qt_printers.h"
#include "tests/support/read_table.h"

using namespace Qt::StringLiterals;
using bw::ReviewStatus;
using bw::ReviewTask;
using bw::platform::Json;

TEST(ReviewTask, ReaderTable)
{
    // The spelling of a counter's key decides how strictly it is read. Under review_count a
    // fraction is cut towards zero, so 2.9 gives 2 and -2.9 gives -2, while 2.9 under reviewCount
    // is refused. A null reviewCount counts as absent, so review_count supplies the 9. 1e300 is
    // refused because it fits no integer type.
    const ReadCase cases[] = {
        // service key first for plan, note, counters and times; row key first for user, S_fast, algorithm
        {R"({"planId":"a","plan_id":"b"})", "plan_id", R"("a")"},
        {R"({"plan_id":"b"})", "plan_id", R"("b")"},
        {R"({})", "plan_id", R"("")"},
        {R"({"folderId":3,"folder_id":"x"})", "folder_id", R"("3")"},
        {R"({"user_id":"a","userId":"b"})", "user_id", R"("a")"},
        {R"({"stability_fast":1.5,"stabilityFast":2.5})", "stability_fast", "1.5"},
        {R"({"algorithm_type":0,"algorithmType":1})", "algorithm_type", "0"},
        {R"({"algorithmType":0.9})", "algorithm_type", "0"},
        {R"({"algorithm_type":"1"})", "algorithm_type", "!"},
        // counters
        {R"({"review_count":2.9})", "review_count", "2"},
        {R"({"review_count":-2.9})", "review_count", "-2"},
        {R"({"reviewCount":2.9})", "review_count", "!"},
        {R"({"reviewCount":4,"review_count":9})", "review_count", "4"},
        {R"({"reviewCount":null,"review_count":9})", "review_count", "9"},
        {R"({"review_count":"3"})", "review_count", "!"},
        {R"({"review_count":1e300})", "review_count", "!"},
        {R"({"currentStage":2})", "current_stage", "2"},
        {R"({"lapse_count":1})", "lapse_count", "1"},
        {R"({"consecutiveSuccesses":5})", "consecutive_successes", "5"},
        // defaults
        {R"({})", "stability", "3.0"},
        {R"({})", "difficulty", "0.3"},
        {R"({})", "last_grade", "-1"},
        {R"({})", "algorithm_type", "1"},
        {R"({})", "version", "1"},
        {R"({})", "current_stage", "0"},
        {R"({})", "stability_fast", "null"},
        {R"({"stability":2})", "stability", "2.0"},
        {R"({"stability":"2"})", "stability", "!"},
        {R"({"difficulty":true})", "difficulty", "!"},
        {R"({"version":3.7})", "version", "3"},
        {R"({"lastGrade":3})", "last_grade", "3"},
        // times
        {R"({"nextReviewTime":5,"next_review_time":6})", "next_review_time", "5"},
        {R"({"last_review_time":"2024-06-10T04:00:00Z"})", "last_review_time", "1717992000000"},
        {R"({"createTime":"never"})", "create_time", "!"},
        {R"({"deleteTime":9})", "delete_time", "9"},
    };
    checkReadTable<ReviewTask>(cases, [](const ReviewTask& c) { return c.toJson(); });
}

TEST(ReviewTask, WritersEmitEveryKeyInOrderAndFillNothing)
{
    ReviewTask t;
    t.id = u"t1"_s;
    t.planId = u"p"_s;
    t.folderId = u"n"_s;
    t.nextReviewTime = 1718000000000;
    // Unlike the plan's writers, these take no current time, so unset times stay null. Comparing
    // the dumped text pins key order and number form as well: a stability of 3 must appear as 3.0.
    EXPECT_EQ(
        t.toJson().dump(),
        R"({"id":"t1","user_id":null,"plan_id":"p","folder_id":"n","current_stage":0,"last_review_time":null,"next_review_time":1718000000000,"stability":3.0,"difficulty":0.3,"stability_fast":null,"algorithm_type":1,"review_count":0,"lapse_count":0,"last_grade":-1,"consecutive_successes":0,"version":1,"create_time":null,"update_time":null,"delete_time":null})");
    EXPECT_EQ(
        t.toServerJson().dump(),
        R"({"id":"t1","userId":null,"planId":"p","folderId":"n","currentStage":0,"lastReviewTime":null,"nextReviewTime":1718000000000,"stability":3.0,"difficulty":0.3,"stabilityFast":null,"algorithmType":1,"reviewCount":0,"lapseCount":0,"lastGrade":-1,"consecutiveSuccesses":0,"version":1,"createTime":null,"updateTime":null,"deleteTime":null})");
}

TEST(ReviewTask, EqualityCoversEveryField)
{
    ReviewTask a;
    a.id = u"t"_s;
    ReviewTask b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.version = 2;
    EXPECT_NE(a, b);
    // Starting again from a copy leaves stabilityFast as the one difference, so the earlier
    // version change cannot hide a field missing from the comparison.
    b = a;
    b.stabilityFast = 1.0;
    EXPECT_NE(a, b);
    // The two equal copies of a collapse into one entry and b stays apart, which needs the hash
    // and equality to agree.
    EXPECT_EQ(QSet<ReviewTask>({a, a, b}).size(), 2);
    EXPECT_EQ(
        a.toString(),
        u"ReviewTask(id: t, folderId: , stability: 3, difficulty: 0.3, stabilityFast: null, algorithm: 1, nextReviewTime: null)"_s);
}

TEST(ReviewStatus, ByTheLocalDate)
{
    // The zone has to be set before the first local time below is built, since both the expected
    // instants and the function's dates depend on it. tzset makes the C library read the new
    // value.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    const QDateTime now(QDate(2024, 6, 10), QTime(15, 30));
    // Turns a day of June 2024 and a local clock time into epoch milliseconds, the form in which
    // tasks hold their times.
    const auto at = [](int day, int h, int m) {
        return QDateTime(QDate(2024, 6, day), QTime(h, m)).toMSecsSinceEpoch();
    };
    struct Case
    {
        const char* name;
        std::optional<qint64> last;
        std::optional<qint64> next;
        ReviewStatus expected;
    };
    // An earlier due date wins over a review made today: due on the 9th and reviewed on the 10th
    // is still overdue. A due time of 00:00 today has already passed at 15:30 but counts as today,
    // because just the dates are compared. Done needs a review today and nothing more due today or
    // before.
    const Case cases[] = {
        {"next yesterday 23:59", at(10, 15, 0), at(9, 23, 59), ReviewStatus::overdue},
        {"next at today's midnight", std::nullopt, at(10, 0, 0), ReviewStatus::today},
        {"next later today", std::nullopt, at(10, 23, 59), ReviewStatus::today},
        {"next at tomorrow's midnight, reviewed today", at(10, 8, 0), at(11, 0, 0), ReviewStatus::done},
        {"next tomorrow, reviewed yesterday", at(9, 8, 0), at(11, 9, 0), ReviewStatus::none},
        {"finished, reviewed today", at(10, 0, 0), std::nullopt, ReviewStatus::done},
        {"finished, reviewed yesterday", at(9, 23, 59), std::nullopt, ReviewStatus::none},
        {"neither", std::nullopt, std::nullopt, ReviewStatus::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bw::reviewStatusOf(c.last, c.next, now), c.expected);
    }
    EXPECT_EQ(bw::toString(ReviewStatus::overdue), u"ReviewStatus.overdue"_s);
}

TEST(ReviewStatus, WholeDaysOverdueCountsFullDaysOnly)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    struct Case
    {
        const char* name;
        std::optional<qint64> next;
        qint64 expected;
    };
    // A due time three days ahead gives 0, not -3. Late by a day less one millisecond is still 0,
    // exactly one day is 1, and 5 * dayMs / 2, which is two and a half days, is cut to 2.
    const Case cases[] = {
        {"unscheduled", std::nullopt, 0},
        {"due later", nowMs + 3 * bw::platform::dayMs, 0},
        {"due a moment ago", nowMs - 1, 0},
        {"one day short of a millisecond", nowMs - bw::platform::dayMs + 1, 0},
        {"exactly a day", nowMs - bw::platform::dayMs, 1},
        {"two and a half days", nowMs - 5 * bw::platform::dayMs / 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bw::wholeDaysOverdue(c.next, now), c.expected);
    }
}

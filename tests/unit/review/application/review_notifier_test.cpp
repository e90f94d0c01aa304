/*
 * Checks grading and cancelling through ReviewNotifier, down to the rows they leave in the
 * database. The fixture supplies one plan with one task and a counter callback that the notifier
 * runs for a graded review. The tests cover a repeated grade, a missing task, a counter that
 * throws and a cancelled review.
 */
#include "app/features/review/application/review_notifier.h"

#include <gtest/gtest.h>

#include "tests/support/review/review_state_fixture.h"

namespace bw {
namespace {

using test::Json;
using namespace Qt::StringLiterals;

class ReviewNotifierTest : public test::ReviewStateTest
{
protected:
    void SetUp() override
    {
        ReviewStateTest::SetUp();
        insertRow("plans", planRow({{"id", "p1"}, {"plan_type", "fsrs7"}}));
        insertRow("user_plan_task", taskRow({{"id", "t1"}, {"folder_id", "n1"}, {"plan_id", "p1"}}));
    }

    int m_counted = 0;
    // The counter runs done at once, so a grading here never waits for statistics. The lambda uses
    // m_counted, which is therefore declared first.
    ReviewNotifier m_notifier{access(), [this](std::function<void()> done) {
                                  ++m_counted;
                                  done();
                              }};
};

TEST_F(ReviewNotifierTest, ASecondGradeWhileTheFirstRunsIsNotTaken)
{
    // The refused call's callback adds 10, so if it ran, finished could not end at 1.
    int finished = 0;
    int refused = 0;
    EXPECT_TRUE(m_notifier.completeTaskWithGrade(u"t1"_s, 3, [&finished] { ++finished; }));
    // A double click: reported as not taken, and neither of its callbacks runs.
    EXPECT_FALSE(m_notifier.completeTaskWithGrade(
        u"t1"_s, 3, [&finished] { finished += 10; }, [&refused](const AppException&) { ++refused; }));
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished == 1; }, 30'000));
    // Gives a callback that is still queued the chance to arrive before the counts are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(refused, 0);

    EXPECT_EQ(m_gated->completions, 1);
    EXPECT_EQ(m_counted, 1);
    EXPECT_EQ(taskColumns("t1")["review_count"], 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM review_log WHERE task_id = 't1'"), 1);
    // An empty state means no grading is in progress, which is what lets the same task be graded
    // again below.
    EXPECT_TRUE(m_notifier.state().isEmpty());

    // Once the first grading is over, the next one is a new review.
    EXPECT_EQ(await([this](auto done, auto failed) {
                  EXPECT_TRUE(m_notifier.completeTaskWithGrade(u"t1"_s, 5, done, failed));
              }),
              u""_s);
    EXPECT_EQ(taskColumns("t1")["review_count"], 2);
    EXPECT_EQ(m_counted, 2);
}

TEST_F(ReviewNotifierTest, GradingAMissingTaskFailsAndCountsNothing)
{
    // The call is accepted, because it returns before the row is looked up. The missing task shows
    // up only through the failure callback, whose message await returns.
    EXPECT_EQ(await([this](auto done, auto failed) {
                  EXPECT_TRUE(m_notifier.completeTaskWithGrade(u"gone"_s, 3, done, failed));
              }),
              u"任务不存在"_s);
    EXPECT_EQ(m_counted, 0);
}

TEST_F(ReviewNotifierTest, AFailingCounterDoesNotFailTheGrading)
{
    // This counter throws and never calls done, yet the grading must still report success and keep
    // its row change.
    ReviewNotifier notifier{access(), [](std::function<void()>) { throw AppException(u"counter"_s); }};
    EXPECT_EQ(await([&notifier](auto done, auto failed) {
                  EXPECT_TRUE(notifier.completeTaskWithGrade(u"t1"_s, 3, done, failed));
              }),
              u""_s);
    EXPECT_EQ(taskColumns("t1")["review_count"], 1);
}

TEST_F(ReviewNotifierTest, CancellingRemovesTheNotesTask)
{
    std::optional<ReviewTask> found;
    // Adapts a callback that receives a task to the plain done that await expects. The task is
    // stored before done runs, so found is ready when await returns. The second use overwrites it,
    // with nothing once the review is cancelled.
    const auto loadTask = [&](auto done, auto failed) {
        m_notifier.loadTaskByFolderId(
            u"n1"_s,
            [&found, done](std::optional<ReviewTask> t) {
                found = std::move(t);
                done();
            },
            failed);
    };
    EXPECT_EQ(await(loadTask), u""_s);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, u"t1"_s);

    EXPECT_EQ(await([this](auto done, auto failed) { m_notifier.cancelReview({u"n1"_s}, done, failed); }), u""_s);
    EXPECT_EQ(await(loadTask), u""_s);
    EXPECT_FALSE(found.has_value());
    // Cancelling keeps the row and marks it with a delete_time; the lookup by folder then no
    // longer finds it.
    EXPECT_FALSE(taskColumns("t1")["delete_time"].is_null());
}

} // namespace
} // namespace bw

/*
 * Tests the state behind the desktop review page against a database seeded by the fixture: due
 * levels, plain titles, building a queue, grading, and cancelling or deleting from the menu. A
 * test seeds rows, calls makeState, usually starts a review and then works through reveal, grade
 * and next. Starting, grading and deleting finish asynchronously, so each has to be waited for
 * before its result is read. The fixture's m_ui records toasts and questions, and pendingAnswer
 * replies to the open question.
 */
#include "app/features/review_page/presentation/desktop_review_page_state.h"

#include <functional>

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "platform/state/worker_pool.h"
#include "tests/support/sqlite/full_disk.h"
#include "tests/unit/review_page/presentation/review_page_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using test::Json;

class ReviewPageStateTest : public test::ReviewPageTest
{ };

TEST(ReviewPageLevels, DueLevelsByTheLocalClock)
{
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    // Made after tzset, so its local time is Shanghai's.
    const QDateTime now(QDate(2025, 3, 10), QTime(22, 0));
    auto at = [](int day, int h, int m) { return QDateTime(QDate(2025, 3, day), QTime(h, m)).toMSecsSinceEpoch(); };
    struct Case
    {
        std::optional<qint64> due;
        int level;
    };
    // Due now or earlier is level 0, later on the same calendar day is 1, and from midnight on,
    // while less than 72 hours away, is 2. Counted from 22:00 on the 10th, the 72 hours end at
    // 22:00 on the 13th, and that moment is already outside.
    const Case cases[] = {
        {std::nullopt, -1},  {at(9, 8, 0), 0},                         // overdue
        {at(10, 22, 0), 0},                                            // exactly now
        {at(10, 23, 59), 1}, {at(11, 0, 0), 2},                        // tomorrow 00:00
        {at(12, 21, 0), 2},  {at(13, 21, 59), 2}, {at(13, 22, 0), -1}, // 72 hours on
        {at(13, 23, 0), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.due ? QDateTime::fromMSecsSinceEpoch(*c.due).toString().toStdString() : "none");
        ReviewTaskVO task;
        task.nextReviewTime = c.due;
        EXPECT_EQ(DesktopReviewPageState::levelOf(task, now), c.level);
    }
}

// The day ends at midnight of the clock's own zone, not of the process's.
TEST(ReviewPageLevels, TheDayFollowsTheClocksZone)
{
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    const QTimeZone tokyo("Asia/Tokyo");
    ASSERT_TRUE(tokyo.isValid());
    // The same nine hours as a plain offset: the level must not depend on whether the zone has a
    // name.
    const QTimeZone plusNine(9 * 3600);
    for (const QTimeZone& zone : {tokyo, plusNine, QTimeZone::utc()}) {
        SCOPED_TRACE(zone.id().toStdString());
        const QDateTime now(QDate(2025, 1, 31), QTime(23, 30), zone);
        // Days above 31 run on into February, so day 32 is 1 February.
        auto at = [&zone](int day, int h, int m) {
            return QDateTime(QDate(2025, day > 31 ? 2 : 1, day > 31 ? day - 31 : day), QTime(h, m), zone)
                .toMSecsSinceEpoch();
        };
        // Reading the process's zone would go wrong here: midnight in Tokyo is 23:00 on the 31st
        // in Shanghai, so day 32 at 00:00 would still pass for today and give 1 instead of 2.
        const std::pair<qint64, int> cases[] = {
            {at(31, 23, 59), 1}, // later today in that zone
            {at(32, 0, 0), 2},   // its midnight
            {at(32, 0, 40), 2},
        };
        for (const auto& [due, level] : cases) {
            ReviewTaskVO task;
            task.nextReviewTime = due;
            EXPECT_EQ(DesktopReviewPageState::levelOf(task, now), level) << due;
        }
    }
}

TEST(ReviewPageTitles, PlainTitleOfMarkdownTitles)
{
    // Heading and emphasis marks are dropped. A title of nothing but blanks counts as empty and
    // gets the placeholder.
    EXPECT_EQ(DesktopReviewPageState::plainTitle(u"# **光合作用**"_s), u"光合作用"_s);
    EXPECT_EQ(DesktopReviewPageState::plainTitle(u"  "_s), u"无标题笔记"_s);
    EXPECT_EQ(DesktopReviewPageState::plainTitle(QString()), u"无标题笔记"_s);
}

TEST_F(ReviewPageStateTest, AQueueStartsAtTheChosenDueTaskAndWraps)
{
    seedNote("A", "nA", "甲", -40);
    seedNote("B", "nB", "乙", -30);
    seedNote("C", "nC", "丙", -20);
    seedNote("D", "nD", "丁", -10);
    seedNote("L", "nL", "后", 120); // due later today: not in the queue
    makeState();
    start(u"C"_s);
    // The due tasks stand in order of due time, A to D; from C the queue runs to D and then goes
    // on with A and B.
    EXPECT_EQ(queueIds(), (QStringList{u"C"_s, u"D"_s, u"A"_s, u"B"_s}));
    const ReviewPageFields& f = m_state->fields();
    EXPECT_TRUE(f.modalOpen);
    EXPECT_EQ(f.index, 0);
    EXPECT_EQ(m_state->currentTask()->id, u"C"_s);

    // A second start while the modal is open does nothing.
    m_state->startReview(pendingTask(u"A"_s));
    // Checked at once, without a wait: a start that was accepted would have set this flag before
    // returning.
    EXPECT_FALSE(m_state->fields().starting);
    EXPECT_EQ(queueIds().front(), u"C"_s);
}

TEST_F(ReviewPageStateTest, ATaskNotYetDueIsReviewedAlone)
{
    seedNote("A", "nA", "甲", -40);
    seedNote("L", "nL", "后", 24 * 60);
    seedNote("U", "nU", "未排", std::nullopt);
    makeState();
    start(u"L"_s);
    // A is due but does not join, as a task that is not due brings no others with it. The same
    // holds below for U, which has no due time at all.
    EXPECT_EQ(queueIds(), QStringList{u"L"_s});
    m_state->closeModal();
    start(u"U"_s);
    EXPECT_EQ(queueIds(), QStringList{u"U"_s});
}

TEST_F(ReviewPageStateTest, SeventyOverdueTasksGiveAQueueOfTheFiftyLoaded)
{
    for (int i = 0; i < 70; ++i) {
        const std::string id = "T" + std::to_string(100 + i);
        const std::string note = "n" + std::to_string(100 + i);
        // Due times rise with i, so T100 is the most overdue and comes first.
        seedNote(id.c_str(), note.c_str(), "笔记", -1000 + i);
    }
    makeState();
    start(u"T100"_s);
    // The queue is made of the rows the list has loaded, one page of 50, and not of all that are
    // due.
    EXPECT_EQ(m_state->fields().queue.size(), 50);
}

// A row of a later page, chosen while the list is read afresh from its top,
// still opens itself rather than the first due task.
TEST_F(ReviewPageStateTest, AChosenDueTaskBeyondTheFirstPageOpensItself)
{
    for (int i = 0; i < 120; ++i) {
        const std::string id = "T" + std::to_string(100 + i);
        const std::string note = "n" + std::to_string(100 + i);
        seedNote(id.c_str(), note.c_str(), "笔记", -1000 + i);
    }
    makeState();
    ASSERT_EQ(pendingItems().size(), 50);
    // Built by hand, because T210 is not among the 50 rows loaded so far and pendingTask looks
    // only there.
    ReviewTaskVO far;
    far.id = u"T210"_s;
    far.folderId = u"n210"_s;
    // The same due time T210 was seeded with: it is row i = 110, so -1000 + 110 = -890 minutes.
    far.nextReviewTime = appNow() + qint64(-1000 + 110) * 60'000;
    m_state->startReview(far);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_state->fields().starting; }, 30'000));
    ASSERT_TRUE(m_state->currentTask());
    EXPECT_EQ(m_state->currentTask()->id, u"T210"_s);
    EXPECT_EQ(queueIds().mid(0, 2), (QStringList{u"T210"_s, u"T211"_s}));
    // T210 is at index 110, so at least 111 rows must have been loaded to reach it.
    EXPECT_GE(pendingItems().size(), 111);
}

TEST_F(ReviewPageStateTest, AChosenTaskGoneFromTheListIsStillReviewedUnlessItIsDue)
{
    seedNote("A", "nA", "甲", -40);
    seedNote("L", "nL", "后", 24 * 60);
    makeState();
    // Both tasks are fetched while their rows exist, since the table is emptied next.
    const ReviewTaskVO later = pendingTask(u"L"_s);
    const ReviewTaskVO due = pendingTask(u"A"_s);
    DatabaseService::deleteRows(u"user_plan_task"_s);

    m_state->startReview(later);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_state->fields().starting; }, 30'000));
    // A task that is not due forms its queue by itself, so its missing row does not matter at this
    // point.
    EXPECT_EQ(queueIds(), QStringList{u"L"_s});
    m_state->closeModal();

    m_state->startReview(due);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_state->fields().starting; }, 30'000));
    // A due task needs the queue of due tasks, and that is empty after the fresh read, so no modal
    // opens.
    EXPECT_FALSE(m_state->fields().modalOpen);
    EXPECT_EQ(m_ui.toasts.back(), std::make_pair(ReviewToastKind::info, u"暂无可复习的笔记"_s));
}

TEST_F(ReviewPageStateTest, SpaceRevealsThenWaitsForTheGradeThenMovesOnAndEnds)
{
    seedNote("A", "nA", "甲", -20);
    seedNote("B", "nB", "乙", -10);
    makeState();
    start(u"A"_s);
    m_state->onSpace();
    EXPECT_TRUE(m_state->fields().revealed);
    m_state->onSpace(); // revealed, not graded: nothing
    EXPECT_EQ(m_state->fields().index, 0);
    EXPECT_TRUE(m_state->fields().revealed);

    m_state->grade(3);
    waitUntilGraded();
    EXPECT_TRUE(m_state->fields().graded);
    EXPECT_EQ(m_state->fields().lastGrade, 3);
    m_state->onSpace();
    EXPECT_EQ(m_state->fields().index, 1);
    EXPECT_FALSE(m_state->fields().revealed);
    EXPECT_FALSE(m_state->fields().graded);
    EXPECT_EQ(m_state->fields().lastGrade, std::nullopt);

    m_state->onSpace();
    m_state->grade(2);
    waitUntilGraded();
    // Taken right before the last step, so that the wait below sees only a read that follows it.
    const int readsBefore = m_gated->pageReads;
    m_state->onSpace(); // the last task: the review ends and the list reloads
    EXPECT_FALSE(m_state->fields().modalOpen);
    EXPECT_TRUE(m_state->fields().queue.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_gated->pageReads > readsBefore; }, 30'000));
}

TEST_F(ReviewPageStateTest, DigitKeysFollowTheGradeSetAndOnlyWhileGradingIsOpen)
{
    struct Case
    {
        int algorithmType;
        int key;
        std::optional<int> stored; // last_grade after the key; none: not graded
    };
    // A digit is a position in the grade set of the task's algorithm: key 4 stores 5 for type 1
    // but 3 for type 0, and for type 1 key 5 has no grade.
    const Case cases[] = {
        {1, 5, std::nullopt}, {1, 4, 5}, {1, 1, 0}, {0, 6, 5}, {0, 1, 0}, {0, 4, 3},
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const std::string id = "K" + std::to_string(i);
        const std::string note = "nK" + std::to_string(i);
        seedNote(id.c_str(), note.c_str(), "键", -5 - i, cases[i].algorithmType);
    }
    makeState();
    // Grades expected to have been stored so far. A task with a valid key gets the key four times,
    // and only the second press may add one.
    int completions = 0;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "type " << c.algorithmType << " key " << c.key);
        const std::string id = "K" + std::to_string(i);
        start(QString::fromStdString(id));
        ASSERT_EQ(m_state->currentTask()->id, QString::fromStdString(id));
        m_state->onDigit(c.key); // before the reveal: inert, not even a hint
        EXPECT_FALSE(m_state->fields().grading);
        EXPECT_TRUE(m_ui.toasts.isEmpty());
        m_state->onSpace();
        m_state->onDigit(c.key);
        if (c.stored) {
            ++completions;
            EXPECT_TRUE(m_state->fields().grading);
            m_state->onDigit(c.key); // while the grade is stored: inert
            waitUntilGraded();
            EXPECT_TRUE(m_state->fields().graded);
            m_state->onDigit(c.key); // after it: inert
            // Nothing should be running here, but if the key did start another grade, this lets it
            // finish and show in the count below.
            waitUntilGraded();
            EXPECT_EQ(taskColumns(id.c_str())["last_grade"], *c.stored);
        } else {
            EXPECT_FALSE(m_state->fields().grading);
        }
        EXPECT_EQ(m_gated->completions, completions);
        // Needed before the next round, as a start is ignored while the modal is open.
        m_state->closeModal();
    }
}

TEST_F(ReviewPageStateTest, GradingBeforeTheRevealOnlyAsksForIt)
{
    seedNote("A", "nA", "甲", -20);
    makeState();
    start(u"A"_s);
    // Called directly, grade answers too early a call with a hint, where the digit keys stay
    // silent.
    m_state->grade(3);
    EXPECT_EQ(m_ui.toasts.back(), std::make_pair(ReviewToastKind::info, u"请先显示答案"_s));
    EXPECT_FALSE(m_state->fields().grading);
}

TEST_F(ReviewPageStateTest, EscapeClosesTheModalThenClearsTheSelectionThenGoesBack)
{
    seedNote("A", "nA", "甲", -20);
    makeState();
    int backs = 0;
    auto onBack = [&backs] { ++backs; };
    start(u"A"_s);
    m_state->onEscape(onBack);
    EXPECT_FALSE(m_state->fields().modalOpen);
    m_state->setSelectedTaskId(u"A"_s);
    m_state->onEscape(onBack);
    EXPECT_EQ(m_state->fields().selectedTaskId, std::nullopt);
    // The callback runs only when neither a modal nor a selection is left, so the first two
    // presses have not reached it.
    EXPECT_EQ(backs, 0);
    m_state->onEscape(onBack);
    EXPECT_EQ(backs, 1);
}

TEST_F(ReviewPageStateTest, AFailedGradeCanBeGivenAgain)
{
    seedNote("A", "nA", "甲", -20);
    makeState();
    start(u"A"_s);
    m_state->reveal();
    DatabaseService::deleteRows(u"user_plan_task"_s); // the task goes under the open modal
    m_state->grade(4);
    // Returns after a failure too: it waits for the storing to end, not for success.
    waitUntilGraded();
    EXPECT_EQ(m_ui.toasts.back(), std::make_pair(ReviewToastKind::error, u"评分失败：任务不存在"_s));
    EXPECT_FALSE(m_state->fields().graded);
    EXPECT_EQ(m_state->fields().lastGrade, std::nullopt);
    EXPECT_TRUE(m_state->gradeKeysEnabled());

    // Brings the task back under its old id with a new note, as only the task rows were deleted
    // and nA still exists. The modal that stayed open can then grade it without a new start.
    seedNote("A", "nA2", "甲", -20);
    m_state->grade(4);
    waitUntilGraded();
    EXPECT_TRUE(m_state->fields().graded);
}

// The disk is there before the database opens, so it can fill under it.
class ReviewPageFullDiskTest : public test::ReviewPageTest
{
protected:
    // Being a member of the fixture, it is constructed before SetUp and destroyed after TearDown.
    test::FullDisk m_disk;
};

// Each write of the review page that meets a full disk says why, after its
// action word, and changes nothing.
TEST_F(ReviewPageFullDiskTest, WritesOnAFullDiskSayWhy)
{
    seedNote("A", "nA", "甲", -20);
    seedNote("B", "nB", "乙", -10);
    makeState();
    const QString full = u"磁盘空间不足，请清理磁盘后重试"_s;
    struct Case
    {
        const char* kind;
        std::function<void()> write;
        QString toast;
    };
    const Case cases[] = {
        {"grade",
         [this] {
             // Starting and revealing also happen on the full disk here, so neither may depend on
             // a write.
             start(u"A"_s);
             m_state->reveal();
             m_state->grade(4);
             waitUntilGraded();
         },
         u"评分失败："_s + full},
        {"cancel",
         [this] {
             m_state->cancelReviewForTask(pendingTask(u"A"_s));
             m_ui.pendingAnswer(true);
         },
         u"取消复习失败："_s + full},
        {"delete",
         [this] {
             m_state->deleteNoteFromQueue(pendingTask(u"B"_s));
             m_ui.pendingAnswer(true);
         },
         u"删除笔记失败："_s + full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Toasts add up over the cases, so the wait is for one more than before.
        const auto before = m_ui.toasts.size();
        test::FullDisk::setFull(true);
        c.write();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_ui.toasts.size() > before; }, 30'000));
        test::FullDisk::setFull(false);
        EXPECT_EQ(m_ui.toasts.back(), std::make_pair(ReviewToastKind::error, c.toast));
    }
    // The failed grade did not count as a review, and the failed cancel and delete left both tasks
    // and both notes in place.
    EXPECT_EQ(taskColumns("A")["review_count"], 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_plan_task WHERE delete_time IS NULL"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE delete_time IS NULL"), 2);
}

TEST_F(ReviewPageStateTest, AGradeFinishingAfterItsQueueClosedMarksNoOtherQueue)
{
    seedNote("A", "nA", "甲", -20);
    seedNote("B", "nB", "乙", 24 * 60);
    makeState();
    start(u"A"_s);
    m_state->reveal();
    m_state->grade(3);
    m_state->closeModal(); // the grade is still being stored: its answer comes through the event loop
    // Closing the modal neither stops the grade nor clears its flag.
    EXPECT_TRUE(m_state->fields().grading);
    waitUntilGraded();
    start(u"B"_s);
    EXPECT_TRUE(m_state->fields().modalOpen);
    EXPECT_FALSE(m_state->fields().graded);
    // A's grade is still stored although its modal is gone; only the mark on the newly opened
    // queue is held back.
    EXPECT_EQ(taskColumns("A")["review_count"], 1);
}

TEST_F(ReviewPageStateTest, TheMenuActionsAskFirstAndADismissedQuestionChangesNothing)
{
    seedNote("A", "nA", "甲", -20);
    seedNote("B", "nB", "乙", -10);
    makeState();
    m_state->setSelectedTaskId(u"A"_s);

    m_state->showTaskMenu(pendingTask(u"A"_s), {10, 10});
    // Menu entries are chosen by index: 0 cancels the review, 1 deletes the note.
    m_ui.pendingChoice(0);
    ASSERT_EQ(m_ui.questions.size(), 1);
    EXPECT_EQ(m_ui.questions[0].title, u"取消复习"_s);
    EXPECT_EQ(m_ui.questions[0].text, u"取消后「甲」将不再出现在复习队列中，笔记内容保留。"_s);
    // Closing the question without an answer and answering no, as below, must both leave
    // everything as it was.
    m_ui.pendingAnswer(std::nullopt); // dismissed
    m_state->showTaskMenu(pendingTask(u"B"_s), {10, 10});
    m_ui.pendingChoice(1);
    EXPECT_EQ(m_ui.questions[1].text, u"删除后「乙」及其卡片、复习记录将一并移除，不可恢复。"_s);
    EXPECT_TRUE(m_ui.questions[1].destructive);
    m_ui.pendingAnswer(false);
    // Since nothing should happen, there is no event to wait for. Running the event loop once and
    // draining the worker pool gives an unwanted write the time to land before the rows are
    // counted.
    QTest::qWait(0);
    platform::workerPool().waitForDone();
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_plan_task WHERE delete_time IS NULL"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE delete_time IS NULL"), 2);
    EXPECT_EQ(m_state->fields().selectedTaskId, u"A"_s);
    EXPECT_TRUE(m_ui.toasts.isEmpty());
}

TEST_F(ReviewPageStateTest, CancelAndDeleteWriteTheirRowsAndSaySo)
{
    seedNote("A", "nA", "甲", -20);
    seedNote("B", "nB", "乙", -10);
    seedCard("nB", "question", "问");
    makeState();
    m_state->setSelectedTaskId(u"A"_s);

    m_state->cancelReviewForTask(pendingTask(u"A"_s));
    m_ui.pendingAnswer(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_ui.toasts.isEmpty(); }, 30'000));
    EXPECT_EQ(m_ui.toasts.back(), std::make_pair(ReviewToastKind::success, u"已取消「甲」的复习"_s));
    // The cancelled task was the selected one, so the selection goes with it.
    EXPECT_EQ(m_state->fields().selectedTaskId, std::nullopt);
    // The row stays and is marked with a delete time. Cancelling touches the task only, so the
    // note nA must still be live.
    EXPECT_FALSE(taskColumns("A")["delete_time"].is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE id = 'nA' AND delete_time IS NULL"), 1);
    // The deletion is also queued for sync.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_items WHERE entity_type = 'TASK' AND operation = 'DELETE'"), 1);

    m_state->deleteNoteFromQueue(pendingTask(u"B"_s));
    m_ui.pendingAnswer(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_ui.toasts.size() == 2; }, 30'000));
    EXPECT_EQ(m_ui.toasts.back(), std::make_pair(ReviewToastKind::success, u"已删除笔记「乙」"_s));
    // Deleting the note takes its card and its task along, each marked in its own table.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE id = 'nB' AND delete_time IS NOT NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM note_cards WHERE folder_id = 'nB' AND delete_time IS NOT NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_plan_task WHERE id = 'B' AND delete_time IS NOT NULL"), 1);
    // Each kind of row has its own delete entry for sync. TASK already has one from cancelling A,
    // so the count may be higher than one.
    for (const char* entity : {"FOLDER", "CARD", "TASK"}) {
        SCOPED_TRACE(entity);
        EXPECT_GE(count((std::string("SELECT COUNT(*) FROM sync_items WHERE operation = 'DELETE' AND entity_type = '")
                         + entity + "'")
                            .c_str()),
                  1);
    }
}

TEST_F(ReviewPageStateTest, ADeleteThatRemovesNothingIsReportedAsAFailure)
{
    seedNote("A", "nA", "甲", -20);
    makeState();
    ReviewTaskVO noNote = pendingTask(u"A"_s);
    // Only this copy loses its note id; the delete then has nothing to act on, even though the
    // question is answered with yes.
    noNote.folderId.clear();
    m_state->deleteNoteFromQueue(noNote);
    m_ui.pendingAnswer(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_ui.toasts.isEmpty(); }, 30'000));
    EXPECT_EQ(m_ui.toasts.back(), std::make_pair(ReviewToastKind::error, u"删除笔记失败：请选择要删除的项目"_s));
}

TEST_F(ReviewPageStateTest, CardsAreReadWhenATaskBecomesCurrent)
{
    seedNote("A", "nA", "甲", -20);
    seedNote("B", "nB", "乙", -10);
    seedCard("nA", "question", "问甲");
    seedCard("nA", "supplement", "补", {}, 500);
    seedCard("nA", "answer", "答甲", {}, 2000);
    makeState();
    start(u"A"_s);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_state->currentCards().size() == 3; }, 30'000));
    const QList<NoteCard> cards = m_state->currentCards();
    EXPECT_EQ(cards[0].cardType, u"question"_s);
    // The supplement was seeded before the answer but is read back last, so the cards do not come
    // in the order they were added.
    EXPECT_EQ(cards[2].cardType, u"supplement"_s);
    m_state->reveal();
    m_state->grade(3);
    waitUntilGraded();
    m_state->next();
    EXPECT_TRUE(m_state->currentCards().isEmpty()); // B has none: asked once, shown without cards
    // This set tells a note that was asked for and has no cards from one that has not been asked
    // for yet; an empty card list alone could be either.
    EXPECT_TRUE(m_state->fields().requestedCardNoteIds.contains(u"nB"_s));
}

} // namespace
} // namespace bw

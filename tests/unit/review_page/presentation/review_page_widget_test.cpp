// The review page as a user drives it: keys, clicks, the task menu and its
// dialogs, over the real holders and a temporary database.
#include "app/features/review_page/presentation/desktop_review_page.h"

#include <array>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/components/review_buttons.h"
#include "app/features/review_page/presentation/review_list_view.h"
#include "app/features/review_page/presentation/review_modal.h"
#include "app/features/review_page/presentation/review_sky_view.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/ui/overlay_host.h"
#include "tests/support/ids_of.h"
#include "tests/support/toast_text.h"
#include "tests/unit/review_page/presentation/review_page_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using test::Json;

// Puts a real page in a real window and drives it with mouse and key events. Tests seed rows
// first, then call show or showSky, then act through the helpers, which look widgets up afresh at
// each call because the page replaces them as its state changes.
class ReviewPageWidgetTest : public test::ReviewPageTest
{
protected:
    // The page must go before the base tears down the scope and database it works on. Deleting the
    // window takes the page along, and a null window, left by a test that failed early, does no
    // harm.
    void TearDown() override
    {
        ToastUtils::hideLoading();
        delete m_window;
        test::ReviewPageTest::TearDown();
    }

    // The page in its sky; the tests that only need to open a task use the list.
    DesktopReviewPage& showSky(int width = 1280)
    {
        m_window = new QWidget;
        m_window->resize(width, 820);
        m_page = new DesktopReviewPage(
            m_scope, [this] { ++m_backs; }, m_window);
        m_page->resize(m_window->size());
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        m_window->activateWindow();
        m_page->setFocus();
        waitForPending();
        return *m_page;
    }
    // Needs at least one seeded task: with an empty list the wait for cards runs its full time and
    // fails.
    DesktopReviewPage& show()
    {
        showSky();
        m_page->state().setListMode(true);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !cards().isEmpty(); }, 30000));
        return *m_page;
    }
    [[nodiscard]] QList<QWidget*> cards() const
    {
        return m_page->listView()->findChildren<QWidget*>(u"reviewListCard"_s);
    }
    // Null when no such card is loaded, which the tests also use to see that a card has gone.
    QWidget* row(const QString& taskId) const
    {
        for (QWidget* r : cards())
            if (r->property("taskId").toString() == taskId)
                return r;
        return nullptr;
    }
    [[nodiscard]] static QStringList queueIdsOf(const DesktopReviewPage& page)
    {
        return test::idsOf(page.state().fields().queue);
    }
    // The point is in the sky view's own coordinates, so clicks at it must be sent to that view. A
    // missing bubble records a failure and gives the origin.
    [[nodiscard]] QPoint bubble(const QString& taskId) const
    {
        for (const BubbleSpec& spec : m_page->skyView()->specs())
            if (spec.task.id == taskId)
                return ReviewSkyView::bubbleCentre(spec).toPoint();
        ADD_FAILURE() << "no bubble " << taskId.toStdString();
        return {};
    }
    // The modal comes up some time after the click, so it is waited for. A failed assertion leaves
    // just this helper, and the test goes on without an open modal.
    void open(const QString& taskId)
    {
        QWidget* r = row(taskId);
        ASSERT_NE(r, nullptr);
        QTest::mouseClick(r, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_page->modal()->isVisible(); }, 30000));
    }
    // Sends the key to the page itself, whatever has the focus. Tests of an input field send their
    // keys to that field instead.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(m_page, Qt::Key(k), mods); }
    // A missing label gives a null string, so an expectation fails with a message where a null
    // pointer would crash.
    [[nodiscard]] QString modalText(const char* name) const
    {
        auto* label = m_page->modal()->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }
    [[nodiscard]] QString counter() const
    {
        return m_page->modal()->findChild<QLabel*>(u"counter"_s)->property("plainText").toString();
    }
    [[nodiscard]] QList<HoverButton*> rateButtons() const
    {
        return m_page->modal()->findChildren<HoverButton*>(u"rateButton"_s);
    }
    // The row's rectangle is in window coordinates. The widget lying under its centre gets the
    // click, with the point mapped into that widget, so the event lands where a user's would.
    void clickMenuRow(int index)
    {
        platform::OverlayHost& host = platform::OverlayHost::of(m_page);
        const QRect r = host.menuRowRect(index);
        QWidget* layer = host.topContent()->parentWidget();
        QWidget* target = layer->childAt(r.center());
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(m_window, r.center()));
    }
    // Checks that exactly one layer opened, the menu, so that a test then picking a row is not
    // talking to something else.
    void rightClick(const QString& taskId)
    {
        QWidget* r = row(taskId);
        QTest::mouseClick(r, Qt::RightButton, {}, QPoint(30, 20));
        ASSERT_EQ(platform::OverlayHost::of(m_page).layerCount(), 1);
    }
    // Acts on the topmost layer, so the menu that led to the dialog must have closed by then. The
    // buttons are found by object name, not by their wording.
    void answerDialog(const char* button)
    {
        QWidget* dialog = platform::OverlayHost::of(m_page).topContent();
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    }

    QWidget* m_window = nullptr;
    // Owned by the window. It stays null in the test that builds its own page, where the helpers
    // that go through it cannot be used.
    DesktopReviewPage* m_page = nullptr;
    int m_backs = 0;
};

TEST_F(ReviewPageWidgetTest, AKeyboardGradeWritesTheTaskItsLogAndTheJournal)
{
    // The last argument picks FSRS-7, and the task has been due for a minute.
    seedNote("T1", "n1", "光合作用", -1, 1);
    seedCard("n1", "question", "问");
    seedCard("n1", "answer", "答");
    show();
    open(u"T1"_s);
    key(Qt::Key_Space);
    // The third button, whose value on this scale is also 3; the fourth would store 5.
    key(Qt::Key_3);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_page->state().fields().graded; }, 30'000));
    const Json task = taskColumns("T1");
    EXPECT_EQ(task["review_count"], 1);
    EXPECT_EQ(task["last_grade"], 3);
    EXPECT_GT(task["next_review_time"].get<qint64>(), appNow());
    EXPECT_EQ(count("SELECT COUNT(*) FROM review_log WHERE task_id = 'T1'"), 1);
    // The counts run over the whole journal, so they show that the one grade wrote one task update
    // and one log entry, and that the rows seeded directly left no entry of these kinds.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_items WHERE entity_type = 'TASK' AND operation = 'UPDATE'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_items WHERE entity_type = 'REVIEW_LOG' AND operation = 'CREATE'"), 1);
    EXPECT_EQ(modalText("doneText"), u"本轮复习完成"_s);

    key(Qt::Key_Return); // the last task: the review ends
    EXPECT_FALSE(m_page->modal()->isVisible());
    // The focus has to come back to the page, or its keys would stop working after a review.
    EXPECT_TRUE(m_page->hasFocus());
}

// The modal comes up once the page's picture is blurred on a worker: a
// review closed before that leaves the page as it was.
TEST_F(ReviewPageWidgetTest, AReviewClosedBeforeItsModalComesUpLeavesThePage)
{
    seedNote("T1", "n1", "光合作用", -1, 1);
    seedCard("n1", "question", "问");
    show();
    int closes = 0;
    // Closes the review at the first change that has a current task, which is before the modal is
    // shown. The call is queued so that it runs after the signal has been delivered and not inside
    // it, and the counter keeps the change caused by closing from queuing another.
    QObject::connect(&m_page->state(), &DesktopReviewPageState::changed, m_page, [this, &closes] {
        if (!m_page->state().currentTask() || closes > 0)
            return;
        ++closes;
        QMetaObject::invokeMethod(
            m_page, [this] { m_page->state().closeModal(); }, Qt::QueuedConnection);
    });
    QTest::mouseClick(row(u"T1"_s), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([this, &closes] { return closes == 1 && !m_page->state().fields().modalOpen; }, 30'000));
    // Gives the late picture time to arrive; without this wait the check below would pass even if
    // it still brought the modal up.
    QTest::qWait(300); // the blur's worker is back
    EXPECT_FALSE(m_page->modal()->isVisible());
}

// Return and the keypad's Enter are two different keys in Qt, and only the first is bound to
// reveal. Digits work from both places.
TEST_F(ReviewPageWidgetTest, ReturnRevealsButKeypadEnterDoesNotAndKeypadDigitsGrade)
{
    seedNote("T1", "n1", "甲", -1, 1);
    show();
    open(u"T1"_s);
    // The modifier makes this the keypad's key, as a keyboard would send it.
    key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(m_page->state().fields().revealed);
    key(Qt::Key_5, Qt::ControlModifier); // modifiers: no binding
    key(Qt::Key_Return);
    EXPECT_TRUE(m_page->state().fields().revealed);
    key(Qt::Key_5); // FSRS-7 has no fifth grade
    // Read at once: a key that had been taken would have set the flag.
    EXPECT_FALSE(m_page->state().fields().grading);
    key(Qt::Key_4, Qt::KeypadModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_page->state().fields().graded; }, 30'000));
    // A digit is a position and not a value: the fourth FSRS-7 button stores 5.
    EXPECT_EQ(taskColumns("T1")["last_grade"], 5);
}

// The four are due in the order A, B, C, D, and the review is opened at C. The queue starts with
// the chosen task, runs on to the end and then takes the ones before it, so none is skipped.
TEST_F(ReviewPageWidgetTest, TheHeaderFollowsTheQueueFromTheChosenTask)
{
    seedNote("A", "nA", "甲", -40);
    seedNote("B", "nB", "乙", -30);
    seedNote("C", "nC", "丙", -20);
    seedNote("D", "nD", "丁", -10);
    show();
    open(u"C"_s);
    const QStringList titles = {u"丙"_s, u"丁"_s, u"甲"_s, u"乙"_s};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(modalText("noteTitle"), titles[i]);
        // For the second task this is "2 / 4" with 2 left. What is left leaves out the task on
        // screen, so the last one reads 0.
        EXPECT_EQ(counter(), QString::number(i + 1) + u" / 4  剩余 "_s + QString::number(3 - i));
        EXPECT_DOUBLE_EQ(m_page->modal()->progress(), i / 4.0);
        key(Qt::Key_Space);
        // These tasks use the six-grade scale, where the fourth key stands for value 3, the grade
        // the banner names below.
        key(Qt::Key_4);
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_page->state().fields().graded; }, 30'000));
        // The bar moves on with the grade itself, before the next task is opened.
        EXPECT_DOUBLE_EQ(m_page->modal()->progress(), (i + 1) / 4.0);
        EXPECT_EQ(modalText("doneText"),
                  i == 3 ? u"本轮复习完成"_s : u"已记录：犹豫想起 · 还剩 "_s + QString::number(3 - i) + u" 个"_s);
        auto buttons = m_page->modal()->findChildren<GradientButton*>(u"gradientButton"_s);
        // Exactly one, so no button from the task before is still in the modal.
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons[0]->label(), i == 3 ? u"回到天空视图"_s : u"继续复习下一个"_s);
        // The same button leads to the next task or, after the fourth, ends the review, which is
        // why the modal is gone after the loop.
        QTest::mouseClick(buttons[0], Qt::LeftButton);
    }
    EXPECT_FALSE(m_page->modal()->isVisible());
}

TEST_F(ReviewPageWidgetTest, AFailedGradeSaysWhyAndLeavesTheBarEnabled)
{
    seedNote("T1", "n1", "甲", -1);
    show();
    open(u"T1"_s);
    key(Qt::Key_Space);
    // Takes the task away behind the page's back, so the grade passes the page and fails when it
    // is written.
    DatabaseService::deleteRows(u"user_plan_task"_s, u"id = 'T1'"_s);
    key(Qt::Key_4);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_page->state().fields().grading; }, 30'000));
    EXPECT_EQ(test::toastText(), u"评分失败：任务不存在"_s);
    // The buttons must be usable again, so that the user can retry, and no banner may claim the
    // grade was recorded.
    for (HoverButton* b : rateButtons())
        EXPECT_TRUE(b->isActive());
    EXPECT_EQ(m_page->modal()->findChild<QWidget*>(u"doneBanner"_s), nullptr);
}

// The two rows differ in reach: row 0 cancels the review and leaves the note, row 1 deletes the
// note with its cards and task. Both ask first, and each is tried with a refusal before it is
// accepted.
TEST_F(ReviewPageWidgetTest, TheTaskMenuCancelsAReviewAndDeletesANote)
{
    seedNote("A", "nA", "甲", -20);
    seedNote("B", "nB", "乙", -10);
    seedCard("nB", "question", "问");
    show();

    rightClick(u"A"_s);
    clickMenuRow(0);
    ASSERT_EQ(platform::OverlayHost::of(m_page).layerCount(), 1); // the question
    key(Qt::Key_Escape);                                          // only the dialog goes
    EXPECT_EQ(platform::OverlayHost::of(m_page).layerCount(), 0);
    EXPECT_EQ(m_backs, 0);
    // Escape counts as a refusal: the task is untouched, and the page did not go back either, as
    // the dialog used up the key.
    EXPECT_TRUE(taskColumns("A")["delete_time"].is_null());

    rightClick(u"A"_s);
    clickMenuRow(0);
    answerDialog("confirmAccept");
    ASSERT_TRUE(QTest::qWaitFor([] { return test::toastText() == u"已取消「甲」的复习"_s; }, 30'000));
    // Deleting sets delete_time and keeps the row, so the checks here look at that column and not
    // at whether the row exists.
    EXPECT_FALSE(taskColumns("A")["delete_time"].is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE id = 'nA' AND delete_time IS NULL"), 1);
    // The card goes when the list has been read again, which may be after the toast.
    ASSERT_TRUE(QTest::qWaitFor([this] { return row(u"A"_s) == nullptr; }, 30'000));

    rightClick(u"B"_s);
    clickMenuRow(1);
    answerDialog("confirmCancel");
    // Gives a deletion started by mistake time to reach the database, so the next check can catch
    // it.
    QTest::qWait(20);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE id = 'nB' AND delete_time IS NULL"), 1);
    rightClick(u"B"_s);
    clickMenuRow(1);
    answerDialog("confirmAccept");
    ASSERT_TRUE(QTest::qWaitFor([] { return test::toastText() == u"已删除笔记「乙」"_s; }, 30'000));
    // One deletion marks three tables: the note itself, its one card and its task.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE id = 'nB' AND delete_time IS NOT NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM note_cards WHERE folder_id = 'nB' AND delete_time IS NOT NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_plan_task WHERE id = 'B' AND delete_time IS NOT NULL"), 1);
}

TEST_F(ReviewPageWidgetTest, EscapeGoesBackOnlyWhenNothingIsOpen)
{
    seedNote("A", "nA", "甲", -20);
    show();
    open(u"A"_s);
    // Escape closes the innermost thing that is open, and just the second press, with nothing
    // open, calls the back callback.
    key(Qt::Key_Escape);
    EXPECT_FALSE(m_page->modal()->isVisible());
    EXPECT_EQ(m_backs, 0);
    key(Qt::Key_Escape);
    EXPECT_EQ(m_backs, 1);
}

TEST_F(ReviewPageWidgetTest, BuiltWithoutAParentThePageFindsItsScopeOnceInTheWindow)
{
    seedNote("A", "nA", "甲", -20);
    m_window = new QWidget;
    // This page is made without a scope, so it has to find one through the window it ends up in;
    // the scope is attached before the page is added and shown.
    m_scope.attachTo(m_window);
    auto* stack = new QVBoxLayout(m_window);
    auto* page = new DesktopReviewPage([this] { ++m_backs; }); // as the shell's page list makes it
    stack->addWidget(page);
    m_window->resize(1000, 700);
    m_window->show();
    // The sky view does not exist until the page has found its scope, hence the null check before
    // its bubbles are asked for.
    ASSERT_TRUE(
        QTest::qWaitFor([page] { return page->skyView() != nullptr && !page->skyView()->specs().isEmpty(); }, 30000));
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Escape);
    // One press gives one call, so the page was not set up twice when it was added and then shown.
    EXPECT_EQ(m_backs, 1);
}

// Follows a structured choice from the picked option to the stored grade: the pick is compared at
// the reveal, which brings up a suggestion, and the apply button grades with it.
TEST_F(ReviewPageWidgetTest, AStructuredChoiceSuggestsAGradeThatApplyGives)
{
    seedNote("T1", "n1", "选择", -1, 0);
    // Here "correct" is a plain string, while the modal's own tests give an array of keys.
    seedCard("n1", "choice", "能量工厂是？",
             Json{{"options",
                   Json::array({Json{{"key", "A"}, {"text", "核糖体"}}, Json{{"key", "B"}, {"text", "高尔基体"}},
                                Json{{"key", "C"}, {"text", "线粒体"}}})},
                  {"correct", "C"}});
    show();
    open(u"T1"_s);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return !m_page->modal()->findChildren<QWidget*>(u"choiceTile"_s).isEmpty(); }, 30000));
    // The option has to be picked before the reveal, as the suggestion judges what was answered by
    // then.
    for (QWidget* tile : m_page->modal()->findChildren<QWidget*>(u"choiceTile"_s))
        if (tile->property("optionKey") == u"C"_s)
            QTest::mouseClick(tile, Qt::LeftButton);
    key(Qt::Key_Space);
    EXPECT_EQ(modalText("suggestionText"), u"作答正确 · 建议评分 4（轻松回忆）"_s);
    auto* apply = m_page->modal()->findChild<HoverButton*>(u"applyButton"_s);
    ASSERT_NE(apply, nullptr);
    // Applying grades at once, with no digit pressed. The suggested 4 is the value that gets
    // stored, not a position on the bar.
    QTest::mouseClick(apply, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_page->state().fields().graded; }, 30'000));
    EXPECT_EQ(taskColumns("T1")["last_grade"], 4);
    // The button stays in place after the grade but is inactive, so the grade cannot be applied a
    // second time.
    EXPECT_FALSE(m_page->modal()->findChild<HoverButton*>(u"applyButton"_s)->isActive());
}

TEST_F(ReviewPageWidgetTest, DigitsTypedIntoABlankStayInIt)
{
    seedNote("T1", "n1", "填空", -1, 0);
    // One blank that accepts the single answer "2".
    seedCard("n1", "fill_blank", "1+1=____", Json{{"blanks", Json::array({Json{{"answers", {"2"}}}})}});
    show();
    open(u"T1"_s);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_page->modal()->findChild<QLineEdit*>(u"blankInput"_s); }, 30000));
    auto* input = m_page->modal()->findChild<QLineEdit*>(u"blankInput"_s);
    QTest::mouseClick(input, Qt::LeftButton);
    // Typed on purpose with a digit and a space: on the page these would grade and reveal, but
    // inside the input they must stay text.
    QTest::keyClicks(input, u"2 3"_s);
    EXPECT_EQ(input->text(), u"2 3"_s);
    EXPECT_FALSE(m_page->state().fields().revealed);
    // Blanks around an answer do not count against it: " 2 " is judged correct below.
    input->setText(u" 2 "_s);
    QTest::keyClick(input, Qt::Key_Return); // not taken by the input: it reveals
    EXPECT_TRUE(m_page->state().fields().revealed);
    // The pointer is still used after the reveal, so the field has to be kept and locked, not
    // replaced.
    EXPECT_TRUE(input->isReadOnly());
    EXPECT_EQ(modalText("suggestionText"), u"作答正确 · 建议评分 4（轻松回忆）"_s);
}

// Tests both sides of the limit: 1023 gives the narrow margin of 24, and 1024 already the wide one
// of 40.
TEST_F(ReviewPageWidgetTest, TheSkyHeaderMovesInBelow1024Pixels)
{
    seedNote("A", "nA", "甲", -20);
    showSky(1023);
    EXPECT_EQ(m_page->skyView()->headerRect().x(), 24);
    m_page->resize(1024, 820);
    EXPECT_EQ(m_page->skyView()->headerRect().x(), 40);
}

TEST_F(ReviewPageWidgetTest, TheSkySelectsFocusesAndStartsAReview)
{
    // One task for each band, with the clock at 15:00: A is overdue, B falls due at 16:00 the same
    // day, and C, 30 hours on, at 21:00 the next day.
    seedNote("A", "nA", "甲", -20);
    seedNote("B", "nB", "乙", 60);
    seedNote("C", "nC", "丙", 30 * 60);
    DesktopReviewPage& page = showSky();
    ReviewSkyView* sky = page.skyView();
    ASSERT_TRUE(sky->isVisible());
    ASSERT_EQ(sky->specs().size(), 3);
    // Taken before any click, to compare with after selecting and focusing: a new layout would
    // move the bubbles under the user's pointer.
    const int layouts = sky->layoutCount();

    // With no interval a single click takes effect without being held back for a possible second
    // one.
    sky->setDoubleClickInterval(0);
    QTest::mouseClick(sky, Qt::LeftButton, {}, bubble(u"B"_s));
    EXPECT_TRUE(QTest::qWaitFor([&page] { return page.state().fields().selectedTaskId == u"B"_s; }, 30'000));
    EXPECT_TRUE(sky->popupRect().has_value());
    // A point near the lower right corner, clear of the bubbles; clicking empty sky drops the
    // selection and its popup.
    QTest::mouseClick(sky, Qt::LeftButton, {}, QPoint(sky->width() - 30, sky->height() - 30));
    EXPECT_FALSE(page.state().fields().selectedTaskId.has_value());
    EXPECT_FALSE(sky->popupRect().has_value());

    // The chip with index 1 stands for level 1, which is B alone here. The other bubbles are
    // dimmed to 0.18 and not removed.
    QTest::mouseClick(sky, Qt::LeftButton, {}, sky->chipRect(1).center().toPoint());
    EXPECT_EQ(page.state().fields().focusedLevel, 1);
    for (const BubbleSpec& spec : sky->specs())
        EXPECT_DOUBLE_EQ(sky->opacityOf(spec.task.id.value_or(QString())), spec.level == 1 ? 1.0 : 0.18)
            << spec.task.id->toStdString();
    EXPECT_EQ(sky->layoutCount(), layouts); // selection and focus change no layout

    QTest::mouseDClick(sky, Qt::LeftButton, {}, bubble(u"A"_s));
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.modal()->isVisible(); }, 30'000));
    // The other two are not due yet, so the queue holds A alone.
    EXPECT_EQ(queueIdsOf(page), QStringList{u"A"_s});
}

TEST_F(ReviewPageWidgetTest, TheViewToggleSwitchesBetweenSkyAndList)
{
    for (const char* id : {"A", "B", "C", "D", "E"})
        seedNote(id, (std::string("n") + id).c_str(), "甲", -20);
    DesktopReviewPage& page = showSky();
    // Each view has its own toggle, and the argument picks the half: true for the list, false for
    // the sky.
    QTest::mouseClick(page.skyView(), Qt::LeftButton, {}, page.skyView()->toggleButtonRect(true).center().toPoint());
    EXPECT_TRUE(page.listView()->isVisible());
    EXPECT_FALSE(page.skyView()->isVisible());
    EXPECT_EQ(cards().size(), 5);
    // Lets the layout run, as the scroll bar's maximum is out of date before that.
    QTest::qWait(0);
    // Five cards fit: the list keeps no room for rows squeezed to their narrowest.
    EXPECT_EQ(page.listView()->scrollArea()->verticalScrollBar()->maximum(), 0);
    QTest::mouseClick(page.listView(), Qt::LeftButton, {}, page.listView()->toggleButtonRect(false).center().toPoint());
    EXPECT_TRUE(page.skyView()->isVisible());
    EXPECT_FALSE(page.listView()->isVisible());
}

// The list loads 50 at a time, so 120 tasks come as 50, 100 and 120. The read count, taken before
// the second page, shows how many reads a scroll really causes.
TEST_F(ReviewPageWidgetTest, TheListPagesThroughOneHundredTwentyTasks)
{
    for (int i = 0; i < 120; ++i) {
        const std::string id = "t" + std::to_string(i);
        const std::string note = "n" + std::to_string(i);
        seedNote(id.c_str(), note.c_str(), "题", i);
    }
    show();
    QScrollBar* bar = m_page->listView()->scrollArea()->verticalScrollBar();
    // The wait comes first: the maximum grows when new cards are laid out, and an old one would
    // stop short of the end.
    auto scrollToEnd = [bar] {
        QTest::qWait(0); // the new cards are laid out
        bar->setValue(bar->maximum());
    };
    EXPECT_EQ(cards().size(), 50);
    EXPECT_NE(m_page->listView()->findChild<QWidget*>(u"reviewListMore"_s), nullptr);
    const int reads = m_gated->pageReads;

    // Holds the next page read until the test opens the gate, so that the list can be examined
    // while it is loading.
    const std::shared_ptr<test::Gate> gate = keep(m_gated->gateNextPage());
    scrollToEnd();
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate->entered.load(); }, 30000));
    // Both a moved scroll bar and a direct call of the handler fall into the time the read is
    // held. The count must go up by one in the end, not two or three.
    bar->setValue(bar->maximum() - 10); // still loading: no second load
    m_page->listView()->onReviewListScroll();
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return cards().size() == 100; }, 30'000));
    EXPECT_EQ(m_gated->pageReads, reads + 1);

    scrollToEnd();
    ASSERT_TRUE(QTest::qWaitFor([this] { return cards().size() == 120; }, 30'000));
    // The row that announces more goes once everything is loaded.
    EXPECT_EQ(m_page->listView()->findChild<QWidget*>(u"reviewListMore"_s), nullptr);
}

// A user with a thousand due tasks scrolls to the end of the list and
// reviews a row there: that row opens, the header counts the whole list, and
// closing the review leaves the list where it stood.
TEST_F(ReviewPageWidgetTest, ARowPastTheFirstPagesOpensItselfAndTheListKeepsItsPlace)
{
    constexpr int count = 1010;
    for (int i = 0; i < count; ++i) {
        // Starting from 1000 keeps the ids four digits long, so t1000 to t2009. Due times run from
        // 2000 to 991 minutes ago, which puts t2009 last among the overdue ones.
        const std::string id = "t" + std::to_string(1000 + i);
        const std::string note = "n" + std::to_string(1000 + i);
        seedNote(id.c_str(), note.c_str(), "题", -2000 + i);
    }
    seedNote("L", "nL", "后", 24 * 60); // due tomorrow, within three days
    show();
    const QString header = u"共 1011 项 · 马上复习 1010 · 今天 0 · 三天内 1"_s;
    EXPECT_EQ(m_page->listView()->countsLine(), header) << "the whole list, not the 50 loaded";
    EXPECT_EQ(m_page->skyView()->bandCounts(), (std::array<qint64, 3>{1010, 0, 1})) << "the sky's chips too";
    QScrollBar* bar = m_page->listView()->scrollArea()->verticalScrollBar();
    // Each try scrolls to the end again, because every loaded page moves the end further down. It
    // takes 21 pages of 50, hence the longer limit.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bar->setValue(bar->maximum());
            return cards().size() == count + 1 && !m_scope.read(pendingTasksProvider).state().isLoading;
        },
        120'000));
    EXPECT_EQ(m_page->listView()->countsLine(), header);
    // Without this the last page might not be laid out, and the place noted here would differ from
    // the one after the review for that reason alone.
    QTest::qWait(0);
    bar->setValue(bar->maximum());
    const int place = bar->value();
    ASSERT_GT(place, 0);

    QWidget* last = row(u"t2009"_s);
    ASSERT_NE(last, nullptr);
    // The button is not taken for granted with the row: it is waited for before it is clicked.
    ASSERT_TRUE(QTest::qWaitFor([last] { return last->findChild<GradientButton*>() != nullptr; }, 30'000));
    QTest::mouseClick(last->findChild<GradientButton*>(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_page->modal()->isVisible(); }, 30'000));
    ASSERT_TRUE(m_page->state().currentTask());
    EXPECT_EQ(m_page->state().currentTask()->id, u"t2009"_s);
    // The clicked row comes first and the queue takes in the whole 1010 that are due; L, due
    // tomorrow, is not among them.
    EXPECT_TRUE(counter().startsWith(u"1 / 1010"_s)) << counter().toStdString();

    // Noted before closing. Waiting on the loading flag alone could succeed before the new read
    // has begun, and the checks would then see the old list.
    const int reads = m_gated->pageReads;
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_page->modal()->isVisible(); }, 30'000));
    // The end of the review reads the list afresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_gated->pageReads > reads; }, 30'000));
    waitForPending();
    QTest::qWait(0);
    // The fresh read must cover what had been loaded and not fall back to the first 50, as a
    // shorter list could not hold the old scroll position.
    EXPECT_EQ(cards().size(), count + 1) << "the loaded pages stay";
    EXPECT_EQ(bar->value(), place);
    EXPECT_EQ(m_page->listView()->countsLine(), header);
}

// A task due in a week can be opened from the list, but the overdue A does not join it: the due
// tasks form a queue just when the chosen one is due itself.
TEST_F(ReviewPageWidgetTest, ACardNotDueOpensAQueueOfOne)
{
    seedNote("A", "nA", "甲", -20);
    seedNote("B", "nB", "乙", 7 * 24 * 60);
    show();
    open(u"B"_s);
    EXPECT_EQ(queueIdsOf(*m_page), QStringList{u"B"_s});
}

} // namespace
} // namespace bw

/*
 * Drives the bubble sky of the review page with mouse events and checks what reaches the shared
 * page state. Tests seed notes, build a state and a view over it, and click on rectangles that the
 * view itself reports; the clicks change selection, focus, list mode or the review queue. Tests
 * that need moving bubbles set the global animation factor to 1 and put it back to 0 at their end,
 * since it outlives a single test. The entrance and float curves are checked without a window.
 */
#include <QTest>

#include "app/features/review/presentation/review_sky_view.h"
#include "tests/unit/review/presentation/review_page_fixture.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

class ReviewSkyViewTest : public test::ReviewPageTest
{
protected:
    void TearDown() override
    {
        // The view was given the page state and callbacks into this fixture, so it goes before the
        // base class tears down.
        delete m_sky;
        test::ReviewPageTest::TearDown();
    }
    // Builds the state and the view, waits until the window is exposed and then refreshes, so that
    // specs exist for the size asked for. Call it once per test: it overwrites m_sky, and TearDown
    // deletes only the last view.
    ReviewSkyView& show(int width = 1280, int height = 820)
    {
        DesktopReviewPageState& state = makeState();
        m_sky = new ReviewSkyView(
            state,
            [this] {
                return SkyInput{pendingItems(), false};
            },
            [this] { return m_device->now(); }, [this] { ++m_backs; });
        m_sky->resize(width, height);
        m_sky->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_sky));
        m_sky->refresh();
        return *m_sky;
    }
    void seedSix()
    {
        // The last argument is the due time in minutes from now: a and b are overdue, c is due in
        // an hour.
        seedNote("a", "na", "甲", -60);
        seedNote("b", "nb", "乙", -30);
        seedNote("c", "nc", "丙", 60);
        seedNote("d", "nd", "丁", 4 * 24 * 60); // beyond three days: no bubble
    }
    // Reads the view's current specs, so the sky must have been refreshed. An id without a bubble
    // records a failure and gives the origin, and the test runs on.
    [[nodiscard]] QPoint centreOf(const QString& id) const
    {
        for (const BubbleSpec& spec : m_sky->specs())
            if (spec.task.id == id)
                return ReviewSkyView::bubbleCentre(spec).toPoint();
        ADD_FAILURE() << "no bubble " << id.toStdString();
        return {};
    }

    ReviewSkyView* m_sky = nullptr;
    int m_backs = 0;
};

TEST_F(ReviewSkyViewTest, HeaderMarginFollowsTheWidth)
{
    seedSix();
    EXPECT_EQ(show(1023, 700).headerRect().x(), 24);
    // The margin switches at exactly 1024 pixels.
    m_sky->resize(1024, 700);
    EXPECT_EQ(m_sky->headerRect().x(), 40);
}

TEST_F(ReviewSkyViewTest, ClicksSelectFocusClearAndStart)
{
    seedSix();
    ReviewSkyView& sky = show();
    ASSERT_EQ(sky.specs().size(), 3);
    const int layouts = sky.layoutCount();

    QTest::mouseClick(&sky, Qt::LeftButton, {}, centreOf(u"c"_s));
    EXPECT_EQ(m_state->fields().selectedTaskId, u"c"_s);
    ASSERT_TRUE(sky.popupRect().has_value());
    // A click inside the popup keeps the selection; one on empty sky clears it.
    QTest::mouseClick(&sky, Qt::LeftButton, {}, sky.popupRect()->topLeft().toPoint() + QPoint(20, 8));
    EXPECT_EQ(m_state->fields().selectedTaskId, u"c"_s);
    QTest::mouseClick(&sky, Qt::LeftButton, {}, QPoint(sky.width() - 30, sky.height() - 30));
    EXPECT_FALSE(m_state->fields().selectedTaskId.has_value());
    sky.refresh();
    EXPECT_EQ(sky.layoutCount(), layouts); // a selection change does not lay out again

    // The chip is a toggle: a second click on the focused level returns to -1, no focus.
    QTest::mouseClick(&sky, Qt::LeftButton, {}, sky.chipRect(1).center().toPoint());
    EXPECT_EQ(m_state->fields().focusedLevel, 1);
    QTest::mouseClick(&sky, Qt::LeftButton, {}, sky.chipRect(1).center().toPoint());
    EXPECT_EQ(m_state->fields().focusedLevel, -1);
    EXPECT_DOUBLE_EQ(ReviewSkyView::bubbleOpacity(true), 0.18);

    QTest::mouseClick(&sky, Qt::LeftButton, {}, sky.toggleButtonRect(true).center().toPoint());
    EXPECT_TRUE(m_state->fields().listMode);
    m_state->setListMode(false);

    QTest::mouseDClick(&sky, Qt::LeftButton, {}, centreOf(u"a"_s));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_state->fields().starting; }, 30'000));
    // The double click starts a review at a, and b follows as the other due task; c is not due yet
    // and stays out.
    EXPECT_EQ(queueIds(), (QStringList{u"a"_s, u"b"_s}));
}

TEST_F(ReviewSkyViewTest, AnEarlyReviewFromThePopupOpensOneTask)
{
    seedSix();
    ReviewSkyView& sky = show();
    m_state->setSelectedTaskId(u"c"_s);
    QTest::mouseClick(&sky, Qt::LeftButton, {}, sky.popupButtonRect().center().toPoint());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_state->fields().starting; }, 30'000));
    EXPECT_EQ(queueIds(), QStringList{u"c"_s});
}

TEST_F(ReviewSkyViewTest, EmptySkyGoesBack)
{
    ReviewSkyView& sky = show();
    EXPECT_TRUE(sky.specs().isEmpty());
    QTest::mouseClick(&sky, Qt::LeftButton, {}, sky.emptyBackButtonRect().center().toPoint());
    EXPECT_EQ(m_backs, 1);
}

TEST(ReviewSkyEntrance, EasesInOverNineHundredMillisecondsUnlessAnimationsAreOff)
{
    platform::AnimationScale::setFactor(1);
    // The expected values fit a cubic ease-out: halfway, 1 - (1 - 0.5)^3 = 0.875. Times before 0
    // and after 900 ms are clamped to the ends.
    const std::pair<qint64, double> cases[] = {{-5, 0}, {0, 0}, {450, 0.875}, {900, 1}, {5000, 1}};
    for (const auto& [ms, t] : cases)
        EXPECT_DOUBLE_EQ(ReviewSkyView::entranceProgress(ms), t) << ms;
    platform::AnimationScale::setFactor(0);
    EXPECT_DOUBLE_EQ(ReviewSkyView::entranceProgress(0), 1);
}

// A bubble of another level than the focused one enters only up to 18 %.
TEST_F(ReviewSkyViewTest, AnEnteringBubbleOfAnUnfocusedLevelStaysDim)
{
    seedSix();
    platform::AnimationScale::setFactor(1);
    DesktopReviewPageState& state = makeState();
    // The focus is set before the view exists, so it already applies when the bubbles enter: c is
    // of level 1, a is overdue and of level 0.
    state.setFocusedLevel(1);
    m_sky = new ReviewSkyView(
        state,
        [this] {
            return SkyInput{pendingItems(), false};
        },
        [this] { return m_device->now(); }, [] {});
    m_sky->resize(1280, 820);
    m_sky->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_sky));
    m_sky->refresh();
    m_sky->repaint(); // the entrances start
    EXPECT_LE(m_sky->opacityOf(u"a"_s), 0.18);
    // Once c has reached full opacity, a must be resting at its cap.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_sky->opacityOf(u"c"_s) == 1.0; }, 30000));
    EXPECT_DOUBLE_EQ(m_sky->opacityOf(u"a"_s), 0.18);
    platform::AnimationScale::setFactor(0);
}

// The frame timer must not wake the machine while another page or the list is shown.
TEST_F(ReviewSkyViewTest, FramesRunOnlyWhileTheSkyIsShown)
{
    seedSix();
    platform::AnimationScale::setFactor(1);
    QWidget page;
    page.resize(1280, 820);
    // As a child of `page` the view is hidden and shown along with it, without a call on the view
    // itself.
    m_sky = new ReviewSkyView(
        makeState(),
        [this] {
            return SkyInput{pendingItems(), false};
        },
        [this] { return m_device->now(); }, [] {}, &page);
    EXPECT_FALSE(m_sky->framesRunning());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(m_sky->framesRunning());
    page.hide(); // the shell switched pages
    EXPECT_FALSE(m_sky->framesRunning());
    page.show();
    EXPECT_TRUE(m_sky->framesRunning());
    m_sky->hide(); // the list replaced the sky
    EXPECT_FALSE(m_sky->framesRunning());
    platform::AnimationScale::setFactor(0);
    m_sky->show();
    // Being visible is not enough: with animations off there are no frames to draw.
    EXPECT_FALSE(m_sky->framesRunning());
    // `page` is destroyed at the end of this test and would delete its children, leaving m_sky
    // dangling.
    m_sky->setParent(nullptr); // TearDown deletes it
}

TEST(ReviewSkyFloat, DriftsUpAndBackOverTwoPeriods)
{
    BubbleSpec spec;
    spec.floatPeriodMs = 4000;
    // The phase is a triangle wave, 4000 ms up and 4000 ms back: 6000 ms is halfway down, and 9000
    // ms is 1000 ms into the next round.
    const std::pair<qint64, double> cases[] = {{0, 0}, {1000, 0.25}, {4000, 1}, {6000, 0.5}, {8000, 0}, {9000, 0.25}};
    for (const auto& [ms, phase] : cases)
        EXPECT_DOUBLE_EQ(ReviewSkyView::floatPhase(spec, ms), phase) << ms;
}

} // namespace
} // namespace bw

#include <QPaintEvent>
#include <QTest>

#include "app/components/app_font.h"
#include "app/features/review_page/presentation/review_sky_view.h"
#include "tests/unit/review_page/presentation/review_page_fixture.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

class ReviewSkyViewTest : public test::ReviewPageTest
{
protected:
    void TearDown() override
    {
        delete m_sky;
        test::ReviewPageTest::TearDown();
    }
    ReviewSkyView& show(int width = 1280, int height = 820)
    {
        DesktopReviewPageState& state = makeState();
        m_sky = new ReviewSkyView(
            state,
            [this] {
                return SkyInput{pendingItems(), false};
            },
            [this] { return m_device->now(); }, [this] { ++m_backs; });
        m_sky->setDoubleClickInterval(0);
        if (m_clock)
            m_sky->setClock(m_clock);
        m_sky->resize(width, height);
        m_sky->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_sky));
        m_sky->refresh();
        return *m_sky;
    }
    // The six notes, animated, in a sky inside page (not shown yet).
    void skyInPage(QWidget& page)
    {
        seedSix();
        platform::AnimationScale::setFactor(1);
        page.resize(1280, 820);
        m_sky = new ReviewSkyView(
            makeState(),
            [this] {
                return SkyInput{pendingItems(), false};
            },
            [this] { return m_device->now(); }, [] {}, &page);
    }
    // The six notes drifting on a clock the test moves; every bubble is born at 0.
    ReviewSkyView& showDrifting(qint64& clock)
    {
        seedSix();
        platform::AnimationScale::setFactor(1);
        m_clock = [&clock] { return clock; };
        ReviewSkyView& sky = show();
        sky.repaint();
        return sky;
    }
    void seedSix()
    {
        seedNote("a", "na", "甲", -60);
        seedNote("b", "nb", "乙", -30);
        seedNote("c", "nc", "丙", 60);
        seedNote("d", "nd", "丁", 4 * 24 * 60); // beyond three days: no bubble
    }
    [[nodiscard]] QPoint centreOf(const QString& id) const
    {
        for (const BubbleSpec& spec : m_sky->specs())
            if (spec.task.id == id)
                return ReviewSkyView::bubbleCentre(spec).toPoint();
        ADD_FAILURE() << "no bubble " << id.toStdString();
        return {};
    }

    [[nodiscard]] qsizetype indexOf(const QString& id) const
    {
        for (qsizetype i = 0; i < m_sky->specs().size(); ++i)
            if (m_sky->specs()[i].task.id == id)
                return i;
        ADD_FAILURE() << "no bubble " << id.toStdString();
        return 0;
    }
    [[nodiscard]] bool selectedSoon(const QString& id) const
    {
        return QTest::qWaitFor([this, id] { return m_state->fields().selectedTaskId == id; }, 30'000);
    }

    ReviewSkyView* m_sky = nullptr;
    std::function<qint64()> m_clock;
    int m_backs = 0;
};

TEST_F(ReviewSkyViewTest, HeaderMarginFollowsTheWidth)
{
    seedSix();
    EXPECT_EQ(show(1023, 700).headerRect().x(), 24);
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
    ASSERT_TRUE(selectedSoon(u"c"_s));
    ASSERT_TRUE(sky.popupRect().has_value());
    // A click inside the popup keeps the selection; one on empty sky clears it.
    QTest::mouseClick(&sky, Qt::LeftButton, {}, sky.popupRect()->topLeft().toPoint() + QPoint(20, 8));
    EXPECT_EQ(m_state->fields().selectedTaskId, u"c"_s);
    QTest::mouseClick(&sky, Qt::LeftButton, {}, QPoint(sky.width() - 30, sky.height() - 30));
    EXPECT_FALSE(m_state->fields().selectedTaskId.has_value());
    sky.refresh();
    EXPECT_EQ(sky.layoutCount(), layouts); // a selection change does not lay out again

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
    EXPECT_EQ(queueIds(), (QStringList{u"a"_s, u"b"_s}));
}

// A click selects only once the double-click interval has passed without a
// second one; a double click starts the review and leaves nothing selected.
TEST_F(ReviewSkyViewTest, ASingleClickWaitsOutTheDoubleClickInterval)
{
    seedSix();
    ReviewSkyView& sky = show();
    sky.setDoubleClickInterval(100);
    QTest::mouseClick(&sky, Qt::LeftButton, {}, centreOf(u"c"_s));
    EXPECT_FALSE(m_state->fields().selectedTaskId.has_value());
    EXPECT_TRUE(sky.tapPending());
    ASSERT_TRUE(selectedSoon(u"c"_s));
    m_state->setSelectedTaskId(std::nullopt);

    // The system's sequence: press, release, double click, release.
    sky.setDoubleClickInterval(60'000);
    const QPoint a = centreOf(u"a"_s);
    QTest::mouseClick(&sky, Qt::LeftButton, {}, a);
    QTest::mouseDClick(&sky, Qt::LeftButton, {}, a);
    QTest::mouseRelease(&sky, Qt::LeftButton, {}, a);
    EXPECT_FALSE(sky.tapPending());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_state->fields().starting; }, 30'000));
    EXPECT_EQ(queueIds(), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_FALSE(m_state->fields().selectedTaskId.has_value());

    // The release ending a double click is not taken for a click of its own.
    QTest::mouseClick(&sky, Qt::LeftButton, {}, centreOf(u"c"_s));
    EXPECT_TRUE(sky.tapPending());
}

// The pointer finds a bubble where it is drawn: drifted away from its place,
// and grown while hovered.
TEST_F(ReviewSkyViewTest, ClicksHitTheDriftedCircle)
{
    qint64 clock = 0;
    ReviewSkyView& sky = showDrifting(clock);
    const qsizetype i = indexOf(u"a"_s);
    const BubbleSpec spec = sky.specs()[i];
    clock = spec.floatPeriodMs; // entrance over, drift at its far end
    const auto [drawn, radius] = sky.drawnCircle(i);
    const QPointF rest = ReviewSkyView::bubbleCentre(spec);
    EXPECT_NEAR(drawn.x() - rest.x(), spec.floatDx, 1e-9);
    EXPECT_NEAR(drawn.y() - rest.y(), -spec.floatDy, 1e-9);
    EXPECT_DOUBLE_EQ(radius, spec.diameter / 2);

    const QPointF away = (drawn - rest) / std::hypot(drawn.x() - rest.x(), drawn.y() - rest.y());
    // Inside the resting circle but outside the drawn one: empty sky.
    QTest::mouseClick(&sky, Qt::LeftButton, {}, (rest - away * (radius - 2)).toPoint());
    EXPECT_FALSE(sky.tapPending());
    // Outside the resting circle but inside the drawn one: the bubble.
    QTest::mouseClick(&sky, Qt::LeftButton, {}, (drawn + away * (radius - 2)).toPoint());
    EXPECT_TRUE(sky.tapPending());
    EXPECT_TRUE(selectedSoon(u"a"_s));

    // Hovered, it grows by a tenth and is hit out to its grown edge.
    m_state->setSelectedTaskId(std::nullopt);
    QTest::mouseMove(&sky, drawn.toPoint());
    clock += 300; // past the hover's ease
    const auto [grown, grownRadius] = sky.drawnCircle(i);
    EXPECT_DOUBLE_EQ(grownRadius, 1.1 * radius);
    QTest::mouseClick(&sky, Qt::LeftButton, {}, (grown + away * (radius + 4)).toPoint());
    EXPECT_TRUE(sky.tapPending());
    EXPECT_TRUE(selectedSoon(u"a"_s));
    platform::AnimationScale::setFactor(0);
}

// Titles keep to two lines inside the label; a word wider than the label is
// cut with an ellipsis, not clipped at both ends.
TEST(BubbleLabel, LinesFitTheWidthAndEndInAnEllipsisWhenCut)
{
    const QFont font = appFont(17, 600);
    const QFontMetricsF fm(font);
    const double narrow = fm.horizontalAdvance(u"Photo"_s) + 6;
    struct Case
    {
        QString text;
        double width;
        QStringList expected; // empty: only the shape is checked
        qsizetype lines;
        bool cut;
    };
    const Case cases[] = {
        {u"Photosynthesis"_s, narrow, {}, 1, true},
        {u"Photosynthesis in plants and algae"_s, narrow, {}, 2, true},
        {u"光合作用是植物利用光能把二氧化碳和水合成有机物的过程"_s, narrow, {}, 2, true},
        {u"Cell"_s, narrow, {u"Cell"_s}, 1, false},
        {u"Sun and moon"_s, 400, {u"Sun and moon"_s}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QStringList lines = elidedLines(c.text, font, c.width, 2);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(lines, c.expected);
        }
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.front().front(), c.text.front()); // nothing lost on the left
        EXPECT_EQ(lines.back().endsWith(u'…'), c.cut);
        for (const QString& line : lines)
            EXPECT_LE(fm.horizontalAdvance(line), c.width) << line.toStdString();
    }
    EXPECT_EQ(elidedLines(u"Photosynthesis in plants"_s, font, narrow, 2).front().back(), u'…');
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

// A sky too large to lay out at once gets the same layout from the
// background; of the layouts asked for meanwhile only the last one lands.
TEST_F(ReviewSkyViewTest, ALargeSkyGetsTheSameLayoutFromTheBackground)
{
    const qint64 now = m_device->now().toMSecsSinceEpoch();
    QList<ReviewTaskVO> tasks;
    for (int i = 0; i < 100; ++i) {
        ReviewTaskVO task;
        task.id = u"t%1"_s.arg(i);
        task.noteTitle = u"笔记 %1"_s.arg(i);
        task.nextReviewTime = now + (i % 3 - 1) * 3'600'000LL * (i % 40);
        tasks.append(task);
    }
    m_sky = new ReviewSkyView(
        makeState(),
        [&tasks] {
            return SkyInput{tasks, false};
        },
        [this] { return m_device->now(); }, [] {});
    m_sky->resize(1280, 820);
    m_sky->show();
    m_sky->refresh();
    m_sky->resize(1100, 700);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_sky->layoutCount() > 0; }, 30'000));

    const QList<BubbleSpec> expected = layoutBubbles(tasks, QSizeF(1100, 700), m_device->now());
    ASSERT_EQ(m_sky->specs().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_sky->specs()[i].task.id, expected[i].task.id);
        EXPECT_EQ(QRectF(m_sky->specs()[i].left, m_sky->specs()[i].top, m_sky->specs()[i].diameter, 0),
                  QRectF(expected[i].left, expected[i].top, expected[i].diameter, 0));
    }
    EXPECT_EQ(m_sky->layoutCount(), 1);
    delete m_sky;
    m_sky = nullptr;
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
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_sky->opacityOf(u"c"_s) == 1.0; }, 30000));
    EXPECT_DOUBLE_EQ(m_sky->opacityOf(u"a"_s), 0.18);
    platform::AnimationScale::setFactor(0);
}

// The frame timer must not wake the machine while another page or the list
// is shown, or the window is minimised.
TEST_F(ReviewSkyViewTest, FramesRunOnlyWhileTheSkyIsShown)
{
    QWidget page;
    skyInPage(page);
    EXPECT_FALSE(m_sky->framesRunning());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(m_sky->framesRunning());
    page.hide(); // the shell switched pages
    EXPECT_FALSE(m_sky->framesRunning());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(m_sky->framesRunning());
    page.showMinimized();
    EXPECT_FALSE(m_sky->framesRunning());
    page.showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(m_sky->framesRunning());
    m_sky->hide(); // the list replaced the sky
    EXPECT_FALSE(m_sky->framesRunning());
    platform::AnimationScale::setFactor(0);
    m_sky->show();
    EXPECT_FALSE(m_sky->framesRunning());
    m_sky->setParent(nullptr); // TearDown deletes it
}

// The regions the widget was asked to paint.
class PaintRecorder final : public QObject
{
public:
    QList<QRegion> regions;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent*>(event)->region());
        return QObject::eventFilter(watched, event);
    }
};

// At rest the sky ticks slower than the screen and repaints only around the
// bubbles that moved, and nothing while the drift moved none.
TEST_F(ReviewSkyViewTest, ADriftStepRepaintsOnlyWhatMoved)
{
    qint64 clock = 0;
    ReviewSkyView& sky = showDrifting(clock);
    clock = 2000; // the entrances are over
    ASSERT_TRUE(QTest::qWaitFor([&sky] { return sky.frameIntervalMs() > 16; }, 30'000));
    QTest::qWait(0);
    PaintRecorder paints;
    sky.installEventFilter(&paints);
    // Two steps while the clock stands still: the paints the first asked for
    // have come by the time the second runs, and the second's come below.
    const int steps = sky.frameSteps();
    ASSERT_TRUE(QTest::qWaitFor([&sky, steps] { return sky.frameSteps() >= steps + 2; }, 30'000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(paints.regions.isEmpty());

    clock += 1000; // a bubble due now drifts by 2 to 3 px
    const qsizetype i = indexOf(u"a"_s);
    ASSERT_TRUE(QTest::qWaitFor([&paints] { return !paints.regions.isEmpty(); }, 30'000));
    const QRegion painted = paints.regions.front();
    EXPECT_TRUE(painted.contains(sky.drawnCircle(i).first.toPoint()));
    int area = 0;
    for (const QRect& r : painted)
        area += r.width() * r.height();
    EXPECT_LT(area, sky.width() * sky.height() / 2);
    sky.removeEventFilter(&paints);
    platform::AnimationScale::setFactor(0);
}

// A sky partly under an opaque sibling never gets a repaint of all of
// itself; its bubbles still enter.
TEST_F(ReviewSkyViewTest, BubblesEnterInASkyPartlyCovered)
{
    QWidget page;
    skyInPage(page);
    m_sky->resize(page.size());
    auto* cover = new QWidget(&page);
    cover->setAutoFillBackground(true);
    cover->setGeometry(0, 0, 640, 820);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    m_sky->refresh();
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_sky->opacityOf(u"a"_s) == 1.0; }, 30'000));
    platform::AnimationScale::setFactor(0);
    m_sky->setParent(nullptr); // TearDown deletes it
}

TEST(ReviewSkyFloat, DriftsUpAndBackOverTwoPeriods)
{
    BubbleSpec spec;
    spec.floatPeriodMs = 4000;
    const std::pair<qint64, double> cases[] = {{0, 0}, {1000, 0.25}, {4000, 1}, {6000, 0.5}, {8000, 0}, {9000, 0.25}};
    for (const auto& [ms, phase] : cases)
        EXPECT_DOUBLE_EQ(ReviewSkyView::floatPhase(spec, ms), phase) << ms;
}

} // namespace
} // namespace bw

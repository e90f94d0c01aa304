/*
 * Drives the plan list page and the plan picker popup as a user would, with real widgets, clicks
 * and an event loop. Test rows go into storage, a plan notifier loads them through the provider
 * scope, and the widgets are then found by object name and their texts and properties compared.
 * Results arrive asynchronously, so tests wait for a condition before looking at widgets. The
 * picker fixture builds on the page fixture and adds a hand-driven clock, because the picker's
 * success message is timed. The last tests join both parts through the navigation index and the
 * overlay host.
 */
#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/features/algorithm/application/fsrs7_training_repository.h"
#include "app/components/app_icons.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/presentation/desktop_plan_list_page.h"
#include "app/components/review_glyphs.h"
#include "app/features/review/presentation/review_plan_picker.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/overlay_host.h"
#include "app/utils/toast/toast_utils.h"
#include "app/utils/toast/toast_widget.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/animation_scale.h"
#include "tests/support/review/review_state_fixture.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

TEST(PlanListTexts, StagesSectionsAndDescriptions)
{
    // A unit without a translation is shown as it stands, so "fortnight" follows its number
    // directly.
    const std::pair<PlanStages, QString> stages[] = {
        {{1, u"day"_s}, u"1天"_s},  {{30, u"minute"_s}, u"30分钟"_s}, {{12, u"hour"_s}, u"12小时"_s},
        {{2, u"week"_s}, u"2周"_s}, {{1, u"month"_s}, u"1月"_s},      {{2, u"fortnight"_s}, u"2fortnight"_s},
    };
    for (const auto& [stage, text] : stages)
        EXPECT_EQ(planStageText(stage), text);

    ReviewPlan fsrs, sm19, custom;
    fsrs.id = u"f"_s;
    fsrs.planType = u"fsrs7"_s;
    sm19.id = u"s"_s;
    sm19.planType = u"sm19"_s;
    custom.id = u"c"_s;
    custom.stages = {{1, u"day"_s}, {2, u"day"_s}, {4, u"day"_s}};
    // The input order is custom, FSRS-7, SM-19. The result drops the custom plan and puts SM-19
    // first, so the order comes from the type and not from the list passed in.
    const QList<ReviewPlan> system = systemPlansInOrder({custom, fsrs, sm19});
    ASSERT_EQ(system.size(), 2);
    EXPECT_EQ(system[0].id, u"s"_s);
    EXPECT_EQ(system[1].id, u"f"_s);

    // The number shown is the count of stages, three here, and not a sum of their days.
    EXPECT_EQ(planDescription(custom, {}), u"自定义阶段 · 3 次复习周期"_s);
    EXPECT_EQ(planDescription(sm19, {}), u"SM-19 智能间隔重复算法，自动计算复习时间"_s);
    EXPECT_EQ(planDescription(fsrs, u"样本 250/200 · 正式权重"_s),
              u"FSRS-7 智能间隔重复算法 · 样本 250/200 · 正式权重"_s);
}

// Fixture for the list page: it replaces the plan and optimizer providers in its own scope, and
// its helpers read the page through object names and the planId property.
class PlanListPageTest : public test::ReviewStateTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the lines below use what it provides, such as
        // m_gated and access().
        test::ReviewStateTest::SetUp();
        platform::AnimationScale::setFactor(0);
        m_gated->ensuresSystemPlans = false; // only the plans a test inserts
        m_scope.overrideWith(planProvider,
                             [this](platform::Ref&) { return std::make_shared<PlanNotifier>(access(), [] {}); });
        // The controller works for user u1. A test that stores a training profile must use the
        // same user id for the controller to find it.
        m_scope.overrideWith(fsrs7OptimizerProvider, [](platform::Ref&) {
            return std::make_shared<Fsrs7OptimizerController>([] { return u"u1"_s; },
                                                              std::make_shared<Fsrs7TrainingRepositoryImpl>());
        });
    }
    // The window goes first and takes the page, its child, with it, so no widget is left when the
    // base class clears its state. Waiting for the worker pool next keeps a running job from
    // outliving that state. In tests that never call show(), m_window is null and deleting it does
    // nothing.
    void TearDown() override
    {
        ToastUtils::hideLoading();
        delete m_window;
        platform::workerPool().waitForDone();
        test::ReviewStateTest::TearDown();
    }

    // Returns void because ASSERT_TRUE needs that; a failed assertion leaves this helper but does
    // not end the calling test. The tests insert their rows before calling it.
    void show()
    {
        m_window = new QWidget;
        m_window->resize(1100, 800);
        m_page = new DesktopPlanListPage(
            m_scope, [this] { ++m_backs; }, m_window);
        // No layout manages the page, so it has to be given the window's size by hand.
        m_page->resize(m_window->size());
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    }
    // Lists the ids in the order of the widget tree, which the tests take as the order of the
    // cards; positions on screen are not looked at.
    [[nodiscard]] QStringList cardIds() const
    {
        QStringList ids;
        for (QWidget* card : m_page->findChildren<QWidget*>(u"planCard"_s))
            ids << card->property("planId").toString();
        return ids;
    }
    // Searches afresh on each call and returns null when no card has the id. Setting a default
    // redraws the list and replaces its cards, so a pointer from here should not be kept across
    // such a change.
    [[nodiscard]] QWidget* card(const QString& id) const
    {
        for (QWidget* c : m_page->findChildren<QWidget*>(u"planCard"_s))
            if (c->property("planId").toString() == id)
                return c;
        return nullptr;
    }
    // Needs show() to have run, as neither the page nor the label is checked for null.
    [[nodiscard]] QString countChip() const { return m_page->findChild<QLabel*>(u"planCountChip"_s)->text(); }
    // Runs the event loop until exactly n cards exist, and returns false if that has not happened
    // within 30 seconds.
    [[nodiscard]] bool waitForCards(qsizetype n)
    {
        return QTest::qWaitFor([&] { return cardIds().size() == n; }, 30'000);
    }

    platform::ProviderScope m_scope;
    // Created by show() and deleted in TearDown. It owns m_page, which must not be deleted
    // separately.
    QWidget* m_window = nullptr;
    DesktopPlanListPage* m_page = nullptr;
    int m_backs = 0;
};

TEST_F(PlanListPageTest, SystemPlansComeFirstWithSm19AndCustomPlansShowTheirStages)
{
    // The FSRS-7 row is both inserted first and given the later create time, so finding p6 ahead
    // of p4 shows that the plan type decides the order.
    insertRow("plans", planRow({{"id", "p4"}, {"plan_type", "fsrs7"}, {"plan_name", "FSRS-7"}, {"create_time", 3000}}));
    insertRow("plans", planRow({{"id", "p6"}, {"plan_type", "sm19"}, {"plan_name", "SM-19"}, {"create_time", 2000}}));
    insertRow("plans",
              planRow({{"id", "p1"},
                       {"plan_name", "<b>考研</b>"},
                       {"is_selected_default", 1},
                       {"stages", R"([{"value":1,"unit":"day"},{"value":2,"unit":"fortnight"}])"}}));
    show();
    ASSERT_TRUE(waitForCards(3));
    EXPECT_EQ(cardIds(), (QStringList{u"p6"_s, u"p4"_s, u"p1"_s}));
    EXPECT_EQ(countChip(), u"只读 3 个计划"_s);

    QStringList chips;
    for (QLabel* chip : card(u"p1"_s)->findChildren<QLabel*>(u"stageChip"_s))
        chips << chip->text();
    EXPECT_EQ(chips, (QStringList{u"1天"_s, u"2fortnight"_s}));
    // No training profile is stored in this test, so the FSRS-7 status ends with the note for
    // default parameters.
    EXPECT_TRUE(card(u"p4"_s)->findChild<QLabel*>(u"planDescription"_s)->text().endsWith(u"· 默认参数"_s));
    // The default plan shows an indicator in place of the button, so it cannot be set as default a
    // second time.
    EXPECT_EQ(card(u"p1"_s)->findChild<QWidget*>(u"setDefaultButton"_s), nullptr);
    EXPECT_NE(card(u"p1"_s)->findChild<QWidget*>(u"defaultIndicator"_s), nullptr);

    QTest::mouseClick(m_page->findChild<QPushButton*>(u"planListBack"_s), Qt::LeftButton);
    EXPECT_EQ(m_backs, 1);
}

TEST_F(PlanListPageTest, SetDefaultMovesTheFlagLocallyAndToasts)
{
    insertRow("plans", planRow({{"id", "p6"}, {"plan_type", "sm19"}, {"is_selected_default", 1}}));
    insertRow("plans", planRow({{"id", "p1"}, {"plan_name", "阶段"}}));
    show();
    ASSERT_TRUE(waitForCards(2));
    // Taken once the cards are loaded, so that a later difference could come just from setting the
    // default.
    const auto journalBefore = journal();

    auto* button = card(u"p1"_s)->findChild<QPushButton*>(u"setDefaultButton"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("glyph").toInt(), int(ReviewGlyph::checkCircle));
    QTest::mouseClick(button, Qt::LeftButton);
    // The redraw replaces the cards, so the condition looks p1 up on each pass and allows for a
    // moment when it does not exist.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return card(u"p1"_s) && card(u"p1"_s)->findChild<QWidget*>(u"defaultIndicator"_s); }, 30'000));
    // The old default gets its button back, which shows that the flag moved and was not merely
    // added to p1.
    EXPECT_NE(card(u"p6"_s)->findChild<QWidget*>(u"setDefaultButton"_s), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return ToastUtils::current() != nullptr; }, 30000));
    EXPECT_EQ(ToastUtils::current()->message(), u"已设为默认计划"_s);
    EXPECT_EQ(journal(), journalBefore); // the default is local only
}

// A list drawn again (here for a new default) replaces each section's
// heading, which sits in a row of its own, instead of drawing over it.
TEST_F(PlanListPageTest, EachSectionHeadingIsDrawnOnceAfterTheListIsDrawnAgain)
{
    insertRow("plans", planRow({{"id", "p6"}, {"plan_type", "sm19"}, {"is_selected_default", 1}}));
    insertRow("plans", planRow({{"id", "p1"}, {"plan_name", "阶段"}}));
    show();
    ASSERT_TRUE(waitForCards(2));
    QTest::mouseClick(card(u"p1"_s)->findChild<QPushButton*>(u"setDefaultButton"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return card(u"p1"_s) && card(u"p1"_s)->findChild<QWidget*>(u"defaultIndicator"_s); }, 30'000));
    // The new rows show, the old widgets go.
    QCoreApplication::processEvents();
    // processEvents leaves pending deleteLater requests alone when called outside an event loop.
    // Sending them explicitly removes the old widgets, which would otherwise still be found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QStringList titles;
    // Headings that are hidden within the page are left out, so a title listed twice would mean
    // two headings really drawn.
    for (QLabel* title : m_page->findChildren<QLabel*>(u"planSectionTitle"_s)) {
        if (title->isVisibleTo(m_page))
            titles << title->text();
    }
    EXPECT_EQ(titles, (QStringList{u"智能算法"_s, u"自定义阶段"_s}));
}

TEST_F(PlanListPageTest, NoPlansShowTheEmptyView)
{
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_page->findChild<QWidget*>(u"planListEmpty"_s) != nullptr; }, 30000));
    EXPECT_EQ(countChip(), u"只读 0 个计划"_s);
}

// Adds a picker and a manual clock to the page fixture. Tests either call openPicker(), which
// makes a free-standing popup kept in m_picker, or use ReviewPlanPickerPopup::open, which places
// one in a window's overlay.
class PlanPickerTest : public PlanListPageTest
{
protected:
    void SetUp() override
    {
        PlanListPageTest::SetUp();
        // The fixture keeps the same clock object that the picker gets, so advancing m_clock moves
        // the picker's timing without real waiting.
        m_scope.overrideWithValue(platform::deviceClockProvider, std::shared_ptr<platform::DeviceClock>(m_clock));
    }
    // Loads the plans and waits for m_expected of them before creating the popup, so that its
    // first choice is made from a complete list. The wait uses EXPECT_TRUE because ASSERT_TRUE
    // cannot be used in a function that returns a value.
    ReviewPlanPickerPopup& openPicker()
    {
        m_scope.read(planProvider).loadPlans();
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return m_scope.read(planProvider).state().size() == m_expected; }, 30'000));
        m_picker = new ReviewPlanPickerPopup(
            m_scope, [this](const ReviewPlan& plan) { m_chosen << plan.id.value_or(QString()); }, {});
        m_picker->resize(560, 600);
        m_picker->show();
        return *m_picker;
    }
    // The popup is deleted before the base class takes down the state it was built on. Tests that
    // use open() leave m_picker null, and their popup belongs to the window.
    void TearDown() override
    {
        delete m_picker;
        PlanListPageTest::TearDown();
    }
    std::shared_ptr<platform::ManualDeviceClock> m_clock = std::make_shared<platform::ManualDeviceClock>();
    ReviewPlanPickerPopup* m_picker = nullptr;
    QStringList m_chosen;
    // The number of plans openPicker() waits for; a test that inserts another number must set this
    // first, or the wait times out.
    qsizetype m_expected = 2;
};

TEST_F(PlanPickerTest, PreselectsTheDefaultAndConfirmsOncePerClick)
{
    // p6 is given a late create time of 3000, so choosing p1 shows that the default flag outweighs
    // age.
    insertRow("plans", planRow({{"id", "p6"}, {"plan_type", "sm19"}, {"create_time", 3000}}));
    insertRow("plans", planRow({{"id", "p1"}, {"is_selected_default", 1}}));
    ReviewPlanPickerPopup& picker = openPicker();
    EXPECT_EQ(picker.currentChoice(), u"p1"_s);
    QTest::mouseClick(picker.confirmButton(), Qt::LeftButton);
    // Confirming again while the success text is showing still reports the choice, hence two
    // entries in m_chosen.
    QTest::mouseClick(picker.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(m_chosen, (QStringList{u"p1"_s, u"p1"_s}));
    EXPECT_EQ(picker.confirmButton()->text(), u"设置成功 ✓"_s);
    // The success text must still be there after 1999 ms and be gone after a further 2000 ms.
    m_clock->advance(1999);
    EXPECT_TRUE(picker.succeeded());
    m_clock->advance(2000);
    EXPECT_EQ(picker.confirmButton()->text(), u"确定使用此计划"_s);

    for (QWidget* card : picker.findChildren<QWidget*>(u"pickerPlanCard"_s))
        if (card->property("planId") == u"p6"_s)
            QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(picker.currentChoice(), u"p6"_s);
}

TEST_F(PlanPickerTest, WithoutADefaultTheNewestIsChosenAndAVanishedChoiceDoesNothing)
{
    insertRow("plans", planRow({{"id", "old"}, {"create_time", 1000}}));
    insertRow("plans", planRow({{"id", "new"}, {"create_time", 5000}}));
    ReviewPlanPickerPopup& picker = openPicker();
    // Compared with the front of the notifier's list and not with a fixed id, so the check follows
    // whatever order the notifier gives.
    EXPECT_EQ(picker.currentChoice(), m_scope.read(planProvider).state().front().id);
    // An id that is not in the list leaves the button enabled, but confirming then neither calls
    // back nor shows success.
    picker.selectPlan(u"gone"_s);
    EXPECT_TRUE(picker.confirmButton()->isEnabled());
    QTest::mouseClick(picker.confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(m_chosen.isEmpty());
    EXPECT_FALSE(picker.succeeded());
}

TEST_F(PlanPickerTest, NoPlansDisableConfirm)
{
    // Must be set before openPicker(), which would otherwise wait for two plans.
    m_expected = 0;
    ReviewPlanPickerPopup& picker = openPicker();
    EXPECT_NE(picker.findChild<QWidget*>(u"pickerEmpty"_s), nullptr);
    auto* glyph = picker.findChild<QWidget*>(u"pickerEmptyGlyph"_s);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->property("icon").toInt(), int(AppIcon::document));
    EXPECT_FALSE(picker.confirmButton()->isEnabled());
    // The last argument is the alpha: 0x1A is 26 of 255, so the disabled button is white at about
    // a tenth of full strength.
    EXPECT_EQ(picker.confirmButton()->property("fill").value<QColor>(), QColor(255, 255, 255, 0x1A));
    // A disabled button ignores clicks, so the handler is called directly to show that it also
    // refuses by itself when there is nothing to choose.
    picker.onConfirmTap();
    EXPECT_TRUE(m_chosen.isEmpty());
}

// Both variants open over the window; a click on the backdrop closes them
// and chooses nothing.
TEST_F(PlanPickerTest, TheDarkDialogIsCentredTheLightSheetRestsOnTheBottom)
{
    insertRow("plans", planRow({{"id", "p1"}, {"is_selected_default", 1}}));
    m_scope.read(planProvider).loadPlans();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_scope.read(planProvider).state().size() == 1; }, 30'000));
    QWidget window;
    // open() is given a window but no scope, so the scope has to be attached to the window
    // beforehand.
    m_scope.attachTo(&window);
    window.resize(1280, 820);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Both variants share one window, so the first layer must be gone before the second opens; the
    // count of 1 at the top of each pass relies on the wait for 0 at its end.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        ReviewPlanPickerPopup* picker = ReviewPlanPickerPopup::open(
            &window, [this](const ReviewPlan& plan) { m_chosen << plan.id.value_or(QString()); }, {}, dark);
        ASSERT_EQ(platform::OverlayHost::of(&window).layerCount(), 1);
        EXPECT_EQ(picker->isDark(), dark);
        EXPECT_EQ(picker->currentChoice(), u"p1"_s);
        const QRect box(picker->mapTo(&window, QPoint(0, 0)), picker->size());
        if (dark) {
            EXPECT_EQ(box.width(), 560);
            // One pixel of tolerance is needed because an even width has no middle pixel: 560
            // centred in 1280 runs from 360 to 919, and QRect gives 639 as its centre.
            EXPECT_NEAR(box.center().x(), 640, 1);
            EXPECT_LE(box.height(), int(0.75 * 820));
        } else {
            EXPECT_EQ(box.left(), 0);
            EXPECT_EQ(box.width(), 1280);
            // QRect::bottom() is the last row inside the box, so resting on the edge of an 820
            // high window means 819.
            EXPECT_EQ(box.bottom(), 819);
            EXPECT_LE(box.height(), int(0.85 * 820));
        }
        // The popup's parent is the layer that fills the window. The point (10, 10) misses both
        // variants: the dialog starts at x 360, and the sheet covers at most 85 percent of the
        // height from the bottom.
        QWidget* layer = picker->parentWidget();
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitFor([&window] { return platform::OverlayHost::of(&window).layerCount() == 0; }, 30000));
        EXPECT_TRUE(m_chosen.isEmpty());
    }
}

// An open picker follows the FSRS-7 training status and the window's size.
TEST_F(PlanPickerTest, FollowsTheTrainingStatusAndTheWindowWhileOpen)
{
    insertRow("plans", planRow({{"id", "p4"}, {"plan_type", "fsrs7"}, {"is_selected_default", 1}}));
    m_scope.read(planProvider).loadPlans();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_scope.read(planProvider).state().size() == 1; }, 30'000));
    QWidget window;
    m_scope.attachTo(&window);
    window.resize(1280, 820);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ReviewPlanPickerPopup* picker = ReviewPlanPickerPopup::open(&window, [](const ReviewPlan&) {}, {});
    // Searches the labels again on each call, so it still works if the popup replaces them, and
    // gives an empty string when none matches.
    const auto subtitle = [picker] {
        for (QLabel* label : picker->findChildren<QLabel*>())
            if (label->text().startsWith(u"FSRS-7 · "_s))
                return label->text();
        return QString();
    };
    EXPECT_EQ(subtitle(), u"FSRS-7 · 样本 0/200 · 默认参数"_s);

    // A training ends: its profile is stored and the status reloaded.
    Fsrs7ParamProfile profile;
    // The id is derived from u1, the user the fixture's optimizer controller reports, so that the
    // controller picks this profile up.
    profile.id = Fsrs7ParamProfile::globalIdFor(u"u1"_s);
    profile.userId = u"u1"_s;
    profile.weights = std::vector<double>(34, 1.0);
    profile.converged = true;
    profile.createTime = profile.updateTime = 1000;
    // Saved through a repository object of its own, so the controller hears nothing of it until
    // load() is called on the next line.
    Fsrs7TrainingRepositoryImpl().saveGlobalProfile(profile);
    m_scope.read(fsrs7OptimizerProvider).load();
    // The sample count stays at 0/200 while the ending changes, so the note on the weights follows
    // the stored profile and not the number of samples.
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle() == u"FSRS-7 · 样本 0/200 · 正式权重"_s; }, 30'000))
        << subtitle().toStdString();

    // At 700 wide the dialog narrows from 560 to 480, its height may be at most 390, three
    // quarters of 520, and its centre moves to 350.
    window.resize(700, 520);
    EXPECT_TRUE(QTest::qWaitFor([picker] { return picker->width() == 480; }, 30000));
    EXPECT_LE(picker->height(), int(0.75 * 520));
    EXPECT_NEAR(picker->mapTo(&window, picker->rect().center()).x(), 350, 1);
}

// "管理计划" leads to the plan list, whose back button returns to the page
// under the picker with a picker open again. Opened from elsewhere, or left
// for another page meanwhile, the list goes back the usual way.
TEST_F(PlanPickerTest, TheListOpenedFromAPickerGoesBackToThePicker)
{
    insertRow("plans", planRow({{"id", "p6"}, {"plan_type", "sm19"}, {"is_selected_default", 1}}));
    insertRow("plans", planRow({{"id", "p1"}}));
    m_scope.read(planProvider).loadPlans();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_scope.read(planProvider).state().size() == 2; }, 30'000));
    show();
    m_scope.attachTo(m_window);
    // The shell's part: one page shown at a time, by the index.
    auto* notesPage = new QWidget(m_window);
    notesPage->resize(m_window->size());
    auto& nav = m_scope.read(desktopNavIndexProvider);
    const auto showByIndex = [&] {
        notesPage->setVisible(nav.state() == navIndex::notes);
        m_page->setVisible(nav.state() == navIndex::planList);
    };
    // Runs showByIndex when the index changes. The direct call below sets the starting page
    // without relying on a change being reported.
    m_scope.watch(desktopNavIndexProvider, m_window, showByIndex);
    nav.setState(navIndex::notes);
    showByIndex();

    platform::OverlayHost& overlay = platform::OverlayHost::of(m_window);
    // The callbacks need the picker before open() has returned it, so they share a pointer that is
    // filled in afterwards. As a QPointer it turns null when the popup is destroyed, which the
    // checks before closing rely on. It is set once and never to a picker that the list reopens,
    // so closing that one cannot depend on it.
    const auto openFromNotes = [&] {
        // As the notes screens do: close the picker, then show the list.
        auto opened = std::make_shared<QPointer<ReviewPlanPickerPopup>>();
        *opened = ReviewPlanPickerPopup::open(
            notesPage,
            [this, opened](const ReviewPlan& plan) {
                if (*opened)
                    platform::OverlayHost::closeLayerOf(*opened);
                m_chosen << plan.id.value_or(QString());
            },
            [opened, &nav] {
                if (*opened)
                    platform::OverlayHost::closeLayerOf(*opened);
                nav.setState(navIndex::planList);
            });
        return opened->data();
    };
    // A closed popup may still exist as a child for a while, so just a visible one counts.
    const auto shownPicker = [&]() -> ReviewPlanPickerPopup* {
        for (auto* picker : m_window->findChildren<ReviewPlanPickerPopup*>())
            if (picker->isVisible())
                return picker;
        return nullptr;
    };
    auto* back = m_page->findChild<QPushButton*>(u"planListBack"_s);

    QTest::mouseClick(openFromNotes()->findChild<QPushButton*>(u"pickerManage"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.layerCount() == 0; }, 30'000));
    ASSERT_EQ(nav.state(), navIndex::planList);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(nav.state(), navIndex::notes);
    // The return to the picker replaces the page's own back callback, so the counter must not
    // move.
    EXPECT_EQ(m_backs, 0);
    ReviewPlanPickerPopup* again = shownPicker();
    ASSERT_NE(again, nullptr);
    // Through the list and back once more, then a choice closes it.
    QTest::mouseClick(again->findChild<QPushButton*>(u"pickerManage"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.layerCount() == 0; }, 30'000));
    ASSERT_EQ(nav.state(), navIndex::planList);
    QTest::mouseClick(back, Qt::LeftButton);
    again = shownPicker();
    ASSERT_NE(again, nullptr);
    // p6 is the default and therefore preselected, so confirming without a selection reports it.
    // It arrives in m_chosen, which means the reopened picker still uses the callback of the first
    // one.
    QTest::mouseClick(again->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(m_chosen, QStringList{u"p6"_s});
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay.layerCount() == 0; }, 30'000));

    // From the settings page.
    nav.setState(navIndex::planList);
    // The earlier return has been used up, so going back from here takes the usual callback and
    // opens no picker.
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(m_backs, 1);
    // From a picker, but left for the review page before coming back.
    QTest::mouseClick(openFromNotes()->findChild<QPushButton*>(u"pickerManage"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.layerCount() == 0; }, 30'000));
    // Passing through the review page cancels the pending return, even though the list is shown
    // again right after; back then counts as usual and no picker appears.
    nav.setState(navIndex::review);
    nav.setState(navIndex::planList);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(m_backs, 2);
    EXPECT_EQ(shownPicker(), nullptr);
}

TEST(PlanPickerWidth, FollowsTheWindow)
{
    // 900 is the first width that gets 560, and 899 already falls to 480. The result does not
    // simply shrink with the window: 640 gives 480, but 600 gives 540.
    const std::pair<int, int> cases[] = {{1280, 560}, {900, 560}, {899, 480}, {700, 480}, {640, 480}, {600, 540}};
    for (const auto& [window, width] : cases)
        EXPECT_EQ(ReviewPlanPickerPopup::dialogWidth(window), width) << window;
}

} // namespace
} // namespace bw

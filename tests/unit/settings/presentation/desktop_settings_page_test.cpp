/*
 * Drives the settings page and its sections through real Qt windows: margins, wheel handling,
 * version checks, the FSRS-7 section and the AI model form. SettingsPageTest mounts the whole page
 * under a provider scope whose accounts, credentials and update service are fakes, while
 * Fsrs7SectionTest feeds states straight into one section and counts its callbacks. Tests find
 * widgets by object name, click them, and wait with the event loop running, because loading,
 * saving and checking finish later. A busy state therefore has to be asserted between the click
 * and the wait, and anything the page should load must be stored before open().
 */
#include "app/features/settings/presentation/desktop_settings_page.h"

#include <atomic>
#include <cmath>

#include <QApplication>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app/theme/app_theme.h"
#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/core/storage/storage_service.h"
#include "app/features/ai/application/ai_settings_notifier.h"
#include "app/features/ai/data/ai_settings_store.h"
#include "app/features/algorithm/domain/fsrs7_memory_state.h"
#include "app/features/app_update/application/app_version_providers.h"
#include "app/features/app_update/data/app_version_api.h"
#include "app/features/settings/presentation/ai_model_section.h"
#include "app/features/settings/presentation/fsrs7_section.h"
#include "app/features/settings/presentation/version_section.h"
#include "app/features/shell/presentation/desktop_home_page.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/overlay_host.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/fake_model/fake_model_server.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/shell/shell_fakes.h"
#include "tests/support/toast_text.h"

using namespace bw;
using namespace Qt::StringLiterals;

namespace {

// Answers every check with the next scripted answer (none when the script
// is used up) and counts the checks.
class ScriptedVersionApi final : public AppVersionApi
{
public:
    // The base gets a null pointer because checkUpdate is overridden and never reaches it.
    ScriptedVersionApi()
        : AppVersionApi(nullptr)
    {
    }
    std::optional<AppVersionInfo> checkUpdate(const QString&, int) override
    {
        // Counted on entry, before an answer is picked. A test that waits for a number of checks
        // must also wait for the button to stop loading, since the result may not have arrived
        // yet.
        ++checks;
        // A test may refill the answers while a check is running on another thread.
        std::lock_guard lock(mutex);
        if (answers.empty())
            return std::nullopt;
        auto next = answers.front();
        answers.erase(answers.begin());
        return next;
    }
    std::atomic<int> checks = 0;
    std::mutex mutex;
    // An empty entry acts like a used-up script: both return no answer, which the page reports as
    // a failed check.
    std::vector<std::optional<AppVersionInfo>> answers;
};

AppVersionInfo answer(bool hasUpdate, const QString& latest)
{
    AppVersionInfo info;
    info.hasUpdate = hasUpdate;
    info.latestVersion = latest;
    return info;
}

// Builds the surroundings in SetUp but leaves the window to open(), so a test can save a
// configuration or build the shell first. The page belongs to m_window; m_page is only a shortcut
// and dangles once the window is deleted, until the next open().
class SettingsPageTest : public test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        LocalDatabaseTest::SetUp();
        // The overrides go in before a window exists, so the page never reads a real service.
        test::installShellFakes(m_scope, m_auth, m_sync, m_channels);
        m_auth->set(AuthState::authenticated(test::testUser(u"u1"_s, u"alice"_s)));
        // The cast to the base type gives the override the pointer type the provider holds.
        m_scope.overrideWithValue(credentialStoreProvider, std::static_pointer_cast<platform::CredentialStore>(m_keys));
        m_scope.overrideWith(appVersionProvider, [this](platform::Ref&) {
            return std::make_shared<AppVersionNotifier>(
                m_api, std::make_shared<StorageService>(),
                [] {
                    // A fixed version, which the version tests expect to see as "v1.0.0（Build 1）".
                    return AppVersion{u"1.0.0"_s, 1};
                },
                AppVersionNotifier::Clock{}, UpdatePlatform{});
        });
    }
    void TearDown() override
    {
        // The window goes first, so no widget can start new work. It may be null, when a test
        // opened none, and deleting null does nothing.
        delete m_window;
        // Jobs already started have to finish before the base class takes its setup down.
        platform::workerPool().waitForDone();
        ToastUtils::hideLoading();
        LocalDatabaseTest::TearDown();
    }

    // A failed ASSERT in here leaves only this helper, not the test that called it.
    void open(int width = 1280)
    {
        m_window = new QWidget;
        // The scope is attached before the page is built, so the page can find its providers
        // through its parent window.
        m_scope.attachTo(m_window);
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new DesktopSettingsPage([this] { ++m_plansOpened; }, m_window);
        layout->addWidget(m_page);
        m_window->resize(width, 820);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        // Lets pending resize and layout events run, so margins and positions are final when the
        // test reads them.
        QApplication::processEvents();
    }
    void click(QWidget* w)
    {
        // A wrong name is reported as a failure instead of crashing in mouseClick; the test itself
        // carries on after it.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Searches the whole window, hidden widgets included, and returns null if no widget has both
    // the name and the type.
    template <typename T = QWidget>
    T* find(const QString& name)
    {
        return m_window->findChild<T*>(name);
    }
    // Needs open() first, since m_page is null until then.
    AiModelSection& ai() { return *m_page->aiSection(); }
    // Writes through the same m_keys the page is given, so a page opened afterwards loads this
    // configuration.
    void saveConfig(const AiModelConfig& config) { AiSettingsStore(m_keys).save(config); }

    platform::ProviderScope m_scope;
    std::shared_ptr<test::ScriptedAuth> m_auth = std::make_shared<test::ScriptedAuth>(AuthState::initial());
    std::shared_ptr<test::ScriptedSync> m_sync = std::make_shared<test::ScriptedSync>();
    std::shared_ptr<test::RecordingChannels> m_channels = std::make_shared<test::RecordingChannels>();
    std::shared_ptr<test::MemoryCredentialStore> m_keys = std::make_shared<test::MemoryCredentialStore>();
    std::shared_ptr<ScriptedVersionApi> m_api = std::make_shared<ScriptedVersionApi>();
    QWidget* m_window = nullptr;
    DesktopSettingsPage* m_page = nullptr;
    int m_plansOpened = 0;
};

TEST(DesktopSettingsPage, HorizontalMarginFollowsTheWindowWidth)
{
    // Both sides of each step: 1024 is the first width with 32 and 1280 the first with 40.
    const std::pair<int, int> cases[] = {{1023, 16}, {1024, 32}, {1279, 32}, {1280, 40}};
    for (auto [width, margin] : cases)
        EXPECT_EQ(DesktopSettingsPage::horizontalMargin(width), margin) << width;
}

TEST_F(SettingsPageTest, ColumnMarginsChangeWithTheWindowAndThePlanEntryOpensPlans)
{
    open(1280);
    EXPECT_EQ(m_page->columnMargins(), QMargins(40, 32, 40, 48));
    m_window->resize(1023, 820);
    // The margins follow the resize event, which has to be delivered before they are read.
    QApplication::processEvents();
    EXPECT_EQ(m_page->columnMargins().left(), 16);
    click(find(u"settingsPlanEntry"_s));
    EXPECT_EQ(m_plansOpened, 1);
}

TEST_F(SettingsPageTest, TheShellShowsItAsPageThreeAndThePlanEntryOpensPageFour)
{
    // The shell makes its own settings page, so open() is not used and m_page stays null. Storing
    // the window in m_window still lets TearDown delete it.
    m_window = new QWidget;
    m_scope.attachTo(m_window);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* home = new DesktopHomePage(m_window);
    layout->addWidget(home);
    m_scope.read(desktopNavIndexProvider).setState(navIndex::settings);
    m_window->resize(1280, 820);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    QApplication::processEvents();
    auto* page = qobject_cast<DesktopSettingsPage*>(home->currentPage());
    ASSERT_NE(page, nullptr);
    // Searched below the settings page, so an entry of the same name elsewhere in the shell cannot
    // match.
    QWidget* entry = page->findChild<QWidget*>(u"settingsPlanEntry"_s);
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    EXPECT_EQ(m_scope.read(desktopNavIndexProvider).state(), navIndex::planList);
}

// One notch of the wheel over w, sent the way the window delivers it.
void wheelOver(QWidget* w)
{
    const QPointF at = QPointF(w->rect().center());
    // An angle delta of -120 is one notch downwards; the pixel delta stays empty, as with an
    // ordinary mouse wheel.
    QWheelEvent wheel(at, QPointF(w->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sending through QApplication matters: a wheel event that the widget ignores is passed on to
    // its parents, which is how the scroll area gets it.
    QApplication::sendEvent(w, &wheel);
}

// The application's own look, which carries the wheel rule; the next test
// gets the plain style back.
class ThemedSettingsPageTest : public SettingsPageTest
{
protected:
    void SetUp() override
    {
        SettingsPageTest::SetUp();
        // Applies to the whole application, not just this window, so TearDown has to undo it for
        // the tests that follow.
        AppTheme::glassDarkTheme().applyTo(*qApp);
    }
    void TearDown() override
    {
        // The window is deleted before the look changes back, so no live page is restyled.
        SettingsPageTest::TearDown();
        // The order counts: the style sheet is cleared before the plain style is set, and the
        // palette is taken from that new style.
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
};

TEST_F(ThemedSettingsPageTest, TheWheelScrollsThePageOverTheRetentionSliderUnlessItHasFocus)
{
    open(1280);
    m_window->resize(1280, 500); // short enough to scroll past the slider
    QApplication::processEvents();
    auto* slider = find<QSlider>(u"fsrs7RetentionSlider"_s);
    ASSERT_NE(slider, nullptr);
    auto* area = slider->parentWidget();
    // The slider sits several widgets deep, so the parents are climbed until a scroll area turns
    // up; the loop's test is what makes the static_cast below valid.
    while (area && !qobject_cast<QScrollArea*>(area))
        area = area->parentWidget();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = static_cast<QScrollArea*>(area)->verticalScrollBar();
    // Without room to scroll, the later check that the bar moved could not succeed.
    ASSERT_GT(bar->maximum(), 0);
    const int value = slider->value();
    const int scrolled = bar->value();

    wheelOver(slider);
    EXPECT_EQ(slider->value(), value);
    EXPECT_GT(bar->value(), scrolled);

    slider->setFocus();
    // Focus may arrive only after the window becomes active, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }));
    // Read again, because the first wheel event has already moved the bar.
    const int before = bar->value();
    wheelOver(slider);
    EXPECT_NE(slider->value(), value);
    EXPECT_EQ(bar->value(), before);
}

// Every slider and spin field the same way, and a scroll bar still scrolls.
TEST_F(ThemedSettingsPageTest, AnyFieldInAScrollingPageTakesTheWheelOnlyWithFocus)
{
    QScrollArea area;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* slider = new QSlider(Qt::Horizontal);
    auto* spin = new QSpinBox;
    auto* fraction = new QDoubleSpinBox;
    slider->setRange(0, 100);
    spin->setRange(0, 100);
    fraction->setRange(0, 100);
    // Halfway through the range, so a notch in either direction can change the value and none is
    // swallowed by a limit.
    slider->setValue(50);
    spin->setValue(50);
    fraction->setValue(50);
    for (QWidget* w : std::initializer_list<QWidget*>{slider, spin, fraction}) {
        layout->addWidget(w);
        // The gaps alone add up to 1800 pixels against an area 300 high, so there is room to
        // scroll for every field.
        layout->addSpacing(600);
    }
    // The area takes over the column and its children, and the column is filled first so that its
    // size is right when it is handed over.
    area.setWidget(column);
    area.resize(300, 300);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // The three fields share no common value() to call, so each type is asked in turn. The last
    // line assumes a QDoubleSpinBox and holds only for the widgets made above.
    const auto valueOf = [&](QWidget* w) -> double {
        if (auto* s = qobject_cast<QSlider*>(w))
            return s->value();
        if (auto* s = qobject_cast<QSpinBox*>(w))
            return s->value();
        return static_cast<QDoubleSpinBox*>(w)->value();
    };
    for (QWidget* w : std::initializer_list<QWidget*>{slider, spin, fraction}) {
        SCOPED_TRACE(w->metaObject()->className());
        // Undoes the previous round, which left its field focused and the page scrolled.
        area.setFocus();
        area.verticalScrollBar()->setValue(0);
        const double value = valueOf(w);
        wheelOver(w);
        EXPECT_EQ(valueOf(w), value);
        // The wheel must not give the field focus either, or a second notch would change the
        // value.
        EXPECT_FALSE(w->hasFocus());
        EXPECT_GT(area.verticalScrollBar()->value(), 0);

        w->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->hasFocus(); }));
        wheelOver(w);
        EXPECT_NE(valueOf(w), value);
    }
    const int at = area.verticalScrollBar()->value();
    area.setFocus();
    // The bar is sent the event directly: the rule about focus covers fields, not scroll bars.
    wheelOver(area.verticalScrollBar());
    EXPECT_GT(area.verticalScrollBar()->value(), at);
}

TEST(VersionSection, VersionAndStatusLines)
{
    AppVersionState state;
    // Until a version is known, the text says it is still being read.
    EXPECT_EQ(versionText(state), u"读取中…"_s);
    state.currentVersion = u"1.0.0"_s;
    state.currentBuildNumber = 1;
    EXPECT_EQ(versionText(state), u"v1.0.0（Build 1）"_s);

    struct Case
    {
        std::optional<AppVersionInfo> info;
        std::optional<QString> error;
        bool failed;
        QString line;
    };
    const AppVersionInfo update = answer(true, u"1.2.0"_s);
    const AppVersionInfo latest = answer(false, u"1.0.0"_s);
    // The failure flag alone changes nothing: with neither an answer nor an error the hint stays.
    // It takes an error, or an earlier answer together with the flag, to show the failure line.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, u"点击右侧按钮检查是否有新版本"_s},
        {std::nullopt, std::nullopt, true, u"点击右侧按钮检查是否有新版本"_s},
        {std::nullopt, u"boom"_s, true, u"检查更新失败，请稍后重试"_s},
        {update, std::nullopt, false, u"发现新版本 v1.2.0，点击检查更新即可下载"_s},
        {latest, std::nullopt, false, u"当前已是最新版本"_s},
        // An older answer does not hide a failed check.
        {latest, std::nullopt, true, u"检查更新失败，请稍后重试"_s},
    };
    for (const Case& c : cases) {
        state.versionInfo = c.info;
        state.error = c.error;
        state.lastCheckFailed = c.failed;
        EXPECT_EQ(versionStatusText(state), c.line);
    }
}

TEST_F(SettingsPageTest, ManualCheckReportsItsOutcomeAndRunsOnceForTwoPresses)
{
    open();
    VersionSection* version = m_page->versionSection();
    // The version is read after the page appears, so the label has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return version->shownVersion() == u"v1.0.0（Build 1）"_s; }, 30'000));

    // Unreachable service, nothing known before.
    click(version->checkButton());
    // The second press comes while the first check is still running and must be ignored, which the
    // count of one below confirms.
    click(version->checkButton());
    EXPECT_TRUE(version->checkButton()->isLoading());
    EXPECT_EQ(version->checkButton()->label(), u"检查中…"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !version->checkButton()->isLoading(); }, 30'000));
    EXPECT_EQ(m_api->checks, 1);
    EXPECT_EQ(test::toastText(), u"检查更新失败，请检查网络后重试"_s);
    // The toast reports the failure while the status line keeps its first hint, since there is
    // neither an answer nor an error to show.
    EXPECT_EQ(version->statusText(), u"点击右侧按钮检查是否有新版本"_s);

    {
        std::lock_guard lock(m_api->mutex);
        // Two more checks: the first finds no newer version, the second gets no answer.
        m_api->answers = {answer(false, u"1.0.0"_s), std::nullopt};
    }
    click(version->checkButton());
    // Waiting for both parts matters: the count rises when the call begins, the loading flag drops
    // when its result has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_api->checks == 2 && !version->checkButton()->isLoading(); }, 30'000));
    EXPECT_EQ(test::toastText(), u"当前已是最新版本"_s);
    EXPECT_EQ(version->statusText(), u"当前已是最新版本"_s);

    // A failure after an earlier answer still says it failed.
    click(version->checkButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_api->checks == 3 && !version->checkButton()->isLoading(); }, 30'000));
    EXPECT_EQ(test::toastText(), u"检查更新失败，请检查网络后重试"_s);
}

// With weights the state also gets a profile and an observed retention, as after a finished
// training; without them only the count is set, and the section shows the defaults.
Fsrs7OptimizerState optimizerState(qint64 count, std::optional<std::vector<double>> weights = std::nullopt)
{
    Fsrs7OptimizerState state;
    state.status = Fsrs7OptimizerStatus::ready;
    state.reviewLogCount = count;
    if (weights) {
        Fsrs7ParamProfile profile;
        profile.weights = *weights;
        profile.reviewCount = count;
        profile.trainerVersion = u"fsrs7-1"_s;
        state.globalProfile = profile;
        state.observedRetention = 0.8766;
    }
    return state;
}

// The callbacks capture this object, so it must not be copied or moved after ops() has been handed
// to a section.
struct Fsrs7Calls
{
    int train = 0, rollback = 0, reset = 0;
    std::vector<double> saved;
    Fsrs7Section::Operations ops()
    {
        // Filled by position: train, rollback, save retention, reset.
        return {[this] { ++train; }, [this] { ++rollback; }, [this](double v) { saved.push_back(v); },
                [this] { ++reset; }};
    }
};

// Needs no scope or database: the section gets everything through setStates and reports back
// through the operations.
class Fsrs7SectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_window.resize(900, 1100);
        m_section = new Fsrs7Section(m_calls.ops(), &m_window);
        // There is no layout in this window, so the section is sized by hand. It is created before
        // the window is shown and so appears with it.
        m_section->resize(880, 1100);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    template <typename T = QWidget>
    T* find(const QString& name)
    {
        return m_window.findChild<T*>(name);
    }
    // The label must exist, since the lookup is used without a null check.
    QString text(const QString& name) { return find<QLabel>(name)->text(); }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    QWidget m_window;
    Fsrs7Calls m_calls;
    Fsrs7Section* m_section = nullptr;
};

TEST_F(Fsrs7SectionTest, CountLineColourAndBar)
{
    struct Case
    {
        qint64 count;
        QString status;
        QString colour;
        double bar;
    };
    // The bar is the count over 200, held at 1: 199 gives 0.995 and 450 still gives 1.0. Wording
    // and colour switch exactly at 200.
    const Case cases[] = {{0, u"临时权重"_s, u"#fbbf24"_s, 0.0},
                          {199, u"临时权重"_s, u"#fbbf24"_s, 0.995},
                          {200, u"可产出正式权重"_s, u"#4ade80"_s, 1.0},
                          {450, u"可产出正式权重"_s, u"#4ade80"_s, 1.0}};
    for (const Case& c : cases) {
        m_section->setStates(optimizerState(c.count), {});
        EXPECT_EQ(text(u"fsrs7Count"_s), u"已积累复习记录 %1 / 200 条"_s.arg(c.count));
        EXPECT_EQ(text(u"fsrs7CountStatus"_s), c.status);
        EXPECT_TRUE(find<QLabel>(u"fsrs7CountStatus"_s)->styleSheet().contains(c.colour)) << c.count;
        EXPECT_DOUBLE_EQ(find<SettingsBar>(u"fsrs7Bar"_s)->fraction(), c.bar);
    }
    // Without a profile: the defaults, no badge, no rollback.
    EXPECT_EQ(text(u"fsrs7WeightsHeading"_s), u"默认权重（34 项）"_s);
    EXPECT_FALSE(find(u"fsrs7Badge"_s)->isVisible());
    EXPECT_FALSE(find(u"fsrs7Rollback"_s)->isVisible());
    EXPECT_FALSE(find(u"fsrs7Profile"_s)->isVisible());
}

TEST_F(Fsrs7SectionTest, PersonalWeightsHighlightRealChangesOnly)
{
    std::vector<double> weights(fsrs7DefaultWeights.begin(), fsrs7DefaultWeights.end());
    // A difference of 5e-10 counts as rounding and must not be highlighted, while 0.001 must be.
    weights[5] += 5e-10;
    weights[6] += 0.001;
    // A NaN weight has to show as text in its cell rather than as a number.
    weights[7] = std::nan("");
    m_section->setStates(optimizerState(450, weights), {});
    EXPECT_TRUE(find(u"fsrs7Badge"_s)->isVisible());
    EXPECT_EQ(text(u"fsrs7Profile"_s), u"训练器 fsrs7-1 · 样本 450 条 · 观察保持率 87.7%"_s);
    EXPECT_EQ(text(u"fsrs7WeightsHeading"_s), u"个性化权重（34 项）"_s);

    auto* grid = find<WeightsGrid>(u"fsrs7WeightsGrid"_s);
    // The grid starts folded, and the toggle's label changes when it opens.
    EXPECT_FALSE(grid->isVisible());
    click(find(u"fsrs7WeightsToggle"_s));
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(find<SettingsTextButton>(u"fsrs7WeightsToggle"_s)->text(), u"收起"_s);
    ASSERT_EQ(grid->count(), 34);
    EXPECT_FALSE(grid->isHighlighted(5));
    EXPECT_TRUE(grid->isHighlighted(6));
    EXPECT_FALSE(grid->isHighlighted(0));
    EXPECT_EQ(grid->cellValue(7), u"NaN"_s);
    EXPECT_EQ(grid->cellValue(0), QString::number(fsrs7DefaultWeights[0], 'f', 4));
    // Valid indexes run from 0 to 33. One past the end has no default to compare with and counts
    // as unchanged, even with 99.0.
    EXPECT_FALSE(isWeightChanged(34, 99.0));
}

TEST_F(Fsrs7SectionTest, RollbackAsksFirst)
{
    std::vector<double> weights(fsrs7DefaultWeights.begin(), fsrs7DefaultWeights.end());
    // The weights are needed because the rollback button is hidden when there is no profile.
    m_section->setStates(optimizerState(300, weights), {});
    // Cancel comes first, then confirm, and the count is read once after both: one rollback for
    // two dialogs.
    for (const QString& choice : {u"fsrs7RollbackCancel"_s, u"fsrs7RollbackConfirm"_s}) {
        click(find(u"fsrs7Rollback"_s));
        QApplication::processEvents();
        auto* button = find(choice);
        ASSERT_NE(button, nullptr);
        click(button);
        // The dialog goes away a little later. It must be gone before the next round, where the
        // same object names are looked up again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return find(u"fsrs7RollbackDialog"_s) == nullptr; }, 30'000));
    }
    EXPECT_EQ(m_calls.rollback, 1);
}

TEST_F(Fsrs7SectionTest, RetentionSliderSavesAndResets)
{
    m_section->setStates(optimizerState(0), {0.9, false});
    auto* reset = find<SettingsTextButton>(u"fsrs7RetentionReset"_s);
    EXPECT_FALSE(reset->hasAction());
    EXPECT_EQ(text(u"fsrs7RetentionValue"_s), u"90%"_s);

    auto* slider = find<QSlider>(u"fsrs7RetentionSlider"_s);
    EXPECT_EQ(slider->minimum(), 70);
    EXPECT_EQ(slider->maximum(), 98);
    // Each change of the slider saves at once, so two values give two saves; the percentage is
    // stored as a fraction, 85 as 0.85.
    slider->setValue(87);
    slider->setValue(85);
    ASSERT_EQ(m_calls.saved.size(), 2u);
    EXPECT_DOUBLE_EQ(m_calls.saved.back(), 0.85);

    // The test plays the part of the owner here, handing the saved value back as a new state; away
    // from 0.9 the reset becomes available.
    m_section->setStates(optimizerState(0), {0.85, false});
    EXPECT_EQ(text(u"fsrs7RetentionValue"_s), u"85%"_s);
    EXPECT_TRUE(reset->hasAction());
    click(reset);
    EXPECT_EQ(m_calls.reset, 1);
    // 0.9 that arrived as 0.9000000001 still counts as the default.
    m_section->setStates(optimizerState(0), {0.9000000001, false});
    EXPECT_FALSE(reset->hasAction());
    EXPECT_EQ(slider->value(), 90);
    // The slider moved from 85 to 90 because of the new state, not the user. Saving that would
    // write back what had just been loaded.
    EXPECT_EQ(m_calls.saved.size(), 2u); // showing a state saves nothing

    m_section->setStates(optimizerState(0), {0.98, false});
    EXPECT_EQ(text(u"fsrs7RetentionValue"_s), u"98%"_s);
}

TEST_F(Fsrs7SectionTest, TrainingDisablesTheStartButton)
{
    auto* train = find<SettingsButton>(u"fsrs7Train"_s);
    click(train);
    EXPECT_EQ(m_calls.train, 1);
    Fsrs7OptimizerState state = optimizerState(10);
    state.status = Fsrs7OptimizerStatus::training;
    m_section->setStates(state, {});
    EXPECT_TRUE(train->isLoading());
    // A press during training must not start a second run, so the count stays at one.
    click(train);
    EXPECT_EQ(m_calls.train, 1);
    state.status = Fsrs7OptimizerStatus::error;
    state.message = u"训练失败: 磁盘已满"_s;
    m_section->setStates(state, {});
    EXPECT_EQ(text(u"fsrs7Message"_s), u"训练失败: 磁盘已满"_s);
    // After an error the button works again, so training can be retried.
    EXPECT_TRUE(train->hasAction());
}

TEST(AiModelSection, MaskShowsNothingOfShortKeys)
{
    // Lengths 7, 8 and 15 are hidden completely; from 16 on the first and last four characters
    // show, which still leaves at least eight hidden.
    const std::pair<QString, QString> cases[] = {{u"abcdefg"_s, u"****"_s},
                                                 {u"abcdefgh"_s, u"****"_s},
                                                 {u"abcdefghijklmno"_s, u"****"_s},
                                                 {u"abcdefghijklmnop"_s, u"abcd****mnop"_s}};
    for (const auto& [key, masked] : cases)
        EXPECT_EQ(maskKey(key), masked) << key.size();
}

TEST_F(SettingsPageTest, WithoutAConfigurationTheFirstPresetIsChosen)
{
    open();
    // With nothing saved there is no change on the page to wait for, so the test waits until the
    // worker pool is idle and loading is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return platform::workerPool().activeThreadCount() == 0; }, 30'000));
    EXPECT_EQ(ai().selectedPreset().id, u"deepseek"_s);
    EXPECT_TRUE(find<SettingsChip>(u"aiProvider_deepseek"_s)->isSelected());
    EXPECT_EQ(ai().modelField()->text(), u"deepseek-chat"_s);
    EXPECT_TRUE(find<SettingsChip>(u"aiModel_deepseek-chat"_s)->isSelected());
    EXPECT_TRUE(ai().keyField()->text().isEmpty());
    EXPECT_FALSE(ai().baseUrlField()->isVisible());
    // The address is filled in from the preset even though its field is hidden; saving and testing
    // need it.
    EXPECT_EQ(ai().baseUrlField()->text(), u"https://api.deepseek.com/v1"_s);

    // Blank or only spaces: nothing is saved or tested.
    ai().keyField()->setText(u"   "_s);
    // Spaces count as empty. Save and test answer with different messages, and no connection test
    // starts.
    click(find(u"aiSave"_s));
    EXPECT_EQ(test::toastText(), u"请完整填写接口地址、模型名和 API Key"_s);
    click(find(u"aiTest"_s));
    EXPECT_EQ(test::toastText(), u"请先填写接口地址、模型名和 API Key"_s);
    EXPECT_FALSE(ai().isTesting());

    // A hand-typed model selects no chip.
    ai().modelField()->setText(u"deepseek-chat-v9"_s);
    // The chip needs the exact model name: "deepseek-chat-v9" begins with a chip's name and still
    // selects none.
    EXPECT_FALSE(find<SettingsChip>(u"aiModel_deepseek-chat"_s)->isSelected());
    EXPECT_FALSE(find<SettingsChip>(u"aiModel_deepseek-reasoner"_s)->isSelected());
}

TEST_F(SettingsPageTest, SavedPresetComesBackAndOtherPresetsStartEmpty)
{
    saveConfig({u"kimi"_s, u"https://kimi.example/v1"_s, u"kimi-x"_s, u"sk-abcdefghijklmnop"_s});
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ai().selectedPreset().id == u"kimi"_s; }, 30'000));
    EXPECT_EQ(ai().keyField()->text(), u"sk-abcdefghijklmnop"_s);
    // The key is shown masked here, first and last four characters, although the field holds all
    // of it.
    EXPECT_EQ(find<QLabel>(u"aiCurrent"_s)->text(),
              u"当前使用："_s + ai().selectedPreset().name + u" · kimi-x · Key sk-a****mnop"_s);

    click(find(u"aiProvider_openai"_s));
    // The saved key belongs to one provider and must not carry over to another, which starts with
    // its own first model.
    EXPECT_TRUE(ai().keyField()->text().isEmpty());
    EXPECT_EQ(ai().modelField()->text(), AiProviderPresets::byId(u"openai"_s)->models.first());
    click(find(u"aiProvider_kimi"_s));
    // Going back restores the saved address, model and key, not the preset's defaults.
    EXPECT_EQ(ai().baseUrlField()->text(), u"https://kimi.example/v1"_s);
    EXPECT_EQ(ai().modelField()->text(), u"kimi-x"_s);
    EXPECT_EQ(ai().keyField()->text(), u"sk-abcdefghijklmnop"_s);
}

TEST_F(SettingsPageTest, AnUnknownProviderShowsTheCustomAddress)
{
    saveConfig({u"gone-vendor"_s, u"https://llm.example/v1"_s, u"m1"_s, u"sk-1234567890abcdef"_s});
    open();
    // A saved provider id that matches no preset falls back to the custom entry, which keeps the
    // saved address and shows it for editing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ai().selectedPreset().id == u"custom"_s; }, 30'000));
    EXPECT_TRUE(ai().baseUrlField()->isVisible());
    EXPECT_EQ(ai().baseUrlField()->text(), u"https://llm.example/v1"_s);
    EXPECT_FALSE(find(u"aiKeyLink"_s)->isVisible());
}

TEST_F(SettingsPageTest, APlainHttpAddressIsMarkedUnencrypted)
{
    open();
    click(find(u"aiProvider_custom"_s));
    struct Case
    {
        const char* url;
        bool marked;
    };
    // The mark needs both plain http and a local address: private and loopback hosts get it, https
    // does not.
    const Case cases[] = {
        {"http://192.168.1.20:11434/v1", true},
        {"http://127.0.0.1:8080/v1", true},
        {"https://192.168.1.20/v1", false},
        // Refused when sent, so not offered as an unencrypted connection.
        {"http://api.example.com/v1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ai().baseUrlField()->setText(QString::fromUtf8(c.url));
        // Read straight after setText with no wait, so the mark has to follow the text at once.
        EXPECT_EQ(ai().showsUnencrypted(), c.marked);
    }
}

TEST_F(SettingsPageTest, TheConnectionTestButtonLinesUpWithTheFields)
{
    open();
    QWidget* key = find(u"aiKeyBox"_s);
    ASSERT_NE(key, nullptr);
    auto* button = qobject_cast<SettingsButton*>(find(u"aiTest"_s));
    ASSERT_NE(button, nullptr);
    // Where its outline is drawn: the first column of pixels that differs from the card.
    QImage drawn(button->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this fill the search for the first drawn column
    // would read leftovers.
    drawn.fill(Qt::transparent);
    button->render(&drawn);
    int left = 0;
    // Scans the middle row, away from rounded corners, and stops at the image's width if nothing
    // was drawn.
    while (left < drawn.width() && qAlpha(drawn.pixel(left, drawn.height() / 2)) == 0)
        ++left;
    // Both edges are mapped into the section's coordinates, as the two widgets may have different
    // parents.
    EXPECT_EQ(button->mapTo(&ai(), QPoint(left, 0)).x(), key->mapTo(&ai(), QPoint(0, 0)).x());
}

TEST_F(SettingsPageTest, KeyIsMaskedUntilRevealed)
{
    open();
    // The field starts hidden, and each press of the button flips it.
    EXPECT_EQ(ai().keyField()->echoMode(), QLineEdit::Password);
    click(find(u"aiKeyReveal"_s));
    EXPECT_EQ(ai().keyField()->echoMode(), QLineEdit::Normal);
    click(find(u"aiKeyReveal"_s));
    EXPECT_EQ(ai().keyField()->echoMode(), QLineEdit::Password);
}

TEST_F(SettingsPageTest, ConnectionTestAgainstTheFakeAndSaveKeepsTheKeyInTheStore)
{
    test::FakeModelServer server;
    open();
    click(find(u"aiProvider_custom"_s));
    ai().baseUrlField()->setText(QString::fromStdString(server.baseUrl()));
    // The spaces are there to be trimmed: the saved row further down must hold "m1".
    ai().modelField()->setText(u" m1 "_s);
    ai().keyField()->setText(u"sk-test-key-0123456789"_s);

    test::FakeModelReply slow = test::FakeModelReply::models(3);
    // The delay keeps the first test running long enough for the busy state to be seen and for the
    // second press to fall inside it.
    slow.delay = std::chrono::milliseconds(300);
    server.enqueue(slow);
    click(find(u"aiTest"_s));
    EXPECT_TRUE(ai().isTesting());
    click(find(u"aiTest"_s)); // ignored while the first runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ai().isTesting(); }, 30000));
    EXPECT_TRUE(ai().testSucceeded());
    EXPECT_EQ(find<QLabel>(u"aiResultText"_s)->text(), u"连接成功，该 Key 可访问 3 个模型"_s);
    const auto requests = server.requests();
    // One request for two presses shows that the second was ignored.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/models");
    EXPECT_EQ(requests[0].header("Authorization"), std::optional<std::string>("Bearer sk-test-key-0123456789"));

    // A refusal has to end the test as failed with some text; the exact wording is left open.
    server.enqueue(test::FakeModelReply::error(401, R"({"error":{"message":"bad key"}})"));
    click(find(u"aiTest"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ai().isTesting(); }, 30000));
    EXPECT_FALSE(ai().testSucceeded());
    EXPECT_FALSE(find<QLabel>(u"aiResultText"_s)->text().isEmpty());

    // Saving does not depend on the connection test, which has just failed.
    click(find(u"aiSave"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::toastText() == u"AI 模型配置已保存"_s; }, 30'000));
    EXPECT_EQ(m_keys->entries().at(aiModelApiKeyEntry), u"sk-test-key-0123456789"_s);
    // The configuration is split: the key goes to the credential store, the rest to this row.
    const nlohmann::ordered_json row = StorageService().get(aiModelConfigKey);
    EXPECT_EQ(row.value("model", ""), "m1");
    EXPECT_FALSE(row.contains("apiKey"));
    // Searches the whole row, so the key cannot hide under some other field name either.
    EXPECT_EQ(QString::fromStdString(row.dump()).contains(u"sk-test"_s), false);
}

TEST_F(SettingsPageTest, AFailedSaveSaysSo)
{
    open();
    // Only the key is missing from the first preset, so filling it gets the form past the check
    // for empty fields and on to the failing store.
    ai().keyField()->setText(u"sk-abc"_s);
    m_keys->setFailing(true);
    click(find(u"aiSave"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::toastText().startsWith(u"保存失败："_s); }, 30'000));
    // The error text must not repeat the key on screen.
    EXPECT_FALSE(test::toastText().contains(u"sk-abc"_s));
}

// "退出登录" rebuilds the shell and with it this page: what was typed and not
// saved comes back in the next page of the run, and only "保存" stores it.
TEST_F(SettingsPageTest, TypedFieldsOutliveThePageUntilTheyAreSaved)
{
    saveConfig({u"kimi"_s, u"https://kimi.example/v1"_s, u"kimi-x"_s, u"sk-abcdefghijklmnop"_s});
    open();
    // Typing starts only after loading is over, otherwise the loaded values could replace what was
    // typed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ai().selectedPreset().id == u"kimi"_s; }, 30'000));
    ai().modelField()->setText(u"kimi-typed"_s);
    ai().keyField()->setText(u"sk-typed-not-saved-0000"_s);

    delete m_window; // the page goes, as at a sign-out
    // Cleared so that TearDown does not delete the same window twice if open() is not reached.
    m_window = nullptr;
    // The scope belongs to the fixture and outlives the window, so the new page is opened in the
    // same run of the application.
    open();
    QApplication::processEvents();
    EXPECT_EQ(ai().selectedPreset().id, u"kimi"_s);
    EXPECT_EQ(ai().modelField()->text(), u"kimi-typed"_s);
    EXPECT_EQ(ai().keyField()->text(), u"sk-typed-not-saved-0000"_s);
    // Kept in memory only: the store still holds the saved configuration.
    EXPECT_EQ(AiSettingsStore(m_keys).load()->apiKey, u"sk-abcdefghijklmnop"_s);

    click(find(u"aiSave"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::toastText() == u"AI 模型配置已保存"_s; }, 30'000));
    // Saving replaces the stored key with the typed one, and a third page then has to show the
    // same values.
    EXPECT_EQ(AiSettingsStore(m_keys).load()->apiKey, u"sk-typed-not-saved-0000"_s);
    delete m_window;
    m_window = nullptr;
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ai().modelField()->text() == u"kimi-typed"_s; }, 30'000));
    EXPECT_EQ(ai().keyField()->text(), u"sk-typed-not-saved-0000"_s);
}

} // namespace

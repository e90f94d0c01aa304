/*
 * Drives the desktop shell in a real window, with scripted sign-in, sync and platform channels
 * behind it. Tests push a state into a fake or the navigation provider, or send mouse and key
 * events, then read back what the page, rail, status bar, menu or toast shows and which calls the
 * fakes recorded. The pages inside the shell are blank widgets, and the notes page is played by
 * calling the callbacks the shell handed to it. The toast is reached through static functions, so
 * it is cleared between tests.
 */
#include "app/features/shell/presentation/desktop_home_page.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/components/navigation/desktop_nav_index.h"
#include "app/features/notes/application/open_edits.h"
#include "app/features/shell/presentation/desktop_rail.h"
#include "app/features/shell/presentation/desktop_status_bar.h"
#include "app/utils/toast/toast_utils.h"
#include "app/utils/toast/toast_widget.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/focus_ring.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/tool_tip.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/shell/shell_fakes.h"

using namespace bw;
using namespace Qt::StringLiterals;

namespace {

// Builds the shell anew for each test, signed in as alice, at /home and with page 0 showing.
class DesktopHomePageTest : public test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        LocalDatabaseTest::SetUp();
        // The fakes, the account and the page factory are put in the scope before the window is
        // shown, because the shell is built from them at that moment.
        test::installShellFakes(m_scope, m_auth, m_sync, m_channels);
        m_auth->set(AuthState::authenticated(test::testUser(u"u1"_s, u"alice"_s)));
        m_scope.overrideWithValue(desktopHomePagesProvider,
                                  std::make_shared<DesktopHomePageFactory>(
                                      [this](int index, const DesktopHomeCallbacks& callbacks) -> QWidget* {
                                          auto* page = new QWidget;
                                          page->setObjectName(u"page%1"_s.arg(index));
                                          // Only the callbacks of page 0 are kept. Tests use them
                                          // to act as the notes page.
                                          if (index == 0)
                                              m_notes = callbacks;
                                          return page;
                                      }));
        m_router = std::make_unique<platform::Router>(
            std::vector<platform::RouteDefinition>{
                {u"/home"_s, [] { return static_cast<QWidget*>(new DesktopHomePage); }, platform::Transition::none},
                {u"/login"_s,
                 [] {
                     auto* w = new QWidget;
                     w->setObjectName(u"login"_s);
                     return w;
                 },
                 platform::Transition::none}},
            u"/home"_s, nullptr);
        m_window = test::showRouterWindow(m_scope, *m_router, &m_view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        QApplication::processEvents();
        // The router view creates the page from the route, so the test takes the pointer from the
        // view and does not own it.
        m_home = qobject_cast<DesktopHomePage*>(m_view->currentPage());
        ASSERT_NE(m_home, nullptr);
        ASSERT_NE(m_home->rail(), nullptr);
    }
    void TearDown() override
    {
        // The window goes first, while the router and scope its pages work with still exist; those
        // members are destroyed only after TearDown.
        delete m_window;
        // Background jobs must finish before the base class tears down the database.
        platform::workerPool().waitForDone();
        // Also drops the toast on show, which would otherwise be found by the next test through
        // ToastUtils::current().
        ToastUtils::hideLoading();
        LocalDatabaseTest::TearDown();
    }

    // The same state the shell follows: setting it changes the page, and a click on a rail item
    // changes it in turn.
    platform::StateHolder<int>& nav() { return m_scope.read(desktopNavIndexProvider); }
    QWidget* railItem(int index) { return m_home->findChild<QWidget*>(u"railItem%1"_s.arg(index)); }
    // Clicks go to the native window at mapped coordinates, so Qt picks the receiver as it would
    // for a user, and a widget covered by another one does not get the click.
    void click(QWidget* w, QPoint at = {})
    {
        // QPoint(0, 0) counts as null, so the top left corner cannot be asked for; it means the
        // centre.
        const QPoint p = at.isNull() ? w->rect().center() : at;
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, w->mapTo(m_window, p));
    }

    // Declared first and therefore destroyed last, after the router and the stored callbacks.
    platform::ProviderScope m_scope;
    std::shared_ptr<test::ScriptedAuth> m_auth = std::make_shared<test::ScriptedAuth>();
    std::shared_ptr<test::ScriptedSync> m_sync = std::make_shared<test::ScriptedSync>();
    std::shared_ptr<test::RecordingChannels> m_channels = std::make_shared<test::RecordingChannels>();
    std::unique_ptr<platform::Router> m_router;
    DesktopHomeCallbacks m_notes;
    // Owned by the fixture and deleted in TearDown; m_view and m_home point into it and are not to
    // be deleted separately.
    QWidget* m_window = nullptr;
    platform::RouterView* m_view = nullptr;
    DesktopHomePage* m_home = nullptr;
};

} // namespace

TEST_F(DesktopHomePageTest, ShowsThePageOfEachIndexAndSelectsItsRailEntry)
{
    EXPECT_EQ(m_home->currentPage()->objectName(), u"page0"_s);
    EXPECT_TRUE(railItem(0)->property("isSelected").toBool());
    QWidget* first = m_home->page(0);
    // Ends on 0 again so that the page pointer saved above can be compared after a full round.
    for (int index : {1, 2, 3, 4, 0}) {
        SCOPED_TRACE(index);
        nav().setState(index);
        EXPECT_EQ(m_home->currentPage()->objectName(), u"page%1"_s.arg(index));
        // The loop covers entries 0 to 3 only. For index 4 the comparison is false each time, so
        // none of the four may be selected.
        for (int item = 0; item < 4; ++item)
            EXPECT_EQ(railItem(item)->property("isSelected").toBool(), item == index);
        EXPECT_TRUE(m_home->statusBar()->isVisible());
    }
    EXPECT_EQ(m_home->page(0), first); // kept alive, not rebuilt

    click(railItem(3));
    EXPECT_EQ(nav().state(), 3);
    click(railItem(1));
    EXPECT_EQ(nav().state(), 1);
}

TEST_F(DesktopHomePageTest, ReviewBadgeShowsTheOverdueCountFromOne)
{
    // The number is written out in full, without a cap or grouping: 12345 does not become 99+ or
    // 12,345. Zero gives an empty text, and the geometry is then not looked at.
    for (auto [count, text] :
         {std::pair<qint64, const char*>{0, ""}, {1, "1"}, {250, "250"}, {3006, "3006"}, {12'345, "12345"}}) {
        SCOPED_TRACE(count);
        m_home->rail()->setOverdueCount(count);
        QWidget* item = railItem(1);
        EXPECT_EQ(item->property("badgeText").toString(), QString::fromUtf8(text));
        if (count == 0)
            continue;
        // However long the number, the badge stays within the item and clear of its icon.
        const QRectF badge = item->property("badgeRect").toRectF();
        const QRectF icon = item->property("iconRect").toRectF();
        EXPECT_FALSE(badge.intersects(icon)) << badge.bottom() << " over " << icon.top();
        EXPECT_TRUE(QRectF(item->rect()).contains(badge));
    }
}

TEST_F(DesktopHomePageTest, StatusBarHidesOnlyOnTheNotesPageWithTheEditorOpen)
{
    // The editing flag outlives a page change: the bar returns on page 1 and hides again on page 0
    // without a second callback.
    m_notes.onEditingChanged(true);
    EXPECT_FALSE(m_home->statusBar()->isVisible());
    nav().setState(1);
    EXPECT_TRUE(m_home->statusBar()->isVisible());
    nav().setState(0);
    EXPECT_FALSE(m_home->statusBar()->isVisible());
    m_notes.onEditingChanged(false);
    EXPECT_TRUE(m_home->statusBar()->isVisible());
}

TEST_F(DesktopHomePageTest, CtrlNSwitchesToNotesAndRunsTheRegisteredActionInTheSamePress)
{
    // No action is registered yet, so this first press can only switch the page.
    nav().setState(1);
    QTest::keyClick(m_home->page(1), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(nav().state(), 0);

    int created = 0;
    // Adds 1 when the notes page is already current and 100 when it is not. A total of 1 thus
    // proves both that the action ran once and that the switch came before it.
    m_notes.onRegisterCreateNote([&] { created += nav().state() == 0 ? 1 : 100; });
    nav().setState(1);
    QTest::keyClick(m_home->page(1), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(nav().state(), 0);
    EXPECT_EQ(created, 1);
    // Ctrl+Shift+N is a different shortcut and must leave the count alone.
    QTest::keyClick(m_home->page(0), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(created, 1);

    m_notes.onOpenSettings();
    EXPECT_EQ(nav().state(), 3);
}

TEST_F(DesktopHomePageTest, SyncIndicatorFollowsTheSyncState)
{
    SyncIndicator* indicator = m_home->statusBar()->indicator();
    struct Case
    {
        SyncStatus status;
        std::optional<QString> error;
        QString label;
        QString tip;
        QRgb dot;
        int syncs;
        qint64 pending = 0;
    };
    // Pending rows take precedence over idle and success: a success with 3 pending reads as
    // waiting, with its own dot colour. An error without a message falls back to the retry hint. A
    // click asks for a sync in each state but syncing.
    const Case cases[] = {
        {SyncStatus::idle, {}, u"已同步"_s, u"点击立即同步"_s, 0xFF30A46C, 1},
        {SyncStatus::syncing, {}, u"同步中…"_s, u"同步中，请稍候…"_s, 0xFF60A5FA, 0},
        {SyncStatus::success, {}, u"已同步"_s, u"点击立即同步"_s, 0xFF30A46C, 1},
        {SyncStatus::error, u"网络断开"_s, u"同步失败"_s, u"同步失败：网络断开"_s, 0xFFEF4444, 1},
        {SyncStatus::error, {}, u"同步失败"_s, u"同步失败，点击重试"_s, 0xFFEF4444, 1},
        // Unsent journal rows are never shown as synced.
        {SyncStatus::success, {}, u"待同步 3"_s, u"点击立即同步"_s, 0xFFF59E0B, 1, 3},
        {SyncStatus::idle, {}, u"待同步 1"_s, u"点击立即同步"_s, 0xFFF59E0B, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString() + " " + c.tip.toStdString());
        m_sync->set(SyncState{c.status, c.error, c.pending, 0, 0});
        // Reset after the state is set, so that the count covers the click alone.
        m_sync->syncRequests = 0;
        EXPECT_EQ(indicator->label(), c.label);
        EXPECT_EQ(platform::ToolTip::textOf(indicator), c.tip);
        EXPECT_EQ(platform::ToolTip::delayOf(indicator), 500);
        EXPECT_EQ(indicator->dotColour().rgba(), c.dot);
        click(indicator);
        EXPECT_EQ(m_sync->syncRequests, c.syncs);
    }

    m_sync->set(SyncState{});
    m_sync->syncRequests = 0;
    // For a guest the same click asks for no sync and shows a toast about signing in.
    m_auth->set(AuthState::guest(test::testUser(u"g"_s, QString())));
    click(indicator);
    EXPECT_EQ(m_sync->syncRequests, 0);
    ASSERT_NE(ToastUtils::current(), nullptr);
    EXPECT_EQ(ToastUtils::current()->message(), u"登录后可使用云同步"_s);
    EXPECT_EQ(ToastUtils::current()->icon(), u"none"_s);
}

TEST_F(DesktopHomePageTest, AvatarShowsTheAccountAndItsMenuSyncsOrSignsOut)
{
    RailAvatar* avatar = m_home->rail()->avatar();
    struct Case
    {
        AuthState state;
        QString letter;
        QString tip;
    };
    // A signed-in user without a name gets a question mark and no tip. A guest's own name is
    // ignored, and the initial state looks the same as a guest.
    const Case cases[] = {
        {AuthState::authenticated(test::testUser(u"u1"_s, u"alice"_s)), u"a"_s, u"alice"_s},
        {AuthState::authenticated(test::testUser(u"u1"_s, QString())), u"?"_s, QString()},
        {AuthState::guest(test::testUser(u"g"_s, u"guest"_s)), u"游"_s, u"游客模式 · 点击登录"_s},
        {AuthState::initial(), u"游"_s, u"游客模式 · 点击登录"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter.toStdString());
        m_auth->set(c.state);
        EXPECT_EQ(avatar->letter(), c.letter);
        EXPECT_EQ(platform::ToolTip::textOf(avatar), c.tip);
    }

    m_auth->set(AuthState::authenticated(test::testUser(u"u1"_s, u"alice"_s)));
    platform::OverlayHost& overlays = platform::OverlayHost::of(m_window);
    click(avatar);
    ASSERT_EQ(overlays.layerCount(), 1);
    EXPECT_GE(overlays.topContent()->width(), 200);
    EXPECT_EQ(overlays.menuRowRect(2).height(), 40);
    // Menu rects are already in window coordinates, so they are clicked without mapTo. Row 2 syncs
    // and row 3 signs out.
    const QRect syncRow = overlays.menuRowRect(2);
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, syncRow.center());
    EXPECT_EQ(m_sync->syncRequests, 1);
    EXPECT_EQ(overlays.layerCount(), 0);

    // Choosing a row closed the menu, so it has to be opened again before row 3 can be clicked.
    click(avatar);
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, overlays.menuRowRect(3).center());
    EXPECT_EQ(m_auth->calls, QStringList{u"logout"_s});
    EXPECT_EQ(m_router->location(), u"/login"_s);
}

// The user went back to an edit that cannot be stored: no sign-out, and they are told so.
TEST_F(DesktopHomePageTest, ASignOutHeldBackByAnEditSaysItDidNotHappen)
{
    QObject edit;
    // Answers at once, within the call, so the outcome can be checked right after the click. With
    // stay, logout is never called and the route does not change.
    m_scope.read(openEditsProvider).add(&edit, [](LeaveWay, const std::function<void(LeaveAnswer)>& answer) {
        answer(LeaveAnswer::stay);
    });
    platform::OverlayHost& overlays = platform::OverlayHost::of(m_window);
    click(m_home->rail()->avatar());
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, overlays.menuRowRect(3).center());
    EXPECT_TRUE(m_auth->calls.isEmpty());
    EXPECT_EQ(m_router->location(), u"/home"_s);
    ASSERT_NE(ToastUtils::current(), nullptr);
    EXPECT_EQ(ToastUtils::current()->message(), u"未退出登录：笔记的修改尚未保存"_s);
}

TEST_F(DesktopHomePageTest, GuestAvatarOpensTheLoginPageAboveTheShell)
{
    m_auth->set(AuthState::guest(test::testUser(u"g"_s, QString())));
    click(m_home->rail()->avatar());
    EXPECT_EQ(m_view->currentPage()->objectName(), u"login"_s);
    // Login is pushed on top of /home, not put in its place: popping brings back the very same
    // page object.
    EXPECT_TRUE(m_router->canPop());
    m_router->pop();
    QApplication::processEvents();
    EXPECT_EQ(m_view->currentPage(), m_home);
}

TEST_F(DesktopHomePageTest, WindowButtonsGoThroughTheWindowManager)
{
    auto* brand = m_home->findChild<QWidget*>(u"titleBarBrand"_s);
    click(m_home->findChild<QWidget*>(u"minimiseButton"_s));
    click(m_home->findChild<QWidget*>(u"maximiseButton"_s));
    // The double click on the title bar acts like the maximise button. Both ask isMaximized first;
    // the first answer leads to maximize, the second to unmaximize.
    QTest::mouseDClick(m_window->windowHandle(), Qt::LeftButton, {}, brand->mapTo(m_window, QPoint(90, 20)));
    click(m_home->findChild<QWidget*>(u"closeButton"_s));
    EXPECT_EQ(
        m_channels->calls,
        (QStringList{u"window_manager.minimize"_s, u"window_manager.isMaximized"_s, u"window_manager.maximize"_s,
                     u"window_manager.isMaximized"_s, u"window_manager.unmaximize"_s, u"window_manager.close"_s}));

    // A refused call is dropped: nothing else is asked, nothing breaks.
    m_channels->calls.clear();
    // The error arrives in reply to isMaximized, so neither maximize nor unmaximize may follow.
    m_channels->answer = [](const QString&, const QString&, const QVariant&) {
        return platform::ChannelReply::error(u"failed"_s, u"no window"_s);
    };
    click(m_home->findChild<QWidget*>(u"maximiseButton"_s));
    EXPECT_EQ(m_channels->calls, QStringList{u"window_manager.isMaximized"_s});
}

TEST_F(DesktopHomePageTest, TabReachesTheRailAndTheArrowsWalkItsEntriesWithAFocusMark)
{
    platform::FocusRing::install();
    auto* field = new QLineEdit(m_home->findChild<QWidget*>(u"page0"_s));
    field->show();
    field->setFocus(Qt::MouseFocusReason);
    // Focus arrives only once the window is active, which takes the event loop some time; 30000 ms
    // is the upper limit, not a fixed delay.
    ASSERT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }, 30000));

    // Tab goes round the window's controls and comes to the rail's first entry.
    QWidget* first = railItem(navIndex::review);
    // Each Tab goes to whichever widget holds the focus by then. Twenty presses bound the loop,
    // and the assertion after it fails if the rail was not reached.
    for (int i = 0; i < 20 && QApplication::focusWidget() != first; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), first);
    QWidget* ring = platform::FocusRing::shownRing(first);
    ASSERT_NE(ring, nullptr);
    // The item's rectangle is mapped to the window because the ring is placed in window
    // coordinates.
    EXPECT_TRUE(ring->geometry().contains(QRect(first->mapTo(m_window, QPoint(0, 0)), first->size())));

    // Down and Up follow the rail's order; the mark goes along.
    const QList<QWidget*> order{railItem(navIndex::review), railItem(navIndex::notes), railItem(2), railItem(3),
                                m_home->rail()->avatar()};
    // The order on screen is not the index order, since review stands above notes, and the avatar
    // comes last.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(order[i - 1], Qt::Key_Down);
        ASSERT_EQ(QApplication::focusWidget(), order[i]) << i;
        EXPECT_NE(platform::FocusRing::shownRing(order[i]), nullptr);
    }
    QTest::keyClick(order.back(), Qt::Key_Down); // the last stays
    EXPECT_EQ(QApplication::focusWidget(), order.back());
    // Two steps up from the avatar, order[4] to order[3] to order[2].
    QTest::keyClick(order.back(), Qt::Key_Up);
    QTest::keyClick(order[3], Qt::Key_Up);
    ASSERT_EQ(QApplication::focusWidget(), order[2]);

    // Return and Space choose the entry.
    QTest::keyClick(order[2], Qt::Key_Return);
    EXPECT_EQ(nav().state(), 2);
    QTest::keyClick(order[2], Qt::Key_Up);
    QTest::keyClick(order[1], Qt::Key_Space);
    EXPECT_EQ(nav().state(), navIndex::notes);
}

// Told once, as the cycle that replaced them ends; a later state of the
// same cycle and a cycle that replaced nothing say nothing.
TEST_F(DesktopHomePageTest, ACycleThatReplacedLocalEditsIsToldOnceAsAnError)
{
    const QString told = u"同步完成：其他设备的修改或删除替换了本机尚未上传的修改"_s;
    m_sync->set(SyncState{.status = SyncStatus::syncing, .lastError = std::nullopt});
    m_sync->set(
        SyncState{.status = SyncStatus::success, .lastError = std::nullopt, .progress = 100, .replacedLocalEdits = 2});
    ASSERT_NE(ToastUtils::current(), nullptr);
    EXPECT_EQ(ToastUtils::current()->message(), told);
    // An edit of the user's is gone: told as an error, for as long as errors stay.
    EXPECT_EQ(ToastUtils::current()->icon(), u"error"_s);
    EXPECT_EQ(ToastUtils::current()->durationMs(), ToastUtils::errorDurationMs(told));

    // Clears the first toast, so that a null current() at the end proves no new one appeared.
    ToastUtils::hideLoading();
    // Still the same cycle, now with no replaced edits reported; the syncing state after it begins
    // the next one.
    m_sync->set(
        SyncState{.status = SyncStatus::success, .lastError = std::nullopt, .pendingCount = 1, .progress = 100});
    m_sync->set(SyncState{.status = SyncStatus::syncing, .lastError = std::nullopt, .pendingCount = 1});
    m_sync->set(SyncState{.status = SyncStatus::success, .lastError = std::nullopt, .progress = 100});
    EXPECT_EQ(ToastUtils::current(), nullptr);
}

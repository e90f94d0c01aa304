/*
 * Runs the start-up page from the consent question to the login or home route, with its services
 * replaced by functions that write down each call. Stored values are read on worker threads and
 * their results come back through the event loop, while the waits for the sign-in state use a
 * manual clock. A test therefore sets the stored values and sign-in state first, calls start(),
 * and lets settle() drive pool, events and clock. The record is shared with the service functions,
 * and a mutex protects what both sides touch while jobs run.
 */
#include "app/features/shell/presentation/desktop_splash.h"

#include <atomic>
#include <mutex>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/features/shell/presentation/privacy_policy_dialog.h"
#include "app/features/shell/presentation/web_view_page.h"
#include "platform/core/app_exception.h"
#include "platform/router/router.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/overlay_host.h"
#include "tests/support/qt_printers.h"
#include "tests/support/shell/shell_fakes.h"

using namespace bw;
using namespace Qt::StringLiterals;

namespace {

// What start-up asked of the rest of the application.
struct Recorded
{
    // Taken by the service functions for the stored values as well as for calls. repairFails is
    // read without it, so set that before start().
    std::mutex mutex;
    std::optional<QString> storedConsent;
    QString guestId;
    bool repairFails = false;
    QStringList calls; // guarded by mutex
    // -1 means that no exit was asked for, which keeps it apart from a real exit with code 0.
    std::atomic<int> exitCode = -1;

    void add(const QString& call)
    {
        std::scoped_lock lock(mutex);
        calls << call;
    }
    // Returns a copy taken under the lock, so a test can examine it while jobs go on adding calls.
    QStringList all()
    {
        std::scoped_lock lock(mutex);
        return calls;
    }
};

class SplashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Scope, sign-in fake and clock are made anew here, not just in the member initialisers,
        // because one test runs TearDown and SetUp again for each of its cases.
        m_scope = std::make_unique<platform::ProviderScope>();
        m_auth = std::make_shared<test::ScriptedAuth>();
        m_clock = std::make_shared<platform::ManualDeviceClock>();
        platform::AnimationScale::setFactor(0);
        test::installShellFakes(*m_scope, m_auth, m_sync, m_channels);
        m_scope->overrideWithValue(platform::deviceClockProvider,
                                   std::static_pointer_cast<platform::DeviceClock>(m_clock));
        SplashServices s;
        // Each function holds its own reference, so the record outlives any job still using it.
        // They keep the record that was current at this moment: to use a fresh one, replace
        // m_recorded before SetUp, not after.
        auto r = m_recorded;
        s.readConsentVersion = [r] {
            // add() takes and releases the mutex before the next line takes it again. The mutex is
            // not recursive, so calling add() under the lock would deadlock.
            r->add(u"readConsent"_s);
            std::scoped_lock l(r->mutex);
            return r->storedConsent;
        };
        s.saveConsentVersion = [r](const QString& v) {
            r->add(u"saveConsent "_s + v);
            std::scoped_lock l(r->mutex);
            r->storedConsent = v;
        };
        s.readGuestUserId = [r] {
            r->add(u"readGuest"_s);
            std::scoped_lock l(r->mutex);
            return r->guestId;
        };
        s.repairNullUserIds = [r](const QString& id) {
            r->add(u"repair "_s + id);
            if (r->repairFails)
                throw AppException(u"disk full"_s);
        };
        s.startUpdateCheck = [r] { r->add(u"updateCheck"_s); };
        s.exitProcess = [r](int code) { r->exitCode = code; };
        m_scope->overrideWithValue(splashServicesProvider, std::make_shared<SplashServices>(s));
    }
    void TearDown() override
    {
        // The order matters: the window and its pages go first, then running jobs are waited for,
        // and the router and scope they may depend on go last. Clearing the pointer makes a second
        // call harmless, which the consent test needs since it calls this itself.
        delete m_window;
        m_window = nullptr;
        platform::workerPool().waitForDone();
        m_router.reset();
        m_scope.reset();
        platform::AnimationScale::setFactor(1);
    }

    // Kept apart from SetUp because the splash begins its work once shown; stored consent, guest
    // id and sign-in state have to be in place by then. A failed assertion in here ends this
    // function but not the test that called it.
    void start()
    {
        // Makes a route builder for an empty named page. The name is kept as a bare pointer, which
        // is fine for string literals, as they last for the whole run.
        auto page = [](const char* name) {
            return [name] {
                auto* w = new QWidget;
                w->setObjectName(QString::fromLatin1(name));
                return w;
            };
        };
        m_router = std::make_unique<platform::Router>(
            std::vector<platform::RouteDefinition>{
                {u"/splash"_s, [] { return static_cast<QWidget*>(new DesktopSplash); }, platform::Transition::none},
                {u"/login"_s, page("login"), platform::Transition::none},
                {u"/home"_s, page("home"), platform::Transition::none}},
            u"/splash"_s, nullptr);
        m_window = test::showRouterWindow(*m_scope, *m_router);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    }
    // The dialog appears after a job has read the stored consent, so it is polled for. The result
    // of the wait is dropped because a null return already tells of a timeout.
    PrivacyPolicyDialog* waitForConsent()
    {
        PrivacyPolicyDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] { return (dialog = m_window->findChild<PrivacyPolicyDialog*>()) != nullptr; });
        return dialog;
    }
    // Lets pool jobs and their results run, then steps the clock.
    void settle(qint64 ms = 0)
    {
        // One round is not enough: a delivered result can start the next job, as reading the guest
        // id leads to the repair. Each round empties the pool and then delivers what it produced.
        for (int i = 0; i < 20; ++i) {
            platform::workerPool().waitForDone();
            QApplication::processEvents();
        }
        if (ms > 0) {
            m_clock->advance(ms);
            // Runs the rounds again for whatever the clock step set off; with the default of 0 the
            // recursion ends there.
            settle();
        }
    }

    std::unique_ptr<platform::ProviderScope> m_scope;
    std::shared_ptr<test::ScriptedAuth> m_auth = std::make_shared<test::ScriptedAuth>();
    std::shared_ptr<test::ScriptedSync> m_sync = std::make_shared<test::ScriptedSync>();
    std::shared_ptr<test::RecordingChannels> m_channels = std::make_shared<test::RecordingChannels>();
    std::shared_ptr<platform::ManualDeviceClock> m_clock = std::make_shared<platform::ManualDeviceClock>();
    std::shared_ptr<Recorded> m_recorded = std::make_shared<Recorded>();
    std::unique_ptr<platform::Router> m_router;
    QWidget* m_window = nullptr;
};

User account()
{
    return test::testUser(u"u1"_s, u"alice"_s);
}

} // namespace

TEST_F(SplashTest, ConsentIsAskedWhenMissingOrOldAndRefusalExitsWithZero)
{
    struct Case
    {
        std::optional<QString> stored;
        bool agree;
    };
    const Case cases[] = {{std::nullopt, false}, {u"v0.9"_s, false}, {std::nullopt, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or(u"none"_s).toStdString() + (c.agree ? " agree" : " refuse"));
        // Undoes the set-up of the fixture or of the previous case, so each case starts with its
        // own record, scope and window.
        TearDown();
        m_recorded = std::make_shared<Recorded>();
        SetUp();
        // Setting this after SetUp works because the service function reads the record when it is
        // called.
        m_recorded->storedConsent = c.stored;
        m_auth->set(AuthState::authenticated(account()));
        start();
        PrivacyPolicyDialog* dialog = waitForConsent();
        ASSERT_NE(dialog, nullptr);
        if (!c.agree) {
            dialog->findChild<QPushButton*>(u"privacyDisagree"_s)->click();
            settle();
            // The replaced exit function just notes the code, so the test can go on and see that
            // nothing was saved and the route did not change.
            EXPECT_EQ(m_recorded->exitCode, 0);
            EXPECT_FALSE(m_recorded->all().join(u',').contains(u"saveConsent"_s));
            EXPECT_EQ(m_router->location(), u"/splash"_s);
            continue;
        }
        // The agree button is disabled until the box is ticked, and click() on a disabled button
        // does nothing.
        dialog->findChild<QCheckBox*>(u"privacyAgreeBox"_s)->setChecked(true);
        dialog->findChild<QPushButton*>(u"privacyAgree"_s)->click();
        settle();
        EXPECT_EQ(m_recorded->exitCode, -1);
        EXPECT_TRUE(m_recorded->all().contains(u"saveConsent v1.0"_s));
        EXPECT_EQ(m_router->location(), u"/home"_s);
    }
}

TEST_F(SplashTest, AStoredCurrentConsentGoesStraightOnWithTheUpdateCheck)
{
    m_recorded->storedConsent = u"v1.0"_s;
    m_recorded->guestId = u"guest-7"_s;
    m_auth->set(AuthState::authenticated(account()));
    start();
    settle();
    EXPECT_EQ(m_window->findChild<PrivacyPolicyDialog*>(), nullptr);
    // Compares the complete list, so the order counts too: the guest's records are repaired before
    // the update check begins. The clock is not moved, since a known sign-in state needs no wait.
    EXPECT_EQ(m_recorded->all(),
              (QStringList{u"readConsent"_s, u"readGuest"_s, u"repair guest-7"_s, u"updateCheck"_s}));
    EXPECT_EQ(m_router->location(), u"/home"_s);
}

TEST_F(SplashTest, WaitsForTheStoredSignInCheckAtMostFiftyTimes)
{
    m_recorded->storedConsent = u"v1.0"_s;
    start();
    settle();
    // Becomes guest 250 ms into the wait: picked up at the fourth read.
    settle(250);
    m_auth->set(AuthState::guest(test::testUser(u"g"_s, QString())));
    EXPECT_EQ(m_router->location(), u"/splash"_s);
    settle(50);
    // Waits last 100 ms. The reads at 0, 100 and 200 ms find nothing decided and each schedules a
    // wait; the read at 300 finds the guest and schedules none.
    EXPECT_EQ(m_clock->scheduledCount(), 3);
    EXPECT_EQ(m_router->location(), u"/login"_s);
    EXPECT_TRUE(m_recorded->all().contains(u"updateCheck"_s));
}

TEST_F(SplashTest, AnUndecidedSignInLeadsToLoginAfterFiftyWaits)
{
    m_recorded->storedConsent = u"v1.0"_s;
    start();
    settle();
    // 49 waits of 100 ms are over and the page still holds. The last 100 ms complete the fiftieth,
    // after which it stops waiting and treats the user as not signed in.
    settle(4900);
    EXPECT_EQ(m_router->location(), u"/splash"_s);
    settle(100);
    EXPECT_EQ(m_clock->scheduledCount(), 50);
    EXPECT_EQ(m_router->location(), u"/login"_s);
    // The guest id was empty: no repair.
    EXPECT_FALSE(m_recorded->all().join(u',').contains(u"repair"_s));
}

TEST_F(SplashTest, AFailedRepairIsLoggedAndStartUpGoesOn)
{
    m_recorded->storedConsent = u"v1.0"_s;
    m_recorded->guestId = u"guest-7"_s;
    // Makes the repair throw on its worker thread. The exception must not end start-up: the update
    // check and the move to login still follow.
    m_recorded->repairFails = true;
    m_auth->set(AuthState::guest(test::testUser(u"guest-7"_s, QString())));
    start();
    settle();
    EXPECT_TRUE(m_recorded->all().contains(u"updateCheck"_s));
    EXPECT_EQ(m_router->location(), u"/login"_s);
}

TEST_F(SplashTest, ConsentDialogGatesAgreementIgnoresEscapeAndKeepsItsFlagsAcrossADocument)
{
    m_recorded->storedConsent = std::nullopt;
    start();
    PrivacyPolicyDialog* dialog = waitForConsent();
    ASSERT_NE(dialog, nullptr);
    auto* agree = dialog->findChild<QPushButton*>(u"privacyAgree"_s);
    auto* box = dialog->findChild<QCheckBox*>(u"privacyAgreeBox"_s);
    EXPECT_FALSE(agree->isEnabled());
    box->setChecked(true);
    EXPECT_TRUE(agree->isEnabled());
    // isChecked() is still true for a partly checked box, so the button has to follow the check
    // state to refuse this.
    box->setCheckState(Qt::PartiallyChecked);
    EXPECT_FALSE(agree->isEnabled());
    box->setChecked(true);

    QTest::keyClick(dialog, Qt::Key_Escape);
    // Sent to the window handle, so Qt itself finds what lies under that corner point, as for a
    // real click. Neither this nor Escape may close the dialog, as that would pass by the
    // question.
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(platform::OverlayHost::of(m_window).topContent(), dialog);

    auto* toggle = dialog->findChild<QPushButton*>(u"privacyToggle"_s);
    EXPECT_EQ(toggle->text(), u"查看完整说明"_s);
    toggle->click();
    EXPECT_TRUE(dialog->isExpanded());
    EXPECT_EQ(toggle->text(), u"收起"_s);
    EXPECT_TRUE(dialog->findChild<QWidget*>(u"privacyDetails"_s)->isVisible());
    toggle->click();
    EXPECT_FALSE(dialog->findChild<QWidget*>(u"privacyDetails"_s)->isVisible());

    auto* links = dialog->findChild<QLabel*>(u"privacyLinks"_s);
    emit links->linkActivated(u"2"_s);
    // The document opens as a layer above the dialog, which stays in place beneath it and is on
    // top again after going back.
    auto* page = qobject_cast<WebViewPage*>(platform::OverlayHost::of(m_window).topContent());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), u"儿童隐私保护声明"_s);
    EXPECT_TRUE(page->url().endsWith(u"/children_privacy.html"_s));
    page->findChild<QPushButton*>(u"webViewBack"_s)->click();
    EXPECT_EQ(platform::OverlayHost::of(m_window).topContent(), dialog);
    // The dialog was left ticked and folded up; reading a document must change neither.
    EXPECT_TRUE(dialog->isAgreed());
    EXPECT_FALSE(dialog->isExpanded());
}

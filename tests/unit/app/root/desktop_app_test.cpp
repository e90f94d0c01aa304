#include "app/app/root/desktop_app.h"

#include <atomic>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app/router/desktop_router.h"
#include "app/components/typed_input.h"
#include "app/core/network/network_event_bus.h"
#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/core/storage/storage_service.h"
#include "app/features/app_update/application/app_version_providers.h"
#include "app/features/app_update/data/app_version_api.h"
#include "app/features/app_update/presentation/update_dialog.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/open_edits.h"
#include "app/features/shell/presentation/desktop_title_bar.h"
#include "app/features/shell/presentation/privacy_policy_dialog.h"
#include "app/app/root/sign_in_sync.h"
#include "app/utils/toast/toast_utils.h"
#include "app/utils/toast/toast_widget.h"
#include "platform/ui/overlay_host.h"
#include "platform/core/app_exception.h"
#include "platform/channels/host_channels.h"
#include "platform/router/router_view.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/shell/shell_fakes.h"
#include "tests/support/toast_text.h"

using namespace bw;

namespace {

// What the root view asked for, in order.
using Calls = std::shared_ptr<QStringList>;

class RecordingAuth final : public AuthNotifier
{
public:
    explicit RecordingAuth(Calls calls)
        : AuthNotifier(AuthState::initial())
        , m_calls(std::move(calls))
    {
    }
    void set(AuthState s) { setState(std::move(s)); }
    using AuthNotifier::refreshUserInfo;
    void refreshUserInfo(std::function<void()> done) override
    {
        *m_calls << QStringLiteral("refreshUserInfo");
        if (done)
            done();
    }

private:
    Calls m_calls;
};

// Answers every check with the scripted answer, without a network.
class ScriptedVersionApi final : public AppVersionApi
{
public:
    ScriptedVersionApi()
        : AppVersionApi(nullptr)
    {
    }
    std::optional<AppVersionInfo> checkUpdate(const QString&, int) override
    {
        ++checks;
        std::scoped_lock lock(mutex);
        return answer;
    }
    InstallerFile downloadInstaller(const QString&, const QString& savePath,
                                    const std::function<void(qint64, qint64)>&) override
    {
        ++downloads;
        if (!delivers)
            throw AppException(QStringLiteral("offline"));
        QFile file(savePath);
        if (!file.open(QIODevice::WriteOnly) || file.write("MZ installer") < 0)
            throw AppException(QStringLiteral("cannot write"));
        file.close();
        return *InstallerFile::read(savePath);
    }
    std::atomic<bool> delivers = false;
    void setAnswer(std::optional<AppVersionInfo> a)
    {
        std::scoped_lock lock(mutex);
        answer = std::move(a);
    }
    std::atomic<int> checks = 0;
    std::atomic<int> downloads = 0;

private:
    std::mutex mutex;
    std::optional<AppVersionInfo> answer;
};

User user(const char* id, const char* name = "name")
{
    return User{QString::fromUtf8(id), QString::fromUtf8(name), {}, {}, {}, {}};
}

class DesktopAppTest : public test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        LocalDatabaseTest::SetUp();
        NetworkEventBus::resetForTesting();
        m_auth = std::make_shared<RecordingAuth>(m_calls);
        // The sign-in check of the background writes reads the keys; the system's
        // keychain would make every test wait for its timeout.
        m_scope.overrideWithValue(
            credentialStoreProvider,
            std::static_pointer_cast<platform::CredentialStore>(std::make_shared<test::MemoryCredentialStore>()));
        m_scope.overrideWithValue(authProvider, std::static_pointer_cast<AuthNotifier>(m_auth));
        m_scope.overrideWithValue(platform::hostChannelsProvider,
                                  std::make_shared<platform::ChannelInvoker>(m_channels->invoker()));
        m_scope.overrideWithValue(signInSyncProvider, std::make_shared<SignInSync>([calls = m_calls] {
                                      *calls << QStringLiteral("smartSync");
                                  }));
        m_scope.overrideWith(appVersionProvider, [this](platform::Ref&) {
            UpdatePlatform platform;
            platform.openInBrowser = [](const QString&, QString&) { return false; };
            // No installer passes: nothing may start.
            platform.verifyInstaller = [](const InstallerFile&, QString&) { return std::shared_ptr<void>(); };
            platform.startInstaller = [this](const InstallerFile&, QString&) -> std::optional<qint64> {
                ++m_starts;
                return 1;
            };
            platform.quit = [] {};
            platform.downloadFolder = m_downloads.path();
            return std::make_shared<AppVersionNotifier>(
                m_api, std::make_shared<StorageService>(),
                [] {
                    return AppVersion{QStringLiteral("1.0.0"), 1};
                },
                [this] { return m_nowMs; }, platform);
        });
        // As the host builds it: a native window holding the engine's native
        // view, which holds the application.
        m_window = new QWidget;
        m_window->setAttribute(Qt::WA_NativeWindow);
        m_scope.attachTo(m_window);
        auto* view = new QWidget(m_window);
        view->setAttribute(Qt::WA_NativeWindow);
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        auto* inner = new QVBoxLayout(view);
        inner->setContentsMargins(0, 0, 0, 0);
        m_app = new DesktopApp(view);
        inner->addWidget(m_app);
        m_window->resize(900, 600);
        m_window->show();
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<UpdateDialog*>(w))
                delete w;
        }
        delete m_window;
        platform::workerPool().waitForDone();
        ToastUtils::hideLoading();
        NetworkEventBus::resetForTesting();
        LocalDatabaseTest::TearDown();
    }

    platform::Router& router() { return m_scope.read(desktopRouterProvider); }
    AppVersionNotifier& updates() { return m_scope.read(appVersionProvider); }
    void check()
    {
        // A start-up or return-to-the-foreground check that is still out
        // would stand for this one, with the answer it read before.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !updates().state().isChecking; }, 30000));
        bool done = false;
        updates().checkForUpdate(true, false, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        settle();
    }
    // The dialog opens from the state's listener, a few event-loop turns later.
    static bool dialogsBecome(qsizetype count)
    {
        return QTest::qWaitFor([count] { return openDialogs().size() == count; }, 30000);
    }
    static QList<UpdateDialog*> openDialogs()
    {
        QList<UpdateDialog*> open;
        // The dialog is drawn inside the window, so it is not a top-level widget.
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* d = qobject_cast<UpdateDialog*>(w); d && d->isVisible())
                open << d;
        }
        return open;
    }
    static AppVersionInfo update(bool force, const QString& version = QStringLiteral("1.2.0"),
                                 std::optional<QString> download = std::nullopt)
    {
        AppVersionInfo info;
        info.hasUpdate = true;
        info.forceUpdate = force;
        info.latestVersion = version;
        info.downloadUrl = std::move(download);
        return info;
    }
    // A click as the window system delivers it: to the innermost native window
    // under the point, which hands it to its own widget there.
    void clickThroughTheWindow(QWidget* target)
    {
        QPoint at;
        QWindow* window = nativeWindowAt(target, at);
        ASSERT_NE(window, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
    }
    // A press on target, then a move of the pressed mouse by 20 pixels, the
    // same way.
    void dragThroughTheWindow(QWidget* target)
    {
        QPoint at;
        QWindow* window = nativeWindowAt(target, at);
        ASSERT_NE(window, nullptr);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseMove(window, at + QPoint(20, 0));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(20, 0));
    }
    // The native window under target's centre, and that centre in it.
    QWindow* nativeWindowAt(QWidget* target, QPoint& at)
    {
        const QPoint global = target->mapToGlobal(target->rect().center());
        QWidget* native = nativeAt(m_window, global);
        if (!native)
            native = m_window;
        at = native->mapFromGlobal(global);
        return native->windowHandle();
    }
    // The fresh profile's consent, given, so that its dialog leaves the window.
    void agreeToConsent()
    {
        PrivacyPolicyDialog* dialog = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (dialog = m_window->findChild<PrivacyPolicyDialog*>()) != nullptr; }, 30000));
        dialog->findChild<QCheckBox*>(QStringLiteral("privacyAgreeBox"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("privacyAgree"))->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_window->findChild<QWidget*>(QStringLiteral("overlayDialog")) == nullptr; }, 30000));
    }
    static QWidget* nativeAt(QWidget* parent, QPoint global)
    {
        const QObjectList& children = parent->children();
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            auto* child = qobject_cast<QWidget*>(*it);
            if (!child || child->isWindow() || !child->isVisible()
                || !child->rect().contains(child->mapFromGlobal(global)))
                continue;
            if (QWidget* inner = nativeAt(child, global))
                return inner;
            if (child->internalWinId())
                return child;
        }
        return nullptr;
    }
    // Lets the last change's pool jobs end and their results reach the UI
    // thread; waits on the pool, not on a time, so a loaded machine only waits longer.
    static void settle()
    {
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([] { return platform::workerPool().activeThreadCount() == 0; }, 30000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    Calls m_calls = std::make_shared<QStringList>();
    std::shared_ptr<RecordingAuth> m_auth;
    std::shared_ptr<ScriptedVersionApi> m_api = std::make_shared<ScriptedVersionApi>();
    std::int64_t m_nowMs = 1'000'000;
    int m_starts = 0;
    std::shared_ptr<test::RecordingChannels> m_channels = std::make_shared<test::RecordingChannels>();
    QTemporaryDir m_downloads;
    platform::ProviderScope m_scope;
    QWidget* m_window = nullptr;
    DesktopApp* m_app = nullptr;
};

TEST_F(DesktopAppTest, ANetworkFailureShowsAnErrorToast)
{
    NetworkEventBus::emitOffline();
    ASSERT_TRUE(QTest::qWaitFor([] { return ToastUtils::current() != nullptr; }, 30000));
    EXPECT_EQ(ToastUtils::current()->message(), QStringLiteral("网络连接失败，请检查网络设置"));
    EXPECT_EQ(ToastUtils::current()->icon(), QStringLiteral("error"));
}

TEST_F(DesktopAppTest, SigningInReReadsTheUserOnceAndSynchronisesOnce)
{
    struct Step
    {
        const char* name;
        AuthState state;
        QStringList calls;
    };
    const QStringList both{QStringLiteral("refreshUserInfo"), QStringLiteral("smartSync")};
    const Step steps[] = {
        {"initial to guest", AuthState::guest(user("guest_1")), {}},
        {"guest to authenticated", AuthState::authenticated(user("u1")), both},
        {"user row re-read", AuthState::authenticated(user("u1", "renamed")), {}},
        {"signed out", AuthState::unauthenticated(), {}},
        {"signed in again", AuthState::authenticated(user("u1"), true), both},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        m_calls->clear();
        m_auth->set(s.state);
        settle();
        EXPECT_EQ(*m_calls, s.calls);
    }
}

TEST_F(DesktopAppTest, AStoredSignInAtStartReReadsAndSynchronises)
{
    m_auth->set(AuthState::authenticated(user("u1")));
    settle();
    EXPECT_EQ(*m_calls, (QStringList{QStringLiteral("refreshUserInfo"), QStringLiteral("smartSync")}));
}

TEST_F(DesktopAppTest, SplashGoesHomeOrToLoginOnceTheSignInIsKnown)
{
    // Consent was given at an earlier start; the splash reads it after its first frame.
    m_scope.read(authRepositoryProvider).savePrivacyAgreedVersion(QStringLiteral("v1.0"));
    EXPECT_EQ(router().location(), QStringLiteral("/splash"));
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/splash")); // still undecided
    m_auth->set(AuthState::authenticated(user("u1")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return router().location() == QStringLiteral("/home"); }, 30000));
    EXPECT_EQ(m_app->routerView()->currentPage()->objectName(), QStringLiteral("desktopHomePage"));

    router().go(QStringLiteral("/splash"));
    m_auth->set(AuthState::guest(user("guest_1")));
    router().go(QStringLiteral("/splash"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return router().location() == QStringLiteral("/login"); }, 30000));
}

TEST_F(DesktopAppTest, OnlyAnAccountReachesPagesOtherThanSplashAndLogin)
{
    struct Case
    {
        const char* name;
        AuthState state;
        const char* to;
        const char* lands;
    };
    const Case cases[] = {
        {"guest to home", AuthState::guest(user("guest_1")), "/home", "/login"},
        {"initial to home", AuthState::initial(), "/home", "/login"},
        {"signed out to home", AuthState::unauthenticated(), "/home", "/login"},
        {"guest to splash", AuthState::guest(user("guest_1")), "/splash", "/splash"},
        {"guest to login", AuthState::guest(user("guest_1")), "/login", "/login"},
        {"account to home", AuthState::authenticated(user("u1")), "/home", "/home"},
        {"account to login", AuthState::authenticated(user("u1")), "/login", "/login"},
        {"account to unknown", AuthState::authenticated(user("u1")), "/nowhere", "/nowhere"},
        {"guest to unknown", AuthState::guest(user("guest_1")), "/nowhere", "/login"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktopRedirect(QString::fromUtf8(c.to), c.state.status).value_or(QString::fromUtf8(c.to)),
                  QString::fromUtf8(c.lands));
    }

    // Through the router, and a sign-in change by itself moves no page.
    m_auth->set(AuthState::guest(user("guest_1")));
    settle();
    router().go(QStringLiteral("/home"));
    EXPECT_EQ(router().location(), QStringLiteral("/login"));
    m_auth->set(AuthState::authenticated(user("u1")));
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/login"));
    router().go(QStringLiteral("/home"));
    EXPECT_EQ(router().location(), QStringLiteral("/home"));
    m_auth->set(AuthState::guest(user("guest_2")));
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/home"));
}

// The one sign-in change that moves a page: the service refused the stored
// sign-in of the account in use.
TEST_F(DesktopAppTest, ARefusedSignInTakesTheHomeShellToTheLoginPageWithAToast)
{
    m_auth->set(AuthState::authenticated(user("u1")));
    settle();
    router().go(QStringLiteral("/home"));
    ASSERT_EQ(router().location(), QStringLiteral("/home"));
    m_auth->set(AuthState::refused());
    ASSERT_TRUE(QTest::qWaitFor([&] { return router().location() == QStringLiteral("/login"); }, 30000));
    ASSERT_NE(ToastUtils::current(), nullptr);
    EXPECT_EQ(ToastUtils::current()->message(), QStringLiteral("登录已失效，请重新登录"));
    EXPECT_EQ(ToastUtils::current()->icon(), QStringLiteral("error"));
}

// The window's close asks the open edits first and goes once they let go;
// one asked stays asked until it answers, and going back keeps the window.
// A refused sign-in names what the edits could not keep.
TEST_F(DesktopAppTest, TheWindowsCloseGoesOnceTheOpenEditsLetGo)
{
    OpenEdits& edits = m_scope.read(openEditsProvider);
    QObject edit;
    std::optional<LeaveWay> asked;
    std::function<void(LeaveAnswer)> answer;
    edits.add(&edit, [&](LeaveWay way, std::function<void(LeaveAnswer)> reply) {
        asked = way;
        answer = std::move(reply);
    });
    ASSERT_TRUE(m_window->isVisible());
    m_window->close();
    EXPECT_EQ(asked, LeaveWay::close);
    EXPECT_TRUE(m_window->isVisible()) << "waits for the answer";
    asked.reset();
    m_window->close();
    EXPECT_FALSE(asked) << "a second close while the first asks";
    std::exchange(answer, {})(LeaveAnswer::stay);
    EXPECT_TRUE(m_window->isVisible());

    m_window->close();
    ASSERT_EQ(asked, LeaveWay::close);
    std::exchange(answer, {})(LeaveAnswer::go);
    EXPECT_FALSE(m_window->isVisible());

    m_window->show();
    m_auth->set(AuthState::authenticated(user("u1")));
    settle();
    router().go(QStringLiteral("/home"));
    edits.reportNotKept(QStringLiteral("笔记的修改未能保存：磁盘已满"));
    m_auth->set(AuthState::refused());
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return test::toastText() == QStringLiteral("登录已失效，请重新登录\n笔记的修改未能保存：磁盘已满"); },
        30000))
        << test::toastText().toStdString();
}

// As a start with a stale access token runs: the stored sign-in is taken,
// its background refresh is refused while the splash is still up, and the
// splash routes to the login page by the state. The user is told all the same.
TEST_F(DesktopAppTest, ASignInRefusedDuringTheStartShowsTheToastOnTheLoginPage)
{
    m_scope.read(authRepositoryProvider).savePrivacyAgreedVersion(QStringLiteral("v1.0"));
    ASSERT_EQ(router().location(), QStringLiteral("/splash"));
    m_auth->set(AuthState::authenticated(user("u1")));
    m_auth->set(AuthState::refused());
    EXPECT_TRUE(QTest::qWaitFor([] { return test::toastText() == QStringLiteral("登录已失效，请重新登录"); }, 30000))
        << test::toastText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return router().location() == QStringLiteral("/login"); }, 30000));
}

TEST_F(DesktopAppTest, AnUpdateOpensOneDialogAndReopensAfterItWasClosed)
{
    m_api->setAnswer(update(false));
    check();
    ASSERT_TRUE(dialogsBecome(1));
    EXPECT_EQ(desktopNavigatorKey().topModalRouteName(), QStringLiteral("update_dialog"));
    check(); // two more changes that want it open
    EXPECT_EQ(openDialogs().size(), 1);

    openDialogs().front()->reject(); // closed without ignoring
    EXPECT_TRUE(openDialogs().isEmpty());
    check();
    ASSERT_TRUE(dialogsBecome(1));

    // "稍后提醒" ignores this version: no dialog for it any more.
    auto* later = openDialogs().front()->findChild<QPushButton*>(QStringLiteral("updateIgnore"));
    ASSERT_NE(later, nullptr);
    later->click();
    settle();
    EXPECT_EQ(updates().state().ignoredVersion, QStringLiteral("1.2.0"));
    check();
    EXPECT_TRUE(openDialogs().isEmpty());
}

// While a check runs, and after one failed, the state still holds the last
// answer: only the answer of a finished check opens the dialog.
TEST_F(DesktopAppTest, AForcedOfferAfterAnOptionalOneShowsOnlyTheForcedDialog)
{
    m_api->setAnswer(update(false));
    check();
    ASSERT_TRUE(dialogsBecome(1));
    openDialogs().front()->reject(); // put off, not ignored
    ASSERT_TRUE(openDialogs().isEmpty());

    m_api->setAnswer(update(true, QStringLiteral("1.3.0")));
    check();
    ASSERT_TRUE(dialogsBecome(1));
    UpdateDialog* dialog = openDialogs().front();
    EXPECT_TRUE(dialog->isForced());
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("updateIgnore")), nullptr);
    delete dialog;

    // A check that fails keeps the forced answer before; nothing opens for it.
    m_api->setAnswer(std::nullopt);
    check();
    EXPECT_TRUE(openDialogs().isEmpty());
}

TEST_F(DesktopAppTest, AForcedUpdateCannotBeIgnoredOrDismissed)
{
    m_api->setAnswer(update(true));
    check();
    ASSERT_TRUE(dialogsBecome(1));
    UpdateDialog* dialog = openDialogs().front();
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("updateIgnore")), nullptr);
    dialog->reject();
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
}

// The offered dialog opened by the root view takes clicks delivered through the
// host's windows, and once closed it leaves the window to answer again.
TEST_F(DesktopAppTest, TheUpdateDialogTakesClicksInTheHostWindowAndLetsTheWindowGo)
{
    agreeToConsent();
    m_api->setAnswer(update(false));
    check();
    ASSERT_TRUE(dialogsBecome(1));
    auto* later = openDialogs().front()->findChild<QPushButton*>(QStringLiteral("updateIgnore"));
    ASSERT_NE(later, nullptr);
    ASSERT_EQ(later->text(), QStringLiteral("稍后提醒"));
    clickThroughTheWindow(later);
    ASSERT_TRUE(dialogsBecome(0));
    settle();
    EXPECT_EQ(updates().state().ignoredVersion, QStringLiteral("1.2.0"));

    // The page beneath gets the next click and the keys again.
    QWidget* page = m_app->routerView()->currentPage();
    ASSERT_NE(page, nullptr);
    auto* probe = new QPushButton(QStringLiteral("probe"), page);
    probe->setGeometry(10, 10, 80, 30);
    probe->show();
    probe->raise();
    int clicks = 0;
    QObject::connect(probe, &QPushButton::clicked, [&] { ++clicks; });
    clickThroughTheWindow(probe);
    EXPECT_EQ(clicks, 1);
    probe->setFocus();
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Space);
    EXPECT_EQ(clicks, 2);

    // A forced offer: its only button starts the download, by a click and
    // from the keyboard, which the dialog holds.
    m_nowMs += 10'000;
    m_api->setAnswer(update(true, QStringLiteral("1.3.0"), QStringLiteral("https://dl.example.com/Setup.exe")));
    check();
    ASSERT_TRUE(dialogsBecome(1));
    UpdateDialog* forced = openDialogs().front();
    auto* action = forced->findChild<QPushButton*>(QStringLiteral("updateAction"));
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->text(), QStringLiteral("下载并安装"));
    EXPECT_EQ(m_window->focusWidget(), action);
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return forced->message() == QStringLiteral("下载失败，请稍后重试"); }, 30000));
    EXPECT_EQ(m_api->downloads, 1);
    clickThroughTheWindow(action);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_api->downloads == 2; }, 30000));
    EXPECT_TRUE(forced->isVisible());
}

// The keys stay with the dialog however it is walked: Tab keeps to its
// buttons, and a download that disabled the focused button hands the focus
// back when it ends, so that the page beneath, whose keys the dialog stops,
// never holds it.
TEST_F(DesktopAppTest, TheKeyboardStaysWithTheUpdateDialogThroughTabAndAFailedDownload)
{
    agreeToConsent();
    // A control on the page beneath, where the focus chain goes on to.
    QWidget* page = m_app->routerView()->currentPage();
    ASSERT_NE(page, nullptr);
    auto* beneath = new QPushButton(QStringLiteral("beneath"), page);
    beneath->setGeometry(10, 10, 80, 30);
    beneath->show();
    for (bool forced : {true, false}) {
        SCOPED_TRACE(forced ? "forced" : "optional");
        m_nowMs += 10'000;
        m_api->downloads = 0;
        AppVersionInfo offer = update(forced, forced ? QStringLiteral("2.0.0") : QStringLiteral("2.1.0"),
                                      QStringLiteral("https://dl.example.com/Setup.exe"));
        offer.updateContent = QStringLiteral("1. 复习页支持键盘快捷评分\n2. 修复若干问题"); // notes the keys may scroll
        m_api->setAnswer(offer);
        check();
        ASSERT_TRUE(dialogsBecome(1));
        UpdateDialog* dialog = openDialogs().front();
        auto* action = dialog->findChild<QPushButton*>(QStringLiteral("updateAction"));
        ASSERT_NE(action, nullptr);
        QWindow* window = m_window->windowHandle();
        const auto focusIsInside = [&] {
            QWidget* focus = m_window->focusWidget();
            return focus && dialog->isAncestorOf(focus);
        };
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            ASSERT_TRUE(focusIsInside()) << "after Tab " << i + 1;
        }
        for (int i = 0; i < 4 && m_window->focusWidget() != action; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        ASSERT_EQ(m_window->focusWidget(), action);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QTest::keyClick(window, Qt::Key_Space);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return m_api->downloads == attempt && dialog->phase() == UpdateDialog::Phase::idle
                        && action->isEnabled();
                },
                30000))
                << "attempt " << attempt;
            EXPECT_EQ(m_window->focusWidget(), action) << "attempt " << attempt;
        }
        delete dialog;
    }
}

TEST_F(DesktopAppTest, AnInstallerThatFailsItsCheckStartsNothingAndTheDialogSaysSo)
{
    agreeToConsent();
    m_api->delivers = true;
    m_api->setAnswer(update(true, QStringLiteral("1.2.0"), QStringLiteral("https://dl.example.com/Setup.exe")));
    check();
    ASSERT_TRUE(dialogsBecome(1));
    UpdateDialog* dialog = openDialogs().front();
    auto* action = dialog->findChild<QPushButton*>(QStringLiteral("updateAction"));
    clickThroughTheWindow(action);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->phase() == UpdateDialog::Phase::downloaded; }, 30000));
    ASSERT_EQ(action->text(), QStringLiteral("立即更新"));
    clickThroughTheWindow(action);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return dialog->message() == QStringLiteral("启动安装程序失败，请稍后重试"); }, 30000));
    EXPECT_EQ(m_starts, 0);
    EXPECT_TRUE(dialog->isVisible());
}

// A forced update leaves the window's own title bar reachable: its close goes
// to the window manager, and so do moving and minimising under either kind.
TEST_F(DesktopAppTest, TheTitleBarStaysUsableAboveTheUpdateScrim)
{
    agreeToConsent();
    EXPECT_EQ(UpdateDialog::titleBarHeight, DesktopTitleBar::barHeight);
    m_auth->set(AuthState::guest(user("guest_1")));
    router().go(QStringLiteral("/login"));
    settle();
    // The login page the splash opened may still be leaving under the new
    // one; its bar is deleted once it has gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_app->findChildren<DesktopTitleBar*>().size() == 1; }, 30000));
    for (bool forced : {true, false}) {
        SCOPED_TRACE(forced ? "forced" : "optional");
        m_nowMs += 10'000;
        m_api->setAnswer(update(forced, forced ? QStringLiteral("2.0.0") : QStringLiteral("2.1.0")));
        check();
        ASSERT_TRUE(dialogsBecome(1));
        // Looked up for each click: a late start-up step may rebuild the
        // login page, and its title bar with it, between two clicks.
        const auto button = [this](const QString& name) -> QWidget* {
            auto* bar = m_app->findChild<DesktopTitleBar*>();
            return bar ? bar->findChild<QWidget*>(name) : nullptr;
        };
        m_channels->calls.clear();
        for (const QString& name : {QStringLiteral("closeButton"), QStringLiteral("minimiseButton")}) {
            QWidget* target = button(name);
            ASSERT_NE(target, nullptr) << name.toStdString();
            clickThroughTheWindow(target);
        }
        EXPECT_TRUE(m_channels->calls.contains(QStringLiteral("window_manager.close")))
            << m_channels->calls.join(u' ').toStdString();
        EXPECT_TRUE(m_channels->calls.contains(QStringLiteral("window_manager.minimize")));
        QWidget* dragArea = button(QStringLiteral("titleBarDragArea"));
        ASSERT_NE(dragArea, nullptr);
        dragThroughTheWindow(dragArea);
        EXPECT_TRUE(m_channels->calls.contains(QStringLiteral("window_manager.startDragging")))
            << m_channels->calls.join(u' ').toStdString();
        EXPECT_EQ(openDialogs().size(), 1);
        delete openDialogs().front();
    }
}

TEST_F(DesktopAppTest, ReturningToTheForegroundChecksForAnUpdate)
{
    settle();
    const int before = m_api->checks;
    m_nowMs += 10'000; // clear of the checker's throttle
    // The first activation is the start itself.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(m_api->checks, before);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_api->checks == before + 1; }, 30000));
    m_nowMs += 10'000;
    emit qApp->applicationStateChanged(Qt::ApplicationHidden); // no other state checks
    settle();
    platform::workerPool().waitForDone();
    EXPECT_EQ(m_api->checks, before + 1);
}

// Closing the window over a dialog that holds typed input asks first: "返回"
// keeps the window and the dialog, "关闭窗口" lets them go. With nothing
// typed the window goes without a question.
TEST_F(DesktopAppTest, ClosingTheWindowOverTypedInputAsksFirst)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    settle();
    auto* typed = new QWidget(m_app);
    typed->show();
    markTypedInput(typed, true);
    platform::OverlayHost& host = platform::OverlayHost::of(m_app->routerView());
    auto answer = [&host](const char* button) {
        QWidget* ask = host.topContent();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->objectName(), QStringLiteral("confirmDialog"));
        ask->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    };

    m_window->close();
    EXPECT_TRUE(m_window->isVisible());
    answer("confirmCancel");
    QApplication::processEvents();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(typed->isVisible());

    m_window->close();
    answer("confirmAccept");
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_window->isVisible(); }, 30000));

    m_window->show();
    markTypedInput(typed, false);
    m_window->close();
    EXPECT_FALSE(m_window->isVisible()) << "nothing typed: no question";
}

} // namespace

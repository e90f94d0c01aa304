/*
 * Describes pictures of the splash, the consent dialog, the sign-in page and the home shell, and
 * supplies the signed-in fakes that other groups also build on. Each build function installs its
 * fakes in the scope before it creates the page, and fakeStartUp adds inert splash services on top
 * of fakeSignedIn. The settle steps then act on the shown page through its own methods, clicks and
 * key events, and leave it in the state to be drawn.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "app/features/shell/presentation/desktop_home_page.h"
#include "app/features/shell/presentation/desktop_login_page.h"
#include "app/features/shell/presentation/desktop_splash.h"
#include "app/features/shell/presentation/privacy_policy_dialog.h"
#include "app/features/shell/presentation/shell_settings.h"
#include "app/features/shell/presentation/web_view_page.h"
#include <QLineEdit>
#include <QPushButton>
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/presentation/dialogs/rename_dialog.h"
#include "app/features/shell/presentation/desktop_rail.h"
#include "platform/core/paths.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/focus_ring.h"
#include "tests/support/shell/shell_fakes.h"
#include "tools/screenshot/screenshot_screens.h"

using namespace Qt::StringLiterals;

namespace bw::tools {

void fakeSignedIn(platform::ProviderScope& scope)
{
    // The folder is created on the first call, shared by later calls and removed at exit. It is
    // static because the override must point to an existing folder for as long as any screen runs.
    static QTemporaryDir documents;
    platform::setDocumentsDirOverride(documents.path());
    // The id u1 is the user_id that insertCard writes, so sample cards belong to this user.
    auto auth = std::make_shared<test::ScriptedAuth>(AuthState::authenticated(test::testUser(u"u1"_s, u"林晓雨"_s)));
    test::installShellFakes(scope, auth, std::make_shared<test::ScriptedSync>(),
                            std::make_shared<test::RecordingChannels>());
}

namespace {

// Start-up that stays on the splash: consent given, nothing else happens.
void fakeStartUp(platform::ProviderScope& scope)
{
    // Signing in comes first because it installs the shell fakes; the splash services are a
    // further override in the same scope.
    fakeSignedIn(scope);
    SplashServices services;
    services.readConsentVersion = [] { return std::optional<QString>(u"v1.0"_s); };
    services.saveConsentVersion = [](const QString&) {};
    services.readGuestUserId = [] { return QString(); };
    services.repairNullUserIds = [](const QString&) {};
    // Does nothing, so no update dialog can come up over the start screen.
    services.startUpdateCheck = [] {};
    // Ignores the exit request: a screen that asks to quit must not end the screenshot program.
    services.exitProcess = [](int) {};
    scope.overrideWithValue(splashServicesProvider, std::make_shared<SplashServices>(services));
}

void showConsent(QWidget* screen, bool expanded)
{
    PrivacyPolicyDialog::showModal(screen, [](bool) {});
    if (!expanded)
        return;
    // The search starts at the window because the dialog need not be a child of the screen. If
    // there is no toggle, the dialog simply stays collapsed.
    if (auto* toggle = screen->window()->findChild<QPushButton*>(u"privacyToggle"_s))
        toggle->click();
}

} // namespace

std::vector<ScreenshotScreen> shellScreens()
{
    // The two lambdas capture nothing, so several entries can share them and each call still
    // builds a new page in its own scope.
    auto home = [](platform::ProviderScope& scope, QWidget* window) -> QWidget* {
        fakeSignedIn(scope);
        return new DesktopHomePage(window);
    };
    auto splash = [](platform::ProviderScope& scope, QWidget* window) -> QWidget* {
        fakeStartUp(scope);
        return new DesktopSplash(window);
    };
    return {
        {u"splash"_s, u"the start screen"_s, splash, {}},
        {u"consent"_s, u"the privacy consent dialog over the start screen"_s, splash,
         [](QWidget* screen) { showConsent(screen, false); }},
        {u"consent-expanded"_s, u"the privacy consent dialog with the full explanation"_s, splash,
         [](QWidget* screen) { showConsent(screen, true); }},
        {u"consent-document-failed"_s, u"a document opened from the consent dialog that could not be shown"_s, splash,
         [](QWidget* screen) {
             showConsent(screen, false);
             WebViewPage::open(screen, ShellSettings::documentUrl(u"/privacy.html"_s), u"隐私政策"_s);
             // Lets events already queued by the opened page run before the picture is taken.
             QCoreApplication::processEvents();
         }},
        {u"login"_s,
         u"the phone sign-in page"_s,
         [](platform::ProviderScope& scope, QWidget* window) -> QWidget* {
             // The page is constructed directly and not reached through the splash, so it can be
             // drawn although the fake user is signed in.
             fakeStartUp(scope);
             return new DesktopLoginPage(window);
         },
         {}},
        {u"login-errors"_s, u"the sign-in page after a refused attempt, counting down"_s,
         [](platform::ProviderScope& scope, QWidget* window) -> QWidget* {
             fakeStartUp(scope);
             return new DesktopLoginPage(window);
         },
         [](QWidget* screen) {
             // The cast holds because the build function of this entry returns a DesktopLoginPage.
             auto* page = static_cast<DesktopLoginPage*>(screen);
             page->findChild<QLineEdit*>(u"loginPhone"_s)->setText(u"13812345678"_s);
             // The request has to be running before the next statement answers it. That
             // statement's cast to ScriptedAuth relies on the fake that fakeSignedIn installed.
             page->sendCode();
             static_cast<test::ScriptedAuth&>(platform::ProviderScope::of(page).read(authProvider))
                 .answerSendCode({std::nullopt, true});
             // This code has five digits, where login-busy enters six. The agreement is clicked
             // before login is called, so a missing consent isn't what stops the attempt.
             page->findChild<QLineEdit*>(u"loginCode"_s)->setText(u"12345"_s);
             page->findChild<QPushButton*>(u"loginAgree"_s)->click();
             page->login();
         }},
        {u"login-busy"_s, u"the sign-in page while a code request and a sign-in run"_s,
         [](platform::ProviderScope& scope, QWidget* window) -> QWidget* {
             fakeStartUp(scope);
             return new DesktopLoginPage(window);
         },
         [](QWidget* screen) {
             auto* page = static_cast<DesktopLoginPage*>(screen);
             page->findChild<QLineEdit*>(u"loginPhone"_s)->setText(u"13812345678"_s);
             page->findChild<QLineEdit*>(u"loginCode"_s)->setText(u"123456"_s);
             page->findChild<QPushButton*>(u"loginAgree"_s)->click();
             // Neither call gets an answer from the scripted sign-in, unlike in login-errors, so
             // both are still pending when the picture is taken.
             page->sendCode();
             page->login();
         }},
        {u"home"_s, u"the home shell, notes selected, synchronised"_s, home, {}},
        {u"home-after-enter"_s, u"the home shell after a rename dialog was closed with Enter: no focus mark"_s, home,
         [](QWidget* screen) {
             // The focus ring is installed before the dialog opens, so it is already in place when
             // Enter is pressed.
             platform::FocusRing::install();
             RenameDialog::show(screen, u"重命名文件夹"_s, u"保存"_s, u"生物"_s, [](std::optional<QString>) {});
             // Focus reaches the dialog's field only once events are processed. If something other
             // than a line edit has the focus, the cast gives null and no key is sent.
             QCoreApplication::processEvents();
             if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
                 field->setText(u"高中生物"_s);
                 QTest::keyClick(field, Qt::Key_Return);
             }
             // Lets the dialog finish closing and the focus move back, since the picture is about
             // the shell after that.
             QCoreApplication::processEvents();
         }},
        {u"home-avatar-menu"_s, u"the home shell with the account menu open"_s, home,
         [](QWidget* screen) {
             auto* page = static_cast<DesktopHomePage*>(screen);
             RailAvatar* avatar = page->rail()->avatar();
             // With the default connection type, a functor invoked on an object of the calling
             // thread runs at once, not on a later turn of the event loop.
             QMetaObject::invokeMethod(avatar, [avatar] {
                 // Only a release is sent, without a press before it. The set of held buttons is
                 // empty because the left button is already up, and both positions describe the
                 // same point, 20 pixels into the avatar.
                 QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), avatar->mapToGlobal(QPointF(20, 20)),
                                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                 QCoreApplication::sendEvent(avatar, &release);
             });
         }},
    };
}

} // namespace bw::tools

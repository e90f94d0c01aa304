#include "app/app/root/desktop_app.h"

#include <memory>

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "app/app/router/desktop_router.h"
#include "app/app/theme/app_theme.h"
#include "app/components/confirm_dialog.h"
#include "app/components/typed_input.h"
#include "app/core/network/network_event_bus.h"
#include "app/features/app_update/application/app_version_providers.h"
#include "app/features/app_update/presentation/update_dialog.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/open_edits.h"
#include "app/features/shell/presentation/shell_texts.h"
#include "app/app/root/sign_in_sync.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/ui/overlay_host.h"
#include "platform/state/provider_scope.h"
#include "platform/state/start_gate.h"

using namespace Qt::StringLiterals;

namespace bw {

DesktopApp::DesktopApp(QWidget* parent)
    : QWidget(parent)
    , m_routerView(nullptr)
    , m_lastApplicationState(QGuiApplication::applicationState())
    , m_wasActive(m_lastApplicationState == Qt::ApplicationActive)
{
    setObjectName(u"DesktopApp"_s);
    setWindowTitle(u"Orlenna"_s);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        AppTheme::glassDarkTheme().applyTo(*app);

    platform::ProviderScope& scope = platform::ProviderScope::of(this);
    m_routerView = new platform::RouterView(scope.read(desktopRouterProvider), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_routerView);
    desktopNavigatorKey().attach(m_routerView);

    // Published from workers; without a mounted navigator the event is dropped.
    connect(
        &NetworkEventBus::stream(), &NetworkEventStream::failure, this,
        [](const NetworkFailureEvent& event) {
            if (QWidget* context = desktopNavigatorKey().context())
                ToastUtils::showError(context, event.message);
        },
        Qt::QueuedConnection);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &DesktopApp::onApplicationStateChanged);

    scope.listen(authProvider, this,
                 [this](const AuthState& previous, const AuthState& next) { onSignInChanged(previous, next); });
    scope.listen(appVersionProvider, this, [this](const AppVersionState& previous, const AppVersionState& next) {
        onUpdateStateChanged(previous, next);
    });
}

void DesktopApp::onApplicationStateChanged(Qt::ApplicationState state)
{
    // The window's first activation is the start, not a return; and no check
    // goes out before the user has agreed to the privacy policy.
    const bool resumed = state == Qt::ApplicationActive && m_lastApplicationState != Qt::ApplicationActive
        && m_wasActive;
    m_lastApplicationState = state;
    m_wasActive |= state == Qt::ApplicationActive;
    if (!resumed || !platform::ConsentGate::isOpen())
        return;
    // The checker's own throttle absorbs quick repeats; it never fails outward.
    QMetaObject::invokeMethod(
        this, [this] { platform::ProviderScope::of(this).read(appVersionProvider).checkForUpdate(false, false); },
        Qt::QueuedConnection);
}

void DesktopApp::onSignInChanged(const AuthState& previous, const AuthState& next)
{
    const bool signedIn = next.isAuthenticated() && !previous.isAuthenticated();
    const bool signedInWithUser = next.isAuthenticated() && next.user.has_value()
        && !(previous.isAuthenticated() && previous.user.has_value());
    // As microtasks, after every listener has seen this change; the user row
    // is re-read before the synchronisation starts.
    if (signedIn) {
        QMetaObject::invokeMethod(
            this, [this] { platform::ProviderScope::of(this).read(authProvider).refreshUserInfo(); },
            Qt::QueuedConnection);
    }
    if (signedInWithUser) {
        QMetaObject::invokeMethod(
            this, [this] { (platform::ProviderScope::of(this).read(signInSyncProvider))(); }, Qt::QueuedConnection);
    }
    if (next.signInRefused && !previous.signInRefused)
        QMetaObject::invokeMethod(this, &DesktopApp::leaveRefusedSignIn, Qt::QueuedConnection);
}

void DesktopApp::leaveRefusedSignIn()
{
    platform::Router& router = platform::ProviderScope::of(this).read(desktopRouterProvider);
    // The splash routes by the state on its own (a refusal at the start comes
    // while it is up), and the login page is where this leads; the user is
    // told in every case.
    if (desktopRedirect(router.location(), AuthStatus::unauthenticated))
        router.go(desktopLoginPath);
    // The edits that could not be kept are named with it, since nothing asked.
    const QStringList notKept = platform::ProviderScope::of(this).read(openEditsProvider).takeNotKept();
    if (QWidget* context = desktopNavigatorKey().context())
        ToastUtils::showError(context, (QStringList{shellText::signInRefused} + notKept).join(u'\n'));
}

void DesktopApp::onUpdateStateChanged(const AppVersionState& previous, const AppVersionState& next)
{
    // Only a check that just ended with an answer: while one runs, and after
    // one failed, the state still holds the answer before, which may be an
    // offer the user already put off or one a newer answer replaces.
    const bool answered = previous.isChecking && !next.isChecking && !next.lastCheckFailed;
    if (!answered || !next.shouldShowUpdateDialog() || !desktopNavigatorKey().isMounted())
        return;
    std::shared_ptr<AppVersionNotifier> notifier = platform::ProviderScope::of(this).readShared(appVersionProvider);
    std::function<void()> onIgnore;
    if (!next.versionInfo->forceUpdate)
        onIgnore = [notifier] { notifier->ignoreUpdate(); };
    UpdateDialog::show(
        desktopNavigatorKey(), std::move(onIgnore),
        // Only downloaded here; the dialog starts the installer with onInstall.
        [notifier](UpdateDialog::Progress progress, UpdateDialog::Outcome done) {
            notifier->openUpdatePage(std::move(progress), true, std::move(done));
        },
        *next.versionInfo,
        [notifier](UpdateDialog::Outcome done) { notifier->installDownloadedUpdate(std::move(done)); });
}

void DesktopApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_window == window())
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window();
    m_window->installEventFilter(this);
}

bool DesktopApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::Close)
        return QWidget::eventFilter(watched, event);
    // A dialog's typed input would go with the window: the user says so first.
    if (!m_closeAgreed && !dialogsWithTypedInput(m_window).isEmpty()) {
        event->ignore();
        QPointer<DesktopApp> self(this);
        platform::OverlayHost::of(m_routerView)
            .showDialog(new ConfirmDialog(shellText::closeWithTypedInputTitle, shellText::closeWithTypedInputText,
                                          shellText::closeWithTypedInputKeep, shellText::closeWithTypedInputConfirm,
                                          true),
                        [self](std::optional<bool> close) {
                            if (!self || close != true || !self->m_window)
                                return;
                            self->m_closeAgreed = true;
                            self->m_window->close();
                            self->m_closeAgreed = false;
                        });
        return true;
    }
    // Whichever way the close came (the title bar, the system), the window
    // goes once the open edits are stored locally, or the user let them go;
    // the user may also go back to them.
    if (std::exchange(m_closeLetThrough, false))
        return false;
    auto inside = std::make_shared<bool>(true);
    auto goAtOnce = std::make_shared<bool>(false);
    QPointer<DesktopApp> self(this);
    platform::ProviderScope::of(this)
        .read(openEditsProvider)
        .leave(LeaveWay::close, [self, inside, goAtOnce](LeaveAnswer answer) {
            if (answer != LeaveAnswer::go)
                return;
            if (*inside) {
                *goAtOnce = true;
            } else if (self && self->m_window) {
                self->m_closeLetThrough = true;
                self->m_window->close();
            }
        });
    *inside = false;
    if (*goAtOnce)
        return false;
    event->ignore();
    return true;
}

void DesktopApp::paintEvent(QPaintEvent*)
{
    // The home shell paints its own background later; until then the pages
    // show through to this night sky.
    QPainter p(this);
    QLinearGradient night(0, 0, 0, height());
    night.setColorAt(0, QColor(0x0b, 0x10, 0x22));
    night.setColorAt(1, QColor(0x1a, 0x22, 0x3d));
    p.fillRect(rect(), night);
}

} // namespace bw

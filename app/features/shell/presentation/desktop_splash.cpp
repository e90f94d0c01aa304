/*
 * Draws an animated start page and, behind it, runs the steps that lead to "/home" or "/login".
 * The first paint, or the event-loop turn after showing, calls startOnce(). From there
 * initialize() settles consent, afterConsent() opens the gate and waits for the auth state,
 * repairThenRoute() mends stored rows, and route() picks the page. Errors handed back by runThen
 * go to fail(), which leads to "/login". Both ends meet in go(), which navigates at most once.
 */
#include "app/features/shell/presentation/desktop_splash.h"

#include <cmath>

#include <QCoreApplication>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QTimer>

#include "app/components/app_icons.h"
#include "app/components/desktop_space_background.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/shell/presentation/privacy_policy_dialog.h"
#include "app/features/shell/presentation/shell_texts.h"
#include "app/utils/logging/app_logger.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"
#include "platform/state/start_gate.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/device_clock.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

// prepareSky() and paintEvent() share these options, so the sky prepared ahead has the look that
// is painted later.
constexpr SpaceBackgroundOptions splashSky{true, 48, 0.09, 0.13, true};

constexpr int entranceMs = 700;
constexpr int pulseMs = 2600;
constexpr int dotsMs = 1100;
constexpr double logoBox = 150;
constexpr double haloSize = 132;
constexpr double logoSize = 96;

QFont sized(const QFont& base, int px, bool bold, double spacing)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setBold(bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// A pulse from 0 to 1 takes the halo's radius from 66 x 0.92 = 60.72 px to 66 x 1.06 = 69.96 px
// and its centre alpha from 0.2 to 0.3.
void paintLogo(QPainter& p, const QPointF& centre, double pulse)
{
    const double haloScale = 0.92 + 0.14 * pulse;
    QRadialGradient halo(centre, haloSize / 2 * haloScale);
    QColor blue = QColor::fromRgb(0x3B82F6);
    blue.setAlphaF(float(0.2 + 0.1 * pulse));
    halo.setColorAt(0, blue);
    // The outer stop is the same blue at alpha 0, so the halo fades out without turning dark.
    blue.setAlpha(0);
    halo.setColorAt(1, blue);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(centre, haloSize / 2 * haloScale, haloSize / 2 * haloScale);

    // The logo: a rounded tile with a soft blue glow.
    const QRectF tile(centre.x() - logoSize / 2, centre.y() - logoSize / 2, logoSize, logoSize);
    // Goes from the widest, faintest layer (12 px out, alpha 14) to the narrowest (3 px out, alpha
    // 56), so they add up towards the tile. The corner radius grows with the offset, which keeps
    // the corners concentric.
    for (int i = 4; i >= 1; --i) {
        QColor glow = QColor::fromRgba(0xFF3B82F6);
        glow.setAlpha(14 * (5 - i));
        p.setBrush(glow);
        p.drawRoundedRect(tile.adjusted(-i * 3, -i * 3, i * 3, i * 3), 24 + i * 3, 24 + i * 3);
    }
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, QColor::fromRgba(0xFF3B82F6));
    fill.setColorAt(1, QColor::fromRgba(0xFF8B5CF6));
    QPainterPath path;
    path.addRoundedRect(tile, 24, 24);
    p.fillPath(path, fill);
    AppIcons::paint(p, AppIcon::brain, tile.adjusted(22, 22, -22, -22), Qt::white);
}

} // namespace

void paintSplashColumn(QPainter& p, const QSize& size, const SplashFrame& frame)
{
    // Fully faded out, as at the entrance's first frame: nothing shows, and the
    // fonts (the font configuration, the Chinese font) are not needed yet.
    if (frame.entrance <= 0)
        return;
    // Opacity and scaling are set on the caller's painter, so they must be undone by the restore()
    // at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont base = p.font();
    const QFont nameFont = sized(base, 28, true, 1.5);
    const QFont tagFont = sized(base, 13, false, 0.5);
    const QFont startFont = sized(base, 12, false, 1.2);
    const double nameH = QFontMetricsF(nameFont).height();
    const double tagH = QFontMetricsF(tagFont).height();
    const double startH = QFontMetricsF(startFont).height();
    const double dotsH = 10;
    // The fixed parts make 248 px, plus the three text heights. These gaps are repeated in the
    // steps of y below; changing one in only one place moves the column off centre.
    const double total = logoBox + 28 + nameH + 10 + tagH + 36 + dotsH + 14 + startH;
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const double scale = 0.94 + 0.06 * frame.entrance;
    p.setOpacity(std::clamp(frame.entrance, 0.0, 1.0));
    // Moving the origin to the centre and back makes the column grow about its middle, from 0.94
    // to full size, and not from the top left corner.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);

    double y = centre.y() - total / 2;
    paintLogo(p, QPointF(centre.x(), y + logoBox / 2), frame.pulse);
    y += logoBox + 28;
    const QRectF row(0, 0, size.width(), 0);
    p.setPen(Qt::white);
    p.setFont(nameFont);
    p.drawText(row.adjusted(0, y, 0, y + nameH), Qt::AlignHCenter | Qt::AlignTop, shellText::productName);
    y += nameH + 10;
    p.setFont(tagFont);
    p.setPen(QColor(0x94, 0xa3, 0xb8));
    p.drawText(row.adjusted(0, y, 0, y + tagH), Qt::AlignHCenter | Qt::AlignTop, u"智能间隔复习 · 让记忆更持久"_s);
    y += tagH + 36;

    for (int i = 0; i < 3; ++i) {
        // v is 1 in the middle of a dot's cycle and 0 at its ends. With frame.dots at 0.5 the dots
        // get v = 1, 0.64 and 0.28 from left to right. The right dot is furthest ahead in phase,
        // so the wave runs from right to left, lifting each dot by up to 3 px.
        const double d = std::abs(std::fmod(frame.dots + 0.18 * i, 1.0) - 0.5);
        const double v = std::clamp(1 - 2 * d, 0.0, 1.0);
        const QPointF c(centre.x() + (i - 1) * 15.0, y + dotsH / 2 - 3 * v);
        QColor glow = QColor::fromRgba(0xFF3B82F6);
        glow.setAlphaF(float(0.5 * v));
        QRadialGradient g(c, 8);
        g.setColorAt(0, glow);
        glow.setAlpha(0);
        g.setColorAt(1, glow);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, 8, 8);
        QColor dot = QColor::fromRgba(0xFF60A5FA);
        dot.setAlphaF(float(0.25 + 0.75 * v));
        p.setBrush(dot);
        p.drawEllipse(c, 3.5, 3.5);
    }
    y += dotsH + 14;
    p.setFont(startFont);
    p.setPen(QColor(0xcb, 0xd5, 0xe1));
    p.drawText(row.adjusted(0, y, 0, y + startH), Qt::AlignHCenter | Qt::AlignTop, u"正在启动…"_s);
    p.restore();
}

DesktopSplash::DesktopSplash(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"desktopSplash"_s);
    m_entrance.setStartValue(0.0);
    m_entrance.setEndValue(1.0);
    m_entrance.setEasingCurve(QEasingCurve::OutCubic);
    m_entrance.setDuration(platform::AnimationScale::scaled(entranceMs));
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(pulseMs);
    m_pulse.setLoopCount(-1);
    m_dots.setStartValue(0.0);
    m_dots.setEndValue(1.0);
    m_dots.setDuration(dotsMs);
    m_dots.setLoopCount(-1);
    for (QVariantAnimation* a : {&m_entrance, &m_pulse, &m_dots})
        connect(a, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_entrance.start();
    // The entrance runs in any case, with a scaled duration; with loops off the other two stay
    // stopped and paintEvent() uses 0 for them.
    if (platform::AnimationScale::loopsEnabled()) {
        m_pulse.start();
        m_dots.start();
    }
}

void DesktopSplash::prepareSky(const QSize& size, qreal devicePixelRatio)
{
    prepareSpaceBackground(size, devicePixelRatio, splashSky);
}

void DesktopSplash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintSpaceBackground(p, size(), splashSky, &m_skyLayers);
    SplashFrame frame;
    // A stopped entrance counts as finished, so the column stays visible after the animation ends.
    frame.entrance = m_entrance.state() == QAbstractAnimation::Running ? m_entrance.currentValue().toDouble() : 1.0;
    // Forward and back without end, eased in and out.
    const double phase = m_pulse.state() == QAbstractAnimation::Running ? m_pulse.currentValue().toDouble() : 0.0;
    // Folds one loop into a rise and a fall: phases 0.25 and 0.75 both give 0.5, and the end meets
    // the start at 0 without a jump.
    frame.pulse = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(phase < 0.5 ? phase * 2 : 2 - phase * 2);
    frame.dots = m_dots.state() == QAbstractAnimation::Running ? m_dots.currentValue().toDouble() : 0.0;
    paintSplashColumn(p, size(), frame);
    // Runs at each repaint; m_started lets only the first call through.
    startOnce();
}

void DesktopSplash::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window that is never exposed draws no frame; shown is enough then.
    QTimer::singleShot(0, this, [this] { startOnce(); });
}

void DesktopSplash::startOnce()
{
    if (m_started)
        return;
    // After the first frame has been drawn (or the page was shown), and once
    // a start's first frame is on the screen: the consent dialog is no part of it.
    m_started = true;
    platform::StartGate::whenOpen(this, [this] {
        // Queued, so that initialize() does not run inside the paint event that may have led here.
        QMetaObject::invokeMethod(
            this, [this] { initialize(); }, Qt::QueuedConnection);
    });
}

void DesktopSplash::initialize()
{
    const SplashServices services = platform::ProviderScope::of(this).read(splashServicesProvider);
    platform::runThen(
        this, [read = services.readConsentVersion] { return read(); },
        [this, services](const std::optional<QString>& stored) {
            // An empty optional equals no string, so a missing version asks for consent just as a
            // different one does.
            if (stored == QString::fromLatin1(currentConsentVersion)) {
                afterConsent();
                return;
            }
            // The dialog lives in the window's overlay, not in the splash.
            PrivacyPolicyDialog::showModal(this, [self = QPointer<DesktopSplash>(this), services](bool agreed) {
                // The dialog can outlive the splash, hence the guarded pointer and the copied
                // services: refusing ends the process even when the splash is gone.
                if (!agreed) {
                    services.exitProcess(0);
                    return;
                }
                // Opened before the test of self and before saving, so the agreement takes effect
                // even if the splash is gone or the save fails.
                platform::ConsentGate::open();
                if (!self)
                    return;
                platform::runThen(
                    self, [save = services.saveConsentVersion] { save(QString::fromLatin1(currentConsentVersion)); },
                    [self] { self->afterConsent(); }, [self](const AppException& e) { self->fail(e.message()); });
            });
        },
        [this](const AppException& e) { fail(e.message()); });
}

void DesktopSplash::afterConsent()
{
    // Needed for consent stored on an earlier run, which does not pass through the dialog; after a
    // fresh agreement this is a second call.
    platform::ConsentGate::open();
    waitForAuthReady(0, [this] { repairThenRoute(); });
}

// Polls the auth state every authWaitMs and calls then at once when it has left initial. After
// maxAuthWaits waits it goes on regardless, so a state that stays initial cannot hold the splash
// for ever.
void DesktopSplash::waitForAuthReady(int waits, std::function<void()> then)
{
    const AuthStatus status = platform::ProviderScope::of(this).read(authProvider).state().status;
    if (status != AuthStatus::initial || waits >= maxAuthWaits) {
        then();
        return;
    }
    platform::ProviderScope::of(this)
        .read(platform::deviceClockProvider)
        .after(this, authWaitMs, [this, waits, then = std::move(then)] { waitForAuthReady(waits + 1, then); });
}

void DesktopSplash::repairThenRoute()
{
    const SplashServices services = platform::ProviderScope::of(this).read(splashServicesProvider);
    // The work captures only a copy of the services and not the splash; routing follows in the
    // next callback.
    platform::runThen(
        this,
        [services] {
            const QString guestId = services.readGuestUserId();
            // Without a guest id there is nobody to give the rows to, so the work ends early and
            // routing still follows.
            if (guestId.isEmpty())
                return;
            // A failed repair only leaves the old rows as they were.
            try {
                // Exceptions caught here are only logged and routing goes on. readGuestUserId()
                // stands outside the try, so its AppException can end in fail().
                services.repairNullUserIds(guestId);
            } catch (const AppException& e) {
                AppLogger::e(u"修复任务userId失败: "_s + e.message());
            } catch (const std::exception& e) {
                AppLogger::e(u"修复任务userId失败: "_s + QString::fromUtf8(e.what()));
            }
        },
        [this] { route(); }, [this](const AppException& e) { fail(e.message()); });
}

void DesktopSplash::route()
{
    platform::ProviderScope& scope = platform::ProviderScope::of(this);
    // Started before leaving and not waited for; its result has no part in the choice of page.
    scope.read(splashServicesProvider).startUpdateCheck();
    go(scope.read(authProvider).state().isAuthenticated() ? u"/home"_s : u"/login"_s);
}

void DesktopSplash::fail(const QString& error)
{
    AppLogger::e(u"桌面端初始化失败: "_s + error);
    go(u"/login"_s);
}

void DesktopSplash::go(const QString& location)
{
    platform::Router* router = platform::RouterView::routerOf(this);
    // Without a router m_left stays false, so a later call can still navigate.
    if (m_left || !router)
        return;
    // Set before the queued call runs, so a second go() in between is dropped. The router is the
    // call's context and the splash is not captured, so the navigation does not depend on the
    // splash still existing.
    m_left = true;
    // Not while a listener of the change that woke us is still running.
    QMetaObject::invokeMethod(
        router, [router, location] { router->go(location); }, Qt::QueuedConnection);
}

} // namespace bw

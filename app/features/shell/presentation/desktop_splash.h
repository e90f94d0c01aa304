#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "app/features/shell/application/splash_services.h"

class QPainter;

namespace bw {

inline constexpr auto currentConsentVersion = "v1.0";

// The moment of the splash's animations that one frame shows.
struct SplashFrame
{
    double entrance = 1; // 0..1, eased: fade and scale of the column
    double pulse = 0;    // 0..1, eased: the logo's halo
    double dots = 0;     // 0..1: the loading dots' cycle
};
// Draws the centre column (logo, name, tagline, dots, "正在启动…") for size.
void paintSplashColumn(QPainter& painter, const QSize& size, const SplashFrame& frame);

// The start screen ("/splash"): the brand on the night sky while start-up
// runs: privacy consent, the wait for the stored sign-in (at most 50 waits
// of 100 ms), the repair of tasks stored without a user, the update check,
// then "/home" when signed in with an account, else "/login".
class DesktopSplash final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int authWaitMs = 100;
    static constexpr int maxAuthWaits = 50;

    explicit DesktopSplash(QWidget* parent = nullptr);

    // Paints the sky of a splash of size ahead on a worker, for the first frame.
    static void prepareSky(const QSize& size, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startOnce();
    void initialize();
    void afterConsent();
    void waitForAuthReady(int waits, std::function<void()> then);
    void repairThenRoute();
    void route();
    void fail(const QString& error);
    void go(const QString& location);

    QImage m_skyLayers;
    bool m_started = false;
    bool m_left = false;
    QVariantAnimation m_entrance;
    QVariantAnimation m_pulse;
    QVariantAnimation m_dots;
};

} // namespace bw

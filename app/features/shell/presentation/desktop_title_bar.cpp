/*
 * Lays out three columns in one row and turns mouse input into window calls. DragArea handles
 * presses on the brand and the middle, while WindowControlButton paints the buttons at the right
 * with a hover fade. Both routes end in withWindow(), which reads the host channels anew for each
 * call and absorbs a ChannelException. No maximised flag is kept here: toggleMaximised() asks the
 * window each time.
 */
#include "app/features/shell/presentation/desktop_title_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "app/components/app_icons.h"
#include "app/features/shell/presentation/shell_texts.h"
#include "platform/channels/host_channels.h"
#include "platform/channels/window_manager_client.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/plain_label.h"

namespace bw {

namespace {

constexpr int sideMargin = 20;
// Given to the brand and to the controls alike, which keeps the middle area centred. The three
// buttons need 3 * 30 + 2 * 4 = 98 of it.
constexpr int sideWidth = 172;
constexpr int buttonSize = 30;
constexpr int hoverMs = 150;

// Window calls report nothing back: a refused call leaves the window as it was.
template <typename Fn>
void withWindow(const QWidget* from, Fn fn)
{
    // The client is a temporary made for this one call, so fn must not keep a reference to it.
    // Exceptions of other types still reach the caller.
    try {
        fn(platform::WindowManagerClient(platform::ProviderScope::of(from).read(platform::hostChannelsProvider)));
    } catch (const platform::ChannelException&) {
        // Nothing to show: the window simply stays unchanged.
    }
}

void toggleMaximised(const QWidget* from)
{
    // The window can also be maximised by means other than this bar, so its state is queried, not
    // remembered. If the query throws, neither of the two calls is made.
    withWindow(from, [](const platform::WindowManagerClient& wm) {
        if (wm.isMaximized())
            wm.unmaximize();
        else
            wm.maximize();
    });
}

// Where a press may start moving the window.
class DragArea final : public QWidget
{
public:
    explicit DragArea(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // A negative x marks that no left press is in progress; mouseMoveEvent() tests for it.
        m_pressAt = event->button() == Qt::LeftButton ? event->position().toPoint() : QPoint(-1, -1);
        m_dragStarted = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragStarted || m_pressAt.x() < 0 || !(event->buttons() & Qt::LeftButton))
            return;
        // Small movements during a click must not move the window. With a start distance of 10, a
        // move of 6 across and 3 down (9) is ignored, while 6 and 4 (10) starts the drag.
        if ((event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Set before the call, so one press asks for a drag at most once even if the call fails.
        // The next press clears it.
        m_dragStarted = true;
        withWindow(this, [](const platform::WindowManagerClient& wm) { wm.startDragging(); });
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            toggleMaximised(this);
    }

private:
    QPoint m_pressAt{-1, -1};
    bool m_dragStarted = false;
};

// It handles no mouse events, so a press on the tile passes up to the DragArea that holds it.
class Brand final : public QWidget
{
public:
    explicit Brand(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(32, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, width(), height());
        fill.setColorAt(0, QColor::fromRgba(0xFF3B82F6));
        fill.setColorAt(1, QColor::fromRgba(0xFF8B5CF6));
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(tile, fill);
        // The icon is centred: 7 + 18 + 7 = 32, the size of the tile.
        AppIcons::paint(p, AppIcon::brain, QRectF(7, 7, 18, 18), Qt::white);
    }
};

class WindowControlButton final : public QAbstractButton
{
public:
    WindowControlButton(AppIcon icon, bool isDanger, int iconSize, QWidget* parent)
        : QAbstractButton(parent)
        , m_icon(icon)
        , m_isDanger(isDanger)
        , m_iconSize(iconSize)
    {
        setFixedSize(buttonSize, buttonSize);
        setCursor(Qt::PointingHandCursor);
        // Clicking a window button leaves the keyboard focus where it was in the page.
        setFocusPolicy(Qt::NoFocus);
        m_hover.setStartValue(0.0);
        m_hover.setEndValue(1.0);
        connect(&m_hover, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    [[nodiscard]] bool isHovered() const { return m_isHovered; }

protected:
    void enterEvent(QEnterEvent*) override { setHovered(true); }
    void leaveEvent(QEvent*) override { setHovered(false); }
    void paintEvent(QPaintEvent*) override
    {
        // The animated value counts only while the animation runs; at rest the hover flag decides.
        // The button therefore ends in the right look even when the scaled duration is 0.
        const double t = m_hover.state() == QAbstractAnimation::Running ? m_hover.currentValue().toDouble()
                                                                        : (m_isHovered ? 1.0 : 0.0);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_isDanger ? QColor::fromRgba(0xFFEF4444) : QColor(255, 255, 255, 26);
        // Fades the plate by its alpha: the pale one goes from 0 to 26 of 255, about 13 at t =
        // 0.5, and the red one up to fully opaque.
        fill.setAlphaF(float(fill.alphaF() * t));
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(plate, fill);
        const QColor grey = QColor::fromRgba(0xFF94A3B8);
        // Blends each channel from grey towards white. Red starts at 148, so t = 0.5 gives 148 +
        // 107 * 0.5 = 201.5, cut to 201.
        const QColor icon(int(grey.red() + (255 - grey.red()) * t), int(grey.green() + (255 - grey.green()) * t),
                          int(grey.blue() + (255 - grey.blue()) * t));
        const double off = (buttonSize - m_iconSize) / 2.0;
        AppIcons::paint(p, m_icon, QRectF(off, off, m_iconSize, m_iconSize), icon);
    }

private:
    void setHovered(bool hovered)
    {
        m_isHovered = hovered;
        // Stopping first makes start() begin at the end that fits the direction: from 0 when the
        // pointer enters, from 1 when it leaves.
        m_hover.stop();
        // Scaled at each start, so a changed animation scale applies from the next hover on.
        m_hover.setDuration(platform::AnimationScale::scaled(hoverMs));
        m_hover.setDirection(hovered ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        m_hover.start();
        update();
    }

    AppIcon m_icon;
    bool m_isDanger;
    int m_iconSize;
    bool m_isHovered = false;
    QVariantAnimation m_hover;
};

} // namespace

DesktopTitleBar::DesktopTitleBar(bool showBottomBorder, QWidget* parent)
    : QWidget(parent)
    , m_showBottomBorder(showBottomBorder)
{
    setObjectName(QStringLiteral("desktopTitleBar"));
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(sideMargin, 0, sideMargin, 0);
    row->setSpacing(0);

    auto* brand = new DragArea(this);
    brand->setObjectName(QStringLiteral("titleBarBrand"));
    brand->setFixedWidth(sideWidth);
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    brandRow->setSpacing(10);
    brandRow->addWidget(new Brand(brand));
    auto* name = new platform::PlainLabel(shellText::productName, brand);
    // The name lies on top of the DragArea; without this attribute the label itself would be the
    // target of presses on it.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    name->setStyleSheet(QStringLiteral("color: white; font-size: 15px; font-weight: 600; background: transparent;"));
    brandRow->addWidget(name);
    brandRow->addStretch();
    row->addWidget(brand);

    auto* middle = new DragArea(this);
    middle->setObjectName(QStringLiteral("titleBarDragArea"));
    row->addWidget(middle, 1);

    auto* controls = new QWidget(this);
    controls->setFixedWidth(sideWidth);
    auto* buttons = new QHBoxLayout(controls);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    buttons->addStretch();
    // Buttons appear from left to right in the order of the calls. The lambda captures locals by
    // reference, so it is usable only inside this constructor.
    auto add = [&](const char* objectName, AppIcon icon, bool danger, int iconSize, auto onClick) {
        auto* b = new WindowControlButton(icon, danger, iconSize, controls);
        b->setObjectName(QString::fromLatin1(objectName));
        connect(b, &QAbstractButton::clicked, this, onClick);
        buttons->addWidget(b);
    };
    add("minimiseButton", AppIcon::minimise, false, 16,
        [this] { withWindow(this, [](const platform::WindowManagerClient& wm) { wm.minimize(); }); });
    add("maximiseButton", AppIcon::maximise, false, 14, [this] { toggleMaximised(this); });
    add("closeButton", AppIcon::close, true, 16,
        [this] { withWindow(this, [](const platform::WindowManagerClient& wm) { wm.close(); }); });
    row->addWidget(controls);
}

void DesktopTitleBar::paintEvent(QPaintEvent*)
{
    if (!m_showBottomBorder)
        return;
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor(255, 255, 255, 15));
}

} // namespace bw

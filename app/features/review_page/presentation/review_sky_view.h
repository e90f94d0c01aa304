#pragma once

#include <array>
#include <functional>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include "app/features/review_page/presentation/bubble_layout.h"

class QFont;
class QPainter;
class QTimer;
class QWindow;

namespace bw::platform {
class Transition;
}

namespace bw {

class DesktopReviewPageState;
class Spinner;

// The sky's gradient, glows and stars, and with moonAndHorizon its moon and
// horizon glow.
void paintSkyBackdrop(QPainter& painter, const QSizeF& size, bool moonAndHorizon);

// The two-button switch between the sky and the list; list runs from 0
// (the sky chosen) to 1 (the list chosen) while the choice changes.
void paintViewModeToggle(QPainter& painter, const QRectF& skyButton, const QRectF& listButton, double list);

// Up to maxLines lines of text wrapped inside width; a line that is still
// wider (one long word) and the last line of a longer text end in an ellipsis.
[[nodiscard]] QStringList elidedLines(const QString& text, const QFont& font, double width, int maxLines);

// What the sky shows: the loaded tasks and whether a load is running.
struct SkyInput
{
    QList<ReviewTaskVO> tasks;
    bool loading = false;
    // The whole list's count per band when the bubbles are only its first
    // page; none: the chips count the bubbles.
    std::optional<std::array<qint64, 3>> bandTotals = std::nullopt;
};

// The night sky of due tasks: backdrop, header with the band legend and the
// view toggle, one bubble per task due within three days, and the popup of
// the selected bubble. It keeps no state of its own beyond its layout
// cache; selection, focus and view mode belong to the page state.
class ReviewSkyView final : public QWidget
{
    Q_OBJECT
public:
    ReviewSkyView(DesktopReviewPageState& state, std::function<SkyInput()> input, std::function<QDateTime()> now,
                  std::function<void()> onBack, QWidget* parent = nullptr);

    // Re-reads the tasks; lays out again only when the tasks or levels changed.
    void refresh();

    [[nodiscard]] const QList<BubbleSpec>& specs() const { return m_specs; }
    [[nodiscard]] int layoutCount() const { return m_layoutCount; }
    // The drift of a bubble at elapsedMs: 0 to 1 over its period and back.
    [[nodiscard]] static double floatPhase(const BubbleSpec& spec, qint64 elapsedMs);
    // Where the parts are, for tests and the pointer.
    [[nodiscard]] QRectF headerRect() const;
    // What the legend chips count, per band.
    [[nodiscard]] std::array<qint64, 3> bandCounts() const;
    [[nodiscard]] QRectF chipRect(int level) const;
    // Invokable, so a driver outside the library can find the painted toggle.
    [[nodiscard]] Q_INVOKABLE QRectF toggleButtonRect(bool list) const;
    [[nodiscard]] std::optional<QRectF> popupRect() const;
    [[nodiscard]] QRectF popupButtonRect() const;
    [[nodiscard]] QRectF emptyBackButtonRect() const;
    [[nodiscard]] static QPointF bubbleCentre(const BubbleSpec& spec);
    [[nodiscard]] static double bubbleOpacity(bool dimmed) { return dimmed ? 0.18 : 1.0; }
    // How the bubble of a task is drawn now: its entrance times its dimming.
    [[nodiscard]] double opacityOf(const QString& taskId) const;
    // The entrance of a bubble shown elapsedMs ago: 0 to 1, eased out.
    [[nodiscard]] static double entranceProgress(qint64 elapsedMs);
    // The frame timer runs only while the sky is on the screen: shown, its
    // window neither minimised nor covered up, and something to move.
    [[nodiscard]] bool framesRunning() const;
    [[nodiscard]] int frameIntervalMs() const;
    // Frame steps taken so far, painting or not.
    [[nodiscard]] int frameSteps() const { return m_frameSteps; }
    // A click on a bubble selects it only once no second click has come
    // within this many milliseconds (the system's double-click interval).
    void setDoubleClickInterval(int ms) { m_doubleClickMs = ms; }
    [[nodiscard]] bool tapPending() const { return m_pendingTap.has_value(); }
    // The clock of drift, entrance and hover, in ms; tests set their own.
    void setClock(std::function<qint64()> elapsedMs) { m_clock = std::move(elapsedMs); }
    // The circle a bubble is drawn in now: drift, entrance and hover included.
    [[nodiscard]] std::pair<QPointF, double> drawnCircle(qsizetype index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How a bubble is drawn in one frame; a frame repaints only the bubbles
    // whose look changed since the last.
    struct BubbleLook
    {
        QPointF centre; // on the device pixel grid unless scaled
        double scale = 1;
        double opacity = 1;
        bool operator==(const BubbleLook&) const = default;
    };
    void relayout();
    void applyLayout(QList<BubbleSpec> specs);
    [[nodiscard]] int bubbleAt(const QPointF& at) const;
    [[nodiscard]] const BubbleSpec* selectedSpec() const;
    [[nodiscard]] double headerLeft() const { return width() >= 1024 ? 40 : 24; }
    void paintBackdrop(QPainter& p);
    void paintBubble(QPainter& p, qsizetype index, bool selected, bool dimmed);
    [[nodiscard]] double glowBlur(const BubbleSpec& spec) const;
    [[nodiscard]] double bodyExtent(const BubbleSpec& spec) const;
    [[nodiscard]] BubbleLook lookAt(qsizetype index, qint64 nowMs) const;
    [[nodiscard]] QRect boundsOf(qsizetype index, const BubbleLook& look) const;
    // Moves the frame on to now and marks what moved for repainting.
    void stepFrame();
    // A repaint of the whole sky shows it as it is now.
    void takeWholeFrame();
    [[nodiscard]] QRect headerBounds() const;
    void scheduleFrames();
    void watchWindow();
    [[nodiscard]] const QPixmap& bodySprite(const BubbleSpec& spec);
    [[nodiscard]] QPixmap labelSprite(const BubbleSpec& spec) const;
    [[nodiscard]] double hoverValue(qsizetype index, qint64 nowMs) const;
    void setHovered(int index);
    void paintHeader(QPainter& p, const std::array<qint64, 3>& counts);
    void paintPopup(QPainter& p, const BubbleSpec& spec);
    void paintEmpty(QPainter& p);
    [[nodiscard]] qint64 clockMs() const { return m_clock ? m_clock() : m_floatClock.elapsed(); }
    [[nodiscard]] std::pair<QPointF, double> drawnCircleAt(qsizetype index, qint64 nowMs) const;
    void followState();

    DesktopReviewPageState& m_state;
    std::function<SkyInput()> m_input;
    std::function<QDateTime()> m_now;
    std::function<void()> m_onBack;
    SkyInput m_shown;
    QList<std::optional<QString>> m_ids;
    QList<int> m_levels;
    QList<BubbleSpec> m_specs;
    QSize m_layoutSize;
    int m_layoutCount = 0;
    int m_frameSteps = 0;
    quint64 m_layoutTicket = 0; // a layout made off the UI thread lands only if none was asked for since
    int m_hovered = -1;
    // A bubble's life, kept by task id across layouts: when it was first
    // drawn (its entrance and drift start there) and the drift period it
    // was born with.
    struct BubbleLife
    {
        qint64 bornMs = -1;
        int periodMs = 0;
    };
    QHash<QString, BubbleLife> m_lives;
    // The hover scale of a bubble eases from `from` towards `to` since `sinceMs`.
    struct HoverEase
    {
        double from = 0;
        double to = 0;
        qint64 sinceMs = 0;
    };
    QList<HoverEase> m_hover;
    QList<QPixmap> m_labels;          // per spec, built with the layout
    QHash<quint64, QPixmap> m_bodies; // by level and diameter
    Spinner* m_spinner = nullptr;
    QImage m_backdrop;
    QElapsedTimer m_floatClock; // drives the bubbles' drift
    std::function<qint64()> m_clock;
    QTimer* m_frame = nullptr;
    qint64 m_frameMs = 0;      // the clock of the frame on the screen
    QList<BubbleLook> m_looks; // per spec, as that frame draws them
    bool m_settling = false;   // an entrance or a hover is still easing
    bool m_onScreen = false;
    QPointer<QWindow> m_window; // watched for being covered up
    // A single click waits out the double-click interval before it selects.
    QTimer* m_tapTimer = nullptr;
    std::optional<QString> m_pendingTap;
    int m_doubleClickMs;
    bool m_swallowRelease = false; // the release that ends a double click
    platform::Transition* m_chipHover[3] = {};
    platform::Transition* m_chipActive[3] = {};
    platform::Transition* m_toggle = nullptr; // 1 while the list is chosen
    bool m_listMode = false;
    platform::Transition* m_popupHover = nullptr;
    platform::Transition* m_backHover = nullptr;
};

} // namespace bw

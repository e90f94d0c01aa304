/*
 * Draws review tasks as drifting bubbles on a night sky and turns clicks into calls on the page
 * state. refresh() takes a snapshot of the input and gives each task a level; if ids, levels or
 * size changed, relayout() leads to applyLayout(), which rebuilds the lists that run parallel to
 * m_specs. stepFrame() works out new looks and marks what moved, and paintEvent() draws from the
 * stored m_looks, so a partial repaint agrees with what is already on screen. m_lives is keyed by
 * task id and carries over to a new layout, while m_hovered is an index and is reset.
 */
#include "app/features/review_page/presentation/review_sky_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QEasingCurve>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStyleHints>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/colour_mix.h"
#include "app/components/glass_border_painter.h"
#include "app/components/spinner.h"
#include "app/features/review_page/presentation/desktop_review_page_state.h"
#include "app/components/review_buttons.h"
#include "app/features/review/presentation/review_meta_texts.h"
#include "platform/state/run_then.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/transition.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

// A level from 0, the most urgent, to 2 indexes levelColours, levelLabels and tones alike, so the
// three must keep the same order.
constexpr QRgb levelColours[3] = {0xFFF59E0B, 0xFF2DD4BF, 0xFF94A3B8};
const QString levelLabels[3] = {u"马上复习"_s, u"今天"_s, u"三天内"_s};

// Colours carry their alpha in the top byte. The blur is how far the glow reaches past the edge of
// a full-size bubble; glowBlur() reduces it for smaller ones. The font size is multiplied by the
// bubble's contentScale.
struct BubbleTone
{
    QRgb inner;
    QRgb outer;
    QRgb glow;
    double blur;
    double fontSize;
    double maxDiameter; // of the level, at scale 1
};
constexpr BubbleTone tones[3] = {
    {0x80FDE68A, 0x2EF59E0B, 0x73F59E0B, 50, 17, 180},
    {0x666EE7B7, 0x1F14B8A6, 0x4D14B8A6, 30, 10.5, 78},
    {0x5994A3B8, 0x1F475569, 0x40475569, 14, 7.5, 40},
};

constexpr int entranceMs = 900;
constexpr int hoverMs = 250;
// Entrances and hovers step at the screen's rate. The drift is slow, about
// 3 px a second at most, and a bubble at rest moves by whole device pixels:
// a tick of 50 ms shows each step within a sixth of the time between two,
// and most ticks find nothing moved and paint nothing.
constexpr int settleFrameMs = 16;
constexpr int driftFrameMs = 50;
// More moved bubbles than this in one frame repaint the box around them all
// rather than a region of as many pieces.
constexpr qsizetype maxDirtyRects = 16;
constexpr int chipMs = 150;
constexpr int toggleMs = 180;
constexpr int glassButtonMs = 200;
constexpr int gradientButtonMs = 200;
constexpr double popupWidth = 256;
constexpr double popupPadding = 16;
constexpr double chipHeight = 28;
constexpr double chipGap = 8;

QColor rgba(QRgb value)
{
    return QColor::fromRgba(value);
}

// 0 to 1 over periodMs and back to 0 over the next.
double drift(int periodMs, qint64 elapsedMs)
{
    if (periodMs <= 0)
        return 0;
    const qint64 period = periodMs;
    // One full swing takes two periods. With a period of 4000 ms, 5000 ms have passed the turning
    // point, so the result is (8000 - 5000) / 4000 = 0.75 on the way back; at 8000 ms it starts
    // again from 0.
    const qint64 t = std::max<qint64>(elapsedMs, 0) % (2 * period);
    return double(t <= period ? t : 2 * period - t) / double(period);
}

} // namespace

// Lets QTextLayout find the line breaks, then elides each piece by itself. The popup's height and
// its painting both count on this function giving the same lines for the same font, width and
// limit.
QStringList elidedLines(const QString& text, const QFont& font, double width, int maxLines)
{
    QStringList lines;
    const QFontMetricsF fm(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Both are offsets into the text: where the last line begins and where it ends. If anything
    // but blanks is left after the end, the last line is made again from its start through to the
    // end of the text, so that the ellipsis appears.
    int lastStart = 0;
    int consumed = 0;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // A word wider than the line overflows it: cut it like a long text.
        lines << fm.elidedText(text.mid(line.textStart(), line.textLength()).trimmed(), Qt::ElideRight, width);
        lastStart = line.textStart();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // More text than lines: the last line runs on into the rest and is cut.
    if (!lines.isEmpty() && !text.mid(consumed).trimmed().isEmpty())
        lines.back() = fm.elidedText(text.mid(lastStart).trimmed(), Qt::ElideRight, width);
    return lines;
}

namespace {

// From left to right: 12 padding, the 8 px dot, 6 gap, the label, 6 gap, the number, 12 padding.
// paintHeader() places the dot's centre at 16 and the label at 26 by the same sums, so a change
// here needs one there.
double chipWidth(int level, qint64 count)
{
    const QFontMetricsF label(appFont(12));
    const QFontMetricsF number(appFont(12, 700));
    return 12 + 8 + 6 + label.horizontalAdvance(levelLabels[level]) + 6
        + number.horizontalAdvance(QString::number(count)) + 12;
}

} // namespace

// The input and now callbacks are already called during construction, by refresh(), so both must
// work at once. onBack may be empty, as it is tested before use. The state is used for the whole
// life of the view.
ReviewSkyView::ReviewSkyView(DesktopReviewPageState& state, std::function<SkyInput()> input,
                             std::function<QDateTime()> now, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_input(std::move(input))
    , m_now(std::move(now))
    , m_onBack(std::move(onBack))
    , m_spinner(new Spinner(32, QColor(0xFF93C5FD), this))
    , m_doubleClickMs(QGuiApplication::styleHints()->mouseDoubleClickInterval())
{
    setObjectName(u"reviewSky"_s);
    for (int level = 0; level < 3; ++level) {
        m_chipHover[level] = new platform::Transition(chipMs, this);
        m_chipActive[level] = new platform::Transition(chipMs, this);
    }
    m_toggle = new platform::Transition(toggleMs, this);
    m_popupHover = new platform::Transition(gradientButtonMs, this);
    m_backHover = new platform::Transition(glassButtonMs, this);
    m_tapTimer = new QTimer(this);
    m_tapTimer->setSingleShot(true);
    connect(m_tapTimer, &QTimer::timeout, this, [this] {
        // The pending id is taken out before the state is told, so whatever the change sets off
        // finds no selection waiting.
        if (const std::optional<QString> id = std::exchange(m_pendingTap, std::nullopt))
            m_state.setSelectedTaskId(id);
    });
    setMouseTracking(true);
    // The backdrop covers every pixel: nothing beneath is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_spinner->hide();
    m_floatClock.start();
    m_frame = new QTimer(this);
    m_frame->setTimerType(Qt::PreciseTimer);
    connect(m_frame, &QTimer::timeout, this, &ReviewSkyView::stepFrame);
    // The targets of the transitions are set first, so the repaint asked for next already belongs
    // to the new state.
    connect(&m_state, &DesktopReviewPageState::changed, this, [this] {
        followState();
        update();
    });
    const ReviewPageFields& f = m_state.fields();
    // The first values are set without a transition: a view built while a level is focused shows
    // that chip active from the start.
    for (int level = 0; level < 3; ++level)
        m_chipActive[level]->jumpTo(f.focusedLevel == level ? 1 : 0);
    m_toggle->jumpTo(0); // shown, the sky is the one chosen
    m_listMode = f.listMode;
    refresh();
}

// A focused level of 1 sends chip 1 towards 1 and the other two towards 0; a focused level of -1
// sends all three back to 0.
void ReviewSkyView::followState()
{
    const ReviewPageFields& f = m_state.fields();
    for (int level = 0; level < 3; ++level)
        m_chipActive[level]->setTarget(f.focusedLevel == level ? 1 : 0);
    // Coming back from the list, the toggle slides over to the sky.
    if (!f.listMode && std::exchange(m_listMode, f.listMode)) {
        m_toggle->jumpTo(1);
        m_toggle->setTarget(0);
    }
    // The exchange above runs only while the sky is shown, because the test before it ends the
    // condition otherwise. A switch to the list is therefore recorded here, and the next return
    // finds it.
    m_listMode = f.listMode;
}

bool ReviewSkyView::framesRunning() const
{
    return m_frame->isActive();
}

int ReviewSkyView::frameIntervalMs() const
{
    return m_frame->interval();
}

// A minimised window hides its widgets too, so this and hideEvent cover it.
void ReviewSkyView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_onScreen = true;
    watchWindow();
    scheduleFrames();
}

void ReviewSkyView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_onScreen = false;
    scheduleFrames();
}

// The top-level widget has a QWindow only once it is native, and moving the view to another
// top-level changes it, so the handle is looked up at each show. The filter is taken off the old
// window first, or its expose events would still arrive here.
void ReviewSkyView::watchWindow()
{
    QWindow* window = this->window()->windowHandle();
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

// The filter only listens: the event is passed on to the base class and the window still handles
// it.
bool ReviewSkyView::eventFilter(QObject* watched, QEvent* event)
{
    // The window is painted again as a whole once it is uncovered.
    if (watched == m_window && event->type() == QEvent::Expose)
        scheduleFrames();
    return QWidget::eventFilter(watched, event);
}

void ReviewSkyView::scheduleFrames()
{
    // Frames run only while somebody could see them and there is something to move. When one of
    // these conditions fails the timer stops, and the next show, expose, layout or hover step
    // decides again.
    const bool run = m_onScreen && m_window && m_window->isExposed() && platform::AnimationScale::loopsEnabled()
        && !m_specs.isEmpty();
    if (!run) {
        m_frame->stop();
        return;
    }
    const int interval = m_settling ? settleFrameMs : driftFrameMs;
    // Starting a running timer begins its interval anew. Since this is called from many places, an
    // unconditional start could keep putting off the next tick, so the timer is touched only if it
    // is idle or its rate changes.
    if (!m_frame->isActive() || m_frame->interval() != interval)
        m_frame->start(interval);
}

// Levels depend on the current time as well as on the tasks. A refresh with an unchanged list can
// therefore still lead to a new layout, for instance when a task has become due and moves to level
// 0.
void ReviewSkyView::refresh()
{
    m_shown = m_input();
    const QDateTime now = m_now();
    QList<int> levels;
    levels.reserve(m_shown.tasks.size());
    for (const ReviewTaskVO& task : m_shown.tasks)
        levels.append(DesktopReviewPageState::levelOf(task, now));
    QList<std::optional<QString>> ids;
    ids.reserve(m_shown.tasks.size());
    for (const ReviewTaskVO& task : m_shown.tasks)
        ids.append(task.id);
    // The layout is a function of the ids, their levels and the size only.
    const bool same = ids == m_ids && levels == m_levels && size() == m_layoutSize;
    // The comparison above needs the old lists, so they are replaced only after it; relayout() in
    // turn reads the new m_levels and must come later still.
    m_ids = std::move(ids);
    m_levels = std::move(levels);
    if (same) {
        // Titles and metrics may have changed under the same ids.
        QHash<QString, const ReviewTaskVO*> byId;
        for (const ReviewTaskVO& task : m_shown.tasks)
            byId.insert(task.id.value_or(QString()), &task);
        // Bubbles need not stand in the order of the tasks, so they are matched by id. The map
        // holds pointers into m_shown.tasks and is good only while that list stays unchanged.
        for (qsizetype i = 0; i < m_specs.size(); ++i) {
            BubbleSpec& spec = m_specs[i];
            const ReviewTaskVO* task = byId.value(spec.task.id.value_or(QString()));
            // While a large layout is still being worked out, the old bubbles stay on screen and
            // some may have no task in the new list; these keep the data they had.
            if (!task)
                continue;
            // The label picture depends on the title and on layout values that have not changed
            // here, so new metrics alone do not cost a new rendering. The comparison has to
            // precede the assignment that overwrites the old title.
            const bool retitled = task->noteTitle != spec.task.noteTitle;
            spec.task = *task;
            if (retitled)
                m_labels[i] = labelSprite(spec);
        }
    } else {
        relayout();
    }
    // The spinner stands in for an empty sky only; a reload with bubbles present leaves them
    // visible without it. The offset of 16 in the move below is half the spinner's 32 px.
    const bool spinning = m_shown.loading && m_shown.tasks.isEmpty();
    m_spinner->setVisible(spinning);
    m_spinner->move(width() / 2 - 16, height() / 2 - 16);
    update();
}

void ReviewSkyView::relayout()
{
    m_layoutSize = size();
    // Each request takes a new ticket, including those laid out at once. If a resize follows while
    // a large layout is running, the earlier result arrives with an outdated ticket and is dropped
    // rather than replacing the newer one.
    const quint64 ticket = ++m_layoutTicket;
    // The layout grows with the square of the bubbles: a small sky is laid out
    // at once, a large one off the UI thread, the old layout shown meanwhile.
    constexpr qsizetype laidOutAtOnce = 64;
    if (m_shown.tasks.size() <= laidOutAtOnce) {
        applyLayout(layoutBubbles(m_shown.tasks, m_levels, QSizeF(size())));
        return;
    }
    platform::runThen(
        this,
        [tasks = m_shown.tasks, levels = m_levels, at = QSizeF(size())] { return layoutBubbles(tasks, levels, at); },
        [this, ticket](QList<BubbleSpec> specs) {
            if (ticket == m_layoutTicket)
                applyLayout(std::move(specs));
        },
        [](const AppException&) {});
}

// Everything that is indexed like m_specs is rebuilt here in one go: m_hover, m_labels and m_looks
// must have its length before the next frame, paint or mouse event reads them.
void ReviewSkyView::applyLayout(QList<BubbleSpec> specs)
{
    m_specs = std::move(specs);
    ++m_layoutCount;
    // The old index could now mean another bubble. The next mouse move finds the bubble under the
    // pointer again.
    m_hovered = -1;
    m_hover = QList<HoverEase>(m_specs.size());
    // The key of a body picture holds only level and diameter, while its glow also depends on the
    // width of the view, so pictures from the former layout cannot be reused.
    m_bodies.clear();
    m_labels.clear();
    m_labels.reserve(m_specs.size());
    // A bubble that stays keeps its drift and skips its entrance.
    QHash<QString, BubbleLife> lives;
    for (const BubbleSpec& spec : m_specs) {
        m_labels.append(labelSprite(spec));
        const QString id = spec.task.id.value_or(QString());
        // A birth time of -1 means not drawn yet. A known bubble keeps its old period even if the
        // new layout gives it another, since a changed period would make its drift jump. Ids that
        // are gone drop out with the old map.
        lives.insert(id, m_lives.value(id, BubbleLife{-1, spec.floatPeriodMs}));
    }
    m_lives = std::move(lives);
    m_looks.clear();
    m_looks.reserve(m_specs.size());
    // lookAt() reads m_specs, m_hover and m_lives, so the looks are made after all three. They are
    // taken for the time of the last frame; the next step or whole repaint brings them up to date.
    for (qsizetype i = 0; i < m_specs.size(); ++i)
        m_looks.append(lookAt(i, m_frameMs));
    m_settling = true; // new bubbles enter
    scheduleFrames();
    update();
}

// The backdrop was painted for the old size and is dropped. The layout is redone from the tasks
// and levels of the last refresh, without asking for new input.
void ReviewSkyView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_backdrop = {};
    relayout();
    m_spinner->move(width() / 2 - 16, height() / 2 - 16);
}

double ReviewSkyView::floatPhase(const BubbleSpec& spec, qint64 elapsedMs)
{
    return drift(spec.floatPeriodMs, elapsedMs);
}

// The curve is 1 - (1 - t)³: halfway through, the entrance has reached 0.875. A scaled duration of
// 0 gives 1 at once, which also keeps the division below from meeting a zero.
double ReviewSkyView::entranceProgress(qint64 elapsedMs)
{
    const int duration = platform::AnimationScale::scaled(entranceMs);
    if (duration <= 0 || elapsedMs >= duration)
        return 1;
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(double(std::max<qint64>(elapsedMs, 0)) / duration);
}

// Follows the fade of the entrance and the dimming of levels out of focus. A bubble not drawn yet
// counts as age 0, an id without a bubble gives 0, and a focused level of -1 dims none.
double ReviewSkyView::opacityOf(const QString& taskId) const
{
    const int focused = m_state.fields().focusedLevel;
    for (const BubbleSpec& spec : m_specs) {
        if (spec.task.id != taskId)
            continue;
        const BubbleLife life = m_lives.value(taskId);
        const qint64 age = life.bornMs < 0 ? 0 : clockMs() - life.bornMs;
        return entranceProgress(age) * bubbleOpacity(focused >= 0 && focused != spec.level);
    }
    return 0;
}

// Gives how far the bubble has grown under the pointer, from 0 to 1, by easing between the two
// stored ends. Once the time is up it returns the end value itself, so a bubble at rest has
// exactly 0 and not a remainder.
double ReviewSkyView::hoverValue(qsizetype index, qint64 nowMs) const
{
    if (index < 0 || index >= m_hover.size())
        return 0;
    const HoverEase& h = m_hover[index];
    const int duration = platform::AnimationScale::scaled(hoverMs);
    if (duration <= 0 || nowMs - h.sinceMs >= duration)
        return h.to;
    const double k = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(double(nowMs - h.sinceMs) / duration);
    return h.from + (h.to - h.from) * k;
}

void ReviewSkyView::setHovered(int index)
{
    // Moving about within one bubble must not start its growth over again.
    if (index == m_hovered)
        return;
    const qint64 now = clockMs();
    // The way back begins at the value reached so far. A bubble left 125 ms into a growth of 250
    // ms stands at 0.5 and shrinks from there, instead of jumping to full size first.
    if (m_hovered >= 0 && m_hovered < m_hover.size())
        m_hover[m_hovered] = {hoverValue(m_hovered, now), 0, now};
    if (index >= 0 && index < m_hover.size())
        m_hover[index] = {hoverValue(index, now), 1, now};
    m_hovered = index;
    stepFrame(); // without animations the hover is there at once
}

// No mouse move arrives once the pointer is outside, so the hover states are ended here.
void ReviewSkyView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    for (platform::Transition* chip : m_chipHover)
        chip->setTarget(0);
    m_popupHover->setTarget(0);
    m_backHover->setTarget(0);
    setHovered(-1);
}

// The circle lies 5 px inside left and top: with left 100 and a diameter of 40 it runs from 105 to
// 145, and its centre is at 125.
QPointF ReviewSkyView::bubbleCentre(const BubbleSpec& spec)
{
    return {spec.left + spec.diameter / 2 + 5, spec.top + spec.diameter / 2 + 5};
}

std::pair<QPointF, double> ReviewSkyView::drawnCircle(qsizetype index) const
{
    return drawnCircleAt(index, clockMs());
}

// The single source for where a bubble is at a given time, shared by painting and hit testing:
// rest position, plus drift, plus the rise of the entrance. A bubble not drawn yet is at its rest
// position.
std::pair<QPointF, double> ReviewSkyView::drawnCircleAt(qsizetype index, qint64 now) const
{
    const BubbleSpec& spec = m_specs[index];
    QPointF c = bubbleCentre(spec);
    const BubbleLife life = m_lives.value(spec.task.id.value_or(QString()));
    if (life.bornMs >= 0) {
        const qint64 age = now - life.bornMs;
        if (platform::AnimationScale::loopsEnabled()) {
            // In steps of one device pixel along the longer axis, so that a
            // bubble moves on both axes at once rather than each in turn.
            const double steps = std::max(std::abs(spec.floatDx), std::abs(spec.floatDy)) * devicePixelRatioF();
            double v = drift(life.periodMs, age);
            // With a drift of 3 by 6 px at a pixel ratio of 1 there are 6 steps: a phase of 0.30
            // becomes 2/6, and the bubble moves 1 px across and 2 px up in the same frame.
            if (steps > 0)
                v = std::round(v * steps) / steps;
            c += QPointF(spec.floatDx * v, -spec.floatDy * v);
        }
        // A new bubble starts 60 px below its place and rises into it; at an entrance progress of
        // 0.875 it still has 7.5 px to go.
        c.ry() += (1 - entranceProgress(age)) * 60;
    }
    return {c, spec.diameter / 2 * (1 + 0.1 * hoverValue(index, now))};
}

ReviewSkyView::BubbleLook ReviewSkyView::lookAt(qsizetype index, qint64 nowMs) const
{
    const BubbleSpec& spec = m_specs[index];
    const auto [c, radius] = drawnCircleAt(index, nowMs);
    BubbleLook look;
    // Without hover the radius is exactly half the diameter and the quotient exactly 1, so the
    // comparisons with 1 here and in paintBubble() are reliable.
    look.scale = spec.diameter > 0 ? radius / (spec.diameter / 2) : 1;
    // Unscaled sprites land on whole device pixels anyway: a drift smaller
    // than a pixel changes nothing to repaint.
    const double dpr = devicePixelRatioF();
    // While a bubble is scaled its centre keeps its fractions, as its pictures are resampled
    // anyway and rounding would make the growth jerk.
    look.centre = look.scale == 1 ? QPointF(std::round(c.x() * dpr) / dpr, std::round(c.y() * dpr) / dpr) : c;
    const BubbleLife life = m_lives.value(spec.task.id.value_or(QString()));
    look.opacity = life.bornMs < 0 ? 0 : entranceProgress(nowMs - life.bornMs);
    return look;
}

// Must enclose everything paintBubble() draws, or a moving bubble leaves traces behind. The ring
// is a 2 px line at radius + 4 and so ends at radius + 5, within the 6 allowed. The rectangle is
// rounded outwards and widened by a pixel for soft edges.
QRect ReviewSkyView::boundsOf(qsizetype index, const BubbleLook& look) const
{
    const BubbleSpec& spec = m_specs[index];
    // The glow, or the selection ring of a bubble with little glow.
    const double reach = std::max(bodyExtent(spec), spec.diameter / 2 + 6) * look.scale;
    return QRectF(look.centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach))
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

// Brings all bubbles to one common moment. This is left to whole repaints: after a partial one,
// looks changed here would no longer match the pixels outside the painted region.
void ReviewSkyView::takeWholeFrame()
{
    m_frameMs = clockMs();
    for (qsizetype i = 0; i < m_specs.size(); ++i) {
        BubbleLife& life = m_lives[m_specs[i].task.id.value_or(QString())];
        if (life.bornMs < 0)
            life.bornMs = m_frameMs; // the entrance starts when the bubble is first drawn
        m_looks[i] = lookAt(i, m_frameMs);
    }
}

// Paints nothing itself: it compares each bubble's look now with the one last stored and asks for
// a repaint where they differ. The timer calls it, and so does setHovered(), whose new ease makes
// it switch the timer to the faster rate.
void ReviewSkyView::stepFrame()
{
    ++m_frameSteps;
    const qint64 now = clockMs();
    m_frameMs = now;
    const int entrance = platform::AnimationScale::scaled(entranceMs);
    const int hover = platform::AnimationScale::scaled(hoverMs);
    bool settling = false;
    bool unborn = false;
    QList<QRect> moved;
    for (qsizetype i = 0; i < m_specs.size(); ++i) {
        const BubbleLife life = m_lives.value(m_specs[i].task.id.value_or(QString()));
        // Its clock has not started, so there is no age to measure; takeWholeFrame() sets the
        // birth time when it is first painted.
        if (life.bornMs < 0) {
            unborn = true;
            continue;
        }
        const HoverEase& ease = m_hover[i];
        settling = settling || now - life.bornMs < entrance || (ease.from != ease.to && now - ease.sinceMs < hover);
        const BubbleLook look = lookAt(i, now);
        if (look == m_looks[i])
            continue;
        // The old place is repainted along with the new one, to wipe the bubble from where it was.
        // The old look must be read before the next line replaces it.
        moved.append(boundsOf(i, m_looks[i]).united(boundsOf(i, look)));
        m_looks[i] = look;
    }
    if (moved.size() > maxDirtyRects) {
        // With 20 moved bubbles, one rectangle around all of them is updated; with 16 or fewer,
        // each gets its own.
        QRect all;
        for (const QRect& r : std::as_const(moved))
            all = all.united(r);
        update(all);
    } else {
        for (const QRect& r : std::as_const(moved))
            update(r);
    }
    if (unborn)
        update(); // its entrance starts with a whole repaint
    // The step that finds every ease finished has already stored the final looks, so falling back
    // to the slow rate cuts nothing short. A bubble still to be drawn holds the fast rate.
    m_settling = settling || unborn;
    scheduleFrames();
}

// Tests against the circle as it stands now, drift, entrance and hover growth included, but not
// against the glow around it. Gives -1 if no circle is hit.
int ReviewSkyView::bubbleAt(const QPointF& at) const
{
    const qint64 now = clockMs();
    // The last drawn lies on top.
    for (qsizetype i = m_specs.size() - 1; i >= 0; --i) {
        const auto [c, r] = drawnCircleAt(i, now);
        if (std::hypot(at.x() - c.x(), at.y() - c.y()) <= r)
            return int(i);
    }
    return -1;
}

// The pointer leads into m_specs and must not be kept past the next layout. If the selected task
// has no bubble the result is null: the popup is then not shown, though the selection itself
// remains.
const BubbleSpec* ReviewSkyView::selectedSpec() const
{
    const std::optional<QString>& id = m_state.fields().selectedTaskId;
    if (!id)
        return nullptr;
    for (const BubbleSpec& spec : m_specs) {
        if (spec.task.id == id)
            return &spec;
    }
    return nullptr;
}

QRectF ReviewSkyView::headerRect() const
{
    return {headerLeft(), 24, 360, 120};
}

// Totals supplied with the input take precedence. Otherwise the shown tasks are counted, and a
// level outside 0 to 2 is left out.
std::array<qint64, 3> ReviewSkyView::bandCounts() const
{
    if (m_shown.bandTotals)
        return *m_shown.bandTotals;
    std::array<qint64, 3> counts = {0, 0, 0};
    for (int l : m_levels) {
        if (l >= 0 && l < 3)
            ++counts[static_cast<std::size_t>(l)];
    }
    return counts;
}

// Each chip starts where the ones before it end, so a count that gains a digit shifts the chips to
// its right. Painting and clicks both use this function and shift together. The chips run from 78
// to 106 px down.
QRectF ReviewSkyView::chipRect(int level) const
{
    const std::array<qint64, 3> counts = bandCounts();
    double x = headerLeft();
    for (int i = 0; i < level; ++i)
        x += chipWidth(i, counts[static_cast<std::size_t>(i)]) + chipGap;
    return {x, 24 + 40 + 14, chipWidth(level, counts[static_cast<std::size_t>(level)]), chipHeight};
}

// With the chips ending at 106, the frame of the toggle starts at 118 and its buttons run from 122
// to 152. The list button sits directly to the right of the sky button.
QRectF ReviewSkyView::toggleButtonRect(bool list) const
{
    const double top = chipRect(0).bottom() + 12;
    const double w = 76;
    return {headerLeft() + 4 + (list ? w : 0), top + 4, w, 30};
}

// The position is taken from the layout and the size of the view, not from the drifting circle, so
// the popup stands still while its bubble moves.
std::optional<QRectF> ReviewSkyView::popupRect() const
{
    const BubbleSpec* spec = selectedSpec();
    if (!spec)
        return std::nullopt;
    const QPointF at = bubblePopupPosition(*spec, QSizeF(size()));
    const bool due = spec->level == 0;
    const QStringList title = elidedLines(DesktopReviewPageState::plainTitle(spec->task.noteTitle), appFont(15, 600),
                                          popupWidth - 2 * popupPadding, 2);
    // The sum follows paintPopup() row by row and has to change with it. A due note with a
    // one-line title needs 155 px; a second title line adds 21, and a note not yet due adds 26 for
    // the hint: 10 gap and 16 text.
    const double h = popupPadding + 21.0 * double(std::max<qsizetype>(title.size(), 1)) + 6 + 18 + 12 + 16
        + (due ? 0 : 26) + 12 + 38 + popupPadding;
    return QRectF(at, QSizeF(popupWidth, h));
}

// Measured up from the bottom edge of the popup. Without a popup the rectangle is empty and
// contains no point, so callers need no test of their own.
QRectF ReviewSkyView::popupButtonRect() const
{
    const std::optional<QRectF> box = popupRect();
    if (!box)
        return {};
    return {box->left() + popupPadding, box->bottom() - popupPadding - 38, popupWidth - 2 * popupPadding, 38};
}

// Centred across, since 64 is half of 128. It begins 6 px below the last text line of
// paintEmpty(), which ends 56 px under the middle.
QRectF ReviewSkyView::emptyBackButtonRect() const
{
    return {width() / 2.0 - 64, height() / 2.0 + 62, 128, 38};
}

void ReviewSkyView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    const std::optional<QRectF> popup = popupRect();
    const bool inPopup = popup && popup->contains(at);
    const bool onPopupButton = inPopup && popupButtonRect().contains(at);
    // The button exists only while paintEvent() shows the empty sky. The same condition stands in
    // mouseReleaseEvent(), and the three must stay in agreement.
    const bool onBack = m_shown.tasks.isEmpty() && !m_shown.loading && emptyBackButtonRect().contains(at);
    bool onChip = false;
    for (int level = 0; level < 3; ++level) {
        const bool on = chipRect(level).contains(at);
        m_chipHover[level]->setTarget(on ? 1 : 0);
        onChip = onChip || on;
    }
    m_popupHover->setTarget(onPopupButton ? 1 : 0);
    m_backHover->setTarget(onBack ? 1 : 0);
    // The popup lies over the bubbles: under it none is hovered.
    const int hovered = inPopup ? -1 : bubbleAt(at);
    const bool onControl = hovered >= 0 || onPopupButton || onChip || onBack || toggleButtonRect(true).contains(at)
        || toggleButtonRect(false).contains(at);
    setCursor(onControl ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setHovered(hovered);
}

void ReviewSkyView::mousePressEvent(QMouseEvent* event)
{
    // A new press begins a new click, so a mark left by an earlier double click must not swallow
    // the release of this one.
    m_swallowRelease = false;
    QWidget::mousePressEvent(event);
}

// Acts on release and tests the areas in a fixed order: popup, chips, toggle, back button,
// bubbles. What is painted over the bubbles thus gets the click before a bubble drifting beneath
// it.
void ReviewSkyView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (event->button() == Qt::RightButton) {
        const int i = bubbleAt(at);
        if (i >= 0)
            m_state.showTaskMenu(m_specs[i].task, mapTo(window(), at.toPoint()));
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // This release ends a double click that has already started the review. Treated as a click, it
    // would start the tap timer and select the bubble after all.
    if (std::exchange(m_swallowRelease, false))
        return;
    // A click elsewhere drops a selection still waiting.
    m_pendingTap.reset();
    m_tapTimer->stop();
    if (const std::optional<QRectF> popup = popupRect(); popup && popup->contains(at)) {
        // A click elsewhere in the popup does nothing, and leaves it open rather than reaching the
        // bubble below. selectedSpec() cannot be null here, because popupRect() gave a rectangle.
        if (popupButtonRect().contains(at))
            m_state.startReview(selectedSpec()->task);
        return;
    }
    for (int level = 0; level < 3; ++level) {
        if (chipRect(level).contains(at)) {
            // A click on the focused level lifts the focus with -1; a click on another moves it
            // there directly.
            m_state.setFocusedLevel(m_state.fields().focusedLevel == level ? -1 : level);
            return;
        }
    }
    if (toggleButtonRect(true).contains(at)) {
        m_state.setListMode(true);
        return;
    }
    if (toggleButtonRect(false).contains(at))
        return; // already the sky
    if (m_shown.tasks.isEmpty() && !m_shown.loading && emptyBackButtonRect().contains(at)) {
        if (m_onBack)
            m_onBack();
        return;
    }
    if (const int i = bubbleAt(at); i >= 0) {
        // Held back until no second click can come, so that a double click
        // starts the review without the popup showing first.
        m_pendingTap = m_specs[i].task.id;
        m_tapTimer->start(std::max(0, m_doubleClickMs));
        return;
    }
    if (m_state.fields().selectedTaskId)
        m_state.setSelectedTaskId(std::nullopt);
}

// Qt sends press, release, double click, release. The first release has started the tap timer, so
// the waiting selection is cancelled here, and the last release is marked to be ignored.
void ReviewSkyView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int i = bubbleAt(event->position());
    if (i < 0) {
        QWidget::mouseDoubleClickEvent(event); // delivered as a press
        return;
    }
    m_tapTimer->stop();
    m_pendingTap.reset();
    m_swallowRelease = true;
    m_state.startReview(m_specs[i].task);
}

void paintSkyBackdrop(QPainter& b, const QSizeF& size, bool moonAndHorizon)
{
    const double w = size.width();
    const double h = size.height();
    const QRectF all(QPointF(0, 0), size);
    b.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, rgba(0xFF050816));
    sky.setColorAt(0.55, rgba(0xFF0B1A3A));
    sky.setColorAt(1, rgba(0xFF12306B));
    b.fillRect(all, sky);
    const double shorter = std::min(w, h);
    // The centres are given from -1 to 1 across the view: -0.7 and -0.8 become 15 % of the width
    // and 10 % of the height, 0.8 and 1.0 become 90 % and the bottom edge. The radius follows the
    // shorter side.
    for (const auto& [cx, cy, colour] : {std::tuple{-0.7, -0.8, 0x408B5CF6u}, std::tuple{0.8, 1.0, 0x4022D3EEu}}) {
        const QPointF c((cx + 1) / 2 * w, (cy + 1) / 2 * h);
        QRadialGradient glow(c, 0.9 * shorter);
        glow.setColorAt(0, rgba(colour));
        glow.setColorAt(1, rgba(colour & 0x00FFFFFFu));
        b.fillRect(all, glow);
    }
    b.setPen(Qt::NoPen);
    for (const SkyStar& star : skyStars(size)) {
        QColor white(Qt::white);
        white.setAlphaF(float(star.opacity));
        b.setBrush(white);
        b.drawEllipse(star.centre, star.radius, star.radius);
    }
    if (!moonAndHorizon)
        return;
    // The moon, lit from its upper left, with a soft halo.
    const QPointF moon(w - 0.09 * w - 23, 0.08 * h + 23);
    QRadialGradient halo(moon, 60);
    halo.setColorAt(0, rgba(0x553B82F6));
    halo.setColorAt(1, rgba(0x003B82F6));
    b.setBrush(halo);
    b.drawEllipse(moon, 60, 60);
    QRadialGradient disc(moon - QPointF(8, 8), 30);
    disc.setColorAt(0, rgba(0xFFF8FAFF));
    disc.setColorAt(1, rgba(0xFFBFD4F5));
    b.setBrush(disc);
    b.drawEllipse(moon, 23, 23);
    QLinearGradient horizon(0, h, 0, h - 96);
    horizon.setColorAt(0, rgba(0x553B82F6));
    horizon.setColorAt(1, rgba(0x003B82F6));
    b.fillRect(QRectF(0, h - 96, w, 96), horizon);
}

// Both rectangles are the buttons alone; the frame is drawn 4 px outside them. listChosen may lie
// between 0 and 1 while the choice slides over, and is clamped.
void paintViewModeToggle(QPainter& p, const QRectF& sky, const QRectF& list, double listChosen)
{
    const QRectF box(sky.left() - 4, sky.top() - 4, sky.width() + list.width() + 8, sky.height() + 8);
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.setBrush(QColor(255, 255, 255, 13));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const double t = std::clamp(listChosen, 0.0, 1.0);
    // The two shares add up to 1, so one highlight fades out as the other fades in. The font
    // weight cannot be blended and switches at one half.
    for (const auto& [r, label, icon, active] :
         {std::tuple{sky, u"泡泡"_s, AppIcon::sparkle, 1 - t}, std::tuple{list, u"列表"_s, AppIcon::text, t}}) {
        const QColor colour = mixColour(rgba(0xFF94A3B8), rgba(0xFF93C5FD), active);
        if (active > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, int(std::lround(0x1F * active))));
            p.drawRoundedRect(r, 9, 9);
        }
        const QFont font = appFont(13, active >= 0.5 ? 500 : 400);
        const double textW = QFontMetricsF(font).horizontalAdvance(label);
        const double x = r.center().x() - (16 + 6 + textW) / 2;
        AppIcons::paint(p, icon, QRectF(x, r.center().y() - 8, 16, 16), colour);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRectF(x + 22, r.top(), textW + 2, r.height()), Qt::AlignVCenter, label);
    }
}

void ReviewSkyView::paintBackdrop(QPainter& p)
{
    drawCachedPicture(
        p, m_backdrop, *this, [this](QPainter& b) { paintSkyBackdrop(b, QSizeF(size()), true); }, true);
}

double ReviewSkyView::glowBlur(const BubbleSpec& spec) const
{
    // The glow shrinks with a bubble that a crowded band made smaller, so a
    // sky of hundreds of small bubbles is not a haze (nor hundreds of large
    // glows blended every frame).
    const BubbleTone& tone = tones[spec.level];
    // At scale 1 a level 0 bubble of 90 px is half of the 180 px maximum and gets a blur of 25
    // instead of 50. The cap at 1 keeps a larger bubble at 50.
    return tone.blur * std::min(1.0, spec.diameter / (tone.maxDiameter * bubbleScale(width())));
}

// Half the side of the body picture, in logical pixels, with one spare for the soft edge: radius
// 45 and blur 25 give 71. boundsOf() relies on the same value for the area to repaint.
double ReviewSkyView::bodyExtent(const BubbleSpec& spec) const
{
    return std::ceil(spec.diameter / 2 + glowBlur(spec)) + 1;
}

// Bubbles of the same level and size share one picture, which is why no title may be drawn into
// it. The returned reference points into the cache and should be used before the cache changes
// again.
const QPixmap& ReviewSkyView::bodySprite(const BubbleSpec& spec)
{
    // The level takes the upper half and the diameter, in hundredths of a pixel, the lower: level
    // 1 at 78 px is keyed by 1 and 7800. Diameters that round to the same hundredth share a
    // picture.
    const quint64 key = (quint64(spec.level) << 32) | quint32(std::lround(spec.diameter * 100));
    auto it = m_bodies.find(key);
    if (it != m_bodies.end())
        return *it;
    const BubbleTone& tone = tones[spec.level];
    const double r = spec.diameter / 2;
    const double blur = glowBlur(spec);
    const double extent = bodyExtent(spec);
    const double dpr = devicePixelRatioF();
    QPixmap sprite(QSize(int(2 * extent * dpr), int(2 * extent * dpr)));
    sprite.setDevicePixelRatio(dpr);
    sprite.fill(Qt::transparent);
    QPainter p(&sprite);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(extent, extent);
    QRadialGradient glow(c, r + blur);
    // The glow holds its full colour up to the bubble's edge and fades from there. With radius 45
    // and blur 25 the fade begins at 45 / 70, about 0.64 of the way out.
    glow.setColorAt(r / (r + blur), rgba(tone.glow));
    glow.setColorAt(1, rgba(tone.glow & 0x00FFFFFFu));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, r + blur, r + blur);
    QRadialGradient fill(c + QPointF(-0.3 * r, -0.4 * r), spec.diameter * 0.5);
    fill.setColorAt(0, rgba(tone.inner));
    fill.setColorAt(0.7, rgba(tone.outer));
    fill.setColorAt(1, rgba(tone.outer));
    p.setBrush(fill);
    // The outline takes the colour of the glow, with its alpha replaced by about one half.
    p.setPen(QPen(rgba((tone.glow & 0x00FFFFFFu) | 0x80000000u), 1));
    p.drawEllipse(c, r, r);
    const QRectF highlight(c.x() - r + 0.2 * spec.diameter, c.y() - r + 0.07 * spec.diameter, 0.6 * spec.diameter,
                           0.28 * spec.diameter);
    QLinearGradient shine(highlight.topLeft(), highlight.bottomLeft());
    shine.setColorAt(0, QColor(255, 255, 255, 102));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(highlight);
    return *m_bodies.insert(key, sprite);
}

// The title has a picture of its own per bubble, made at layout or on a new title, so that frames
// need not lay out text. It is as large as the circle and drawn over the body.
QPixmap ReviewSkyView::labelSprite(const BubbleSpec& spec) const
{
    const double d = spec.diameter;
    const double dpr = devicePixelRatioF();
    // Rounded up so that no edge is cut, and at least one pixel, because a painter cannot work on
    // an empty pixmap.
    QPixmap sprite(QSize(std::max(1, int(std::ceil(d * dpr))), std::max(1, int(std::ceil(d * dpr)))));
    sprite.setDevicePixelRatio(dpr);
    sprite.fill(Qt::transparent);
    QPainter p(&sprite);
    p.setRenderHint(QPainter::Antialiasing);
    const BubbleTone& tone = tones[spec.level];
    const QPointF c(d / 2, d / 2);
    const QFont font = appFont(std::max(tone.fontSize * spec.contentScale, 4.0), 600);
    const double inner = d * 0.8;
    const QStringList lines = elidedLines(DesktopReviewPageState::plainTitle(spec.task.noteTitle), font, inner, 2);
    const double lineHeight = QFontMetricsF(font).height() * 1.25;
    const bool due = spec.level == 0;
    const QFont dueFont = appFont(std::max(10 * spec.contentScale, 4.0));
    const double dueHeight = due ? QFontMetricsF(dueFont).height() + 2 : 0;
    // Title lines and the due note are centred as one block: two lines of 20 px and a note of 12
    // px start 26 px above the middle.
    double y = c.y() - (lineHeight * double(lines.size()) + dueHeight) / 2;
    p.setFont(font);
    for (const QString& line : lines) {
        const QRectF box(c.x() - inner / 2, y, inner, lineHeight);
        // The same text in dark, one pixel lower and drawn first, serves as a shadow that keeps
        // the title legible on a bright bubble.
        p.setPen(QColor(0, 0, 0, 110));
        p.drawText(box.translated(0, 1), Qt::AlignCenter, line);
        p.setPen(rgba(0xFFF1F5F9));
        p.drawText(box, Qt::AlignCenter, line);
        y += lineHeight;
    }
    if (due) {
        p.setFont(dueFont);
        p.setPen(QColor(255, 255, 255, 150));
        p.drawText(QRectF(c.x() - inner / 2, y + 2, inner, dueHeight), Qt::AlignHCenter | Qt::AlignTop, u"马上"_s);
    }
    return sprite;
}

// Uses the stored look, not the current time, so the bubble lands where the region to repaint was
// worked out for. Saving and restoring the painter keeps opacity, position and scale from reaching
// the next bubble.
void ReviewSkyView::paintBubble(QPainter& p, qsizetype index, bool selected, bool dimmed)
{
    const BubbleSpec& spec = m_specs[index];
    const BubbleLook& look = m_looks[index];
    p.save();
    p.setOpacity(look.opacity * bubbleOpacity(dimmed));
    p.translate(look.centre);
    // Unscaled pictures lie on whole device pixels and are copied as they are; smoothing is needed
    // only while the hover changes their size.
    if (look.scale != 1) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(look.scale, look.scale);
    }
    const QPixmap& body = bodySprite(spec);
    const QSizeF bodySize = body.deviceIndependentSize();
    p.drawPixmap(QPointF(-bodySize.width() / 2, -bodySize.height() / 2), body);
    const double r = spec.diameter / 2;
    p.drawPixmap(QPointF(-r, -r), m_labels[index]);
    if (selected) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(rgba(0xFF60A5FA), 2));
        p.drawEllipse(QPointF(0, 0), r + 4, r + 4);
    }
    p.restore();
}

void ReviewSkyView::paintHeader(QPainter& p, const std::array<qint64, 3>& counts)
{
    const double left = headerLeft();
    const QFont title = appFont(26, 700);
    const QFont subtitle = appFont(13);
    // Title and subtitle are drawn on this common baseline, so their different font sizes line up
    // at the foot.
    const double baseline = 24 + QFontMetricsF(title).ascent();
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QPointF(left, baseline), u"记忆泡泡"_s);
    p.setFont(subtitle);
    p.setPen(rgba(0xFF94A3B8));
    p.drawText(QPointF(left + QFontMetricsF(title).horizontalAdvance(u"记忆泡泡"_s) + 10, baseline), u"天空视图"_s);
    p.setPen(Qt::NoPen);
    p.setBrush(rgba(0xFF3B82F6));
    p.drawRoundedRect(QRectF(left, baseline + QFontMetricsF(title).descent() + 4, 36, 3), 1.5, 1.5);

    for (int level = 0; level < 3; ++level) {
        const QRectF chip = chipRect(level);
        // Faint white, a little brighter under the pointer; blue when active.
        const double hover = m_chipHover[level]->value();
        const double active = m_chipActive[level]->value();
        // Hover changes only the resting colours: the outline's alpha goes from 30 to 54, the
        // fill's from 18 to 34. The active share then blends towards blue, and at 1 the hover no
        // longer shows.
        const QColor restLine(255, 255, 255, int(std::lround(30 + 24 * hover)));
        const QColor restFill(255, 255, 255, int(std::lround(18 + 16 * hover)));
        p.setPen(QPen(mixColour(restLine, rgba(0xFF60A5FA), active), 1));
        p.setBrush(mixColour(restFill, rgba(0x333B82F6), active));
        p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), chip.height() / 2, chip.height() / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(rgba(levelColours[level]));
        p.drawEllipse(QPointF(chip.left() + 16, chip.center().y()), 4, 4);
        p.setFont(appFont(12));
        p.setPen(rgba(0xFFE2E8F0));
        const double labelX = chip.left() + 26;
        p.drawText(QRectF(labelX, chip.top(), chip.width(), chip.height()), Qt::AlignVCenter, levelLabels[level]);
        p.setFont(appFont(12, 700));
        p.setPen(Qt::white);
        p.drawText(QRectF(labelX + QFontMetricsF(appFont(12)).horizontalAdvance(levelLabels[level]) + 6, chip.top(),
                          chip.width(), chip.height()),
                   Qt::AlignVCenter, QString::number(counts[static_cast<std::size_t>(level)]));
    }

    paintViewModeToggle(p, toggleButtonRect(false), toggleButtonRect(true), m_toggle->value());
}

void ReviewSkyView::paintPopup(QPainter& p, const BubbleSpec& spec)
{
    // Needs the given bubble to be the selected one, since popupRect() is empty without a
    // selection. paintEvent() passes what selectedSpec() returned.
    const QRectF box = *popupRect();
    p.save();
    p.translate(box.topLeft());
    p.setPen(Qt::NoPen);
    p.setBrush(rgba(0xE60B1224));
    p.drawRoundedRect(QRectF(QPointF(0, 0), box.size()), 16, 16);
    GlassBorderPainter{16, {rgba(0x2EFFFFFF), rgba(0x17FFFFFF)}, 1}.paint(p, box.size());
    const double inner = popupWidth - 2 * popupPadding;
    double y = popupPadding;
    const QFont titleFont = appFont(15, 600);
    p.setFont(titleFont);
    p.setPen(Qt::white);
    for (const QString& line :
         elidedLines(DesktopReviewPageState::plainTitle(spec.task.noteTitle), titleFont, inner, 2)) {
        p.drawText(QRectF(popupPadding, y, inner, 21), Qt::AlignVCenter | Qt::AlignLeft, line);
        y += 21;
    }
    y += 6;
    p.setFont(appFont(12));
    p.setPen(rgba(0xFF94A3B8));
    p.drawText(QRectF(popupPadding, y, inner, 18), Qt::AlignVCenter, nextReviewText(spec.task, m_now()));
    y += 18 + 12;
    const QString strength = u"记忆强度"_s;
    const double labelW = QFontMetricsF(appFont(12)).horizontalAdvance(strength);
    p.setPen(rgba(0xFFCBD5E1));
    p.drawText(QRectF(popupPadding, y, labelW + 2, 16), Qt::AlignVCenter, strength);
    const QRectF track(popupPadding + labelW + 10, y + 5, inner - labelW - 10, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawRoundedRect(track, 3, 3);
    // Clamped so that a value outside 0 to 1 cannot carry the bar past its track; at 0 the bar is
    // left out.
    const double fraction = std::clamp(spec.task.retrievability, 0.0, 1.0);
    if (fraction > 0) {
        p.setBrush(rgba(0xFF60A5FA));
        p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction, 6)), 3, 3);
    }
    y += 16;
    const bool due = spec.level == 0;
    if (!due) {
        y += 10;
        AppIcons::paint(p, AppIcon::schedule, QRectF(popupPadding, y + 1, 14, 14), rgba(0xFF94A3B8));
        p.setFont(appFont(12));
        p.setPen(rgba(0xFF94A3B8));
        p.drawText(QRectF(popupPadding + 20, y, inner - 20, 16), Qt::AlignVCenter, u"未到复习时间，建议到期后复习"_s);
        y += 16;
    }
    // The button's rectangle is in the coordinates of the view, so the shift to the popup's corner
    // must be undone before it is painted. Its face is 2 px shorter than the area that takes
    // clicks.
    p.restore();
    paintGradientButtonFace(p, popupButtonRect().adjusted(0, 0, 0, -2), due ? u"开始复习"_s : u"提前复习"_s,
                            ReviewGlyph::play, m_popupHover->value());
}

// The texts hang from a centre 40 px above the middle, while the button is placed from the middle
// itself, so moving one calls for moving the other.
void ReviewSkyView::paintEmpty(QPainter& p)
{
    const QPointF c(width() / 2.0, height() / 2.0 - 40);
    p.setPen(Qt::NoPen);
    p.setBrush(rgba(0x263B82F6));
    p.drawEllipse(c, 36, 36);
    paintReviewGlyph(p, ReviewGlyph::sun, QRectF(c.x() - 16, c.y() - 16, 32, 32), rgba(0xFF93C5FD));
    p.setFont(appFont(17, 700));
    p.setPen(Qt::white);
    p.drawText(QRectF(0, c.y() + 48, width(), 26), Qt::AlignCenter, u"近三天没有待复习的笔记"_s);
    p.setFont(appFont(13));
    p.setPen(rgba(0xFF94A3B8));
    p.drawText(QRectF(0, c.y() + 76, width(), 20), Qt::AlignCenter, u"笔记保存后会自动按 SM-19 算法安排复习计划"_s);
    const QRectF button = emptyBackButtonRect();
    const double hover = m_backHover->value();
    p.setPen(QPen(QColor(255, 255, 255, int(std::lround(40 + 24 * hover))), 1));
    p.setBrush(QColor(255, 255, 255, int(std::lround(20 + 16 * hover))));
    p.drawRoundedRect(button, 12, 12);
    AppIcons::paint(p, AppIcon::back, QRectF(button.left() + 20, button.center().y() - 8, 16, 16), Qt::white);
    p.setFont(appFont(13, 500));
    p.setPen(Qt::white);
    p.drawText(button.adjusted(30, 0, 0, 0), Qt::AlignCenter, u"返回笔记"_s);
}

// Covers title, chips and toggle over the full width. The buttons end at 152 and their frame at
// 156, so a height of 158 takes in both.
QRect ReviewSkyView::headerBounds() const
{
    return {0, 0, width(), int(std::ceil(toggleButtonRect(false).bottom())) + 6};
}

void ReviewSkyView::paintEvent(QPaintEvent* event)
{
    // A frame repaints what moved; whatever else asks for a repaint asks for
    // all of the sky that can be seen.
    const QRegion& region = event->region();
    // True if nothing visible lies outside the region, which also holds for a partly covered view
    // whose visible part is repainted entirely.
    const bool whole = (visibleRegion() - region).isEmpty();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBackdrop(p);
    const std::array<qint64, 3> counts = bandCounts();
    if (m_shown.tasks.isEmpty()) {
        if (!m_shown.loading)
            paintEmpty(p);
    } else {
        // Must precede the loop, which draws from the looks and tests their bounds; it also starts
        // the entrance of new bubbles.
        if (whole)
            takeWholeFrame();
        const ReviewPageFields& f = m_state.fields();
        for (qsizetype i = 0; i < m_specs.size(); ++i) {
            // A resting bubble is drawn again where the region touches it, because the backdrop
            // has just been painted over that part. Drawing in index order is what lets bubbleAt()
            // search from the end for the topmost one.
            if (!whole && !region.intersects(boundsOf(i, m_looks[i])))
                continue;
            const BubbleSpec& spec = m_specs[i];
            paintBubble(p, i, f.selectedTaskId && spec.task.id == f.selectedTaskId,
                        f.focusedLevel >= 0 && f.focusedLevel != spec.level);
        }
    }
    if (whole || region.intersects(headerBounds()))
        paintHeader(p, counts);
    // Drawn last, so that the popup lies above bubbles and header, as mouseReleaseEvent() assumes.
    if (const BubbleSpec* spec = selectedSpec()) {
        if (whole || region.intersects(popupRect()->toAlignedRect()))
            paintPopup(p, *spec);
    }
}

} // namespace bw

#include "app/features/review_page/presentation/review_list_view.h"

#include <cmath>
#include <utility>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/spinner.h"
#include "app/features/review_page/presentation/desktop_review_page_state.h"
#include "app/components/review_buttons.h"
#include "app/features/review/presentation/review_meta_rows.h"
#include "app/features/review/presentation/review_meta_texts.h"
#include "app/features/review_page/presentation/review_sky_view.h"
#include "platform/ui/plain_label.h"
#include "platform/ui/transition.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int headerHeight = 24 + 60 + 16;
constexpr int loadAheadPx = 300;
constexpr int cardRisePx = 4; // kept free above each card for its hover rise
constexpr int cardRiseMs = 250;
constexpr int cardPadH = 18;
constexpr int cardPadV = 12;
constexpr int moreSpinnerGap = 18;
constexpr int toggleMs = 180;

// The status pill after a task's title.
class ReviewStatusTag final : public QWidget
{
public:
    ReviewStatusTag(const ReviewStatusTagLook& look, QWidget* parent)
        : QWidget(parent)
        , m_look(look)
    {
        setObjectName(u"reviewStatusTag"_s);
        setProperty("text", look.text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetricsF fm(appFont(10.5, 600));
        return {int(fm.horizontalAdvance(m_look.text) + 14), int(fm.height() + 4)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_look.fill);
        p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
        p.setFont(appFont(10.5, 600));
        p.setPen(m_look.textColor);
        p.drawText(rect(), Qt::AlignCenter, m_look.text);
    }

private:
    ReviewStatusTagLook m_look;
};

// The faint blue disc with a calendar tick over the empty list.
class EmptyBadge final : public QWidget
{
public:
    explicit EmptyBadge(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"reviewListEmptyBadge"_s);
        setProperty("glyph", int(ReviewGlyph::calendarCheck));
        setFixedSize(72, 72);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0x263B82F6));
        p.drawEllipse(QRectF(rect()));
        paintReviewGlyph(p, ReviewGlyph::calendarCheck, QRectF(20, 20, 32, 32), QColor(0xFF93C5FD));
    }
};

class ReviewListCard final : public QWidget
{
public:
    ReviewListCard(const ReviewTaskVO& task, int level, const QDateTime& now, std::function<void()> onReview,
                   std::function<void(QPoint)> onSecondaryTapUp, QWidget* parent)
        : QWidget(parent)
        , m_onReview(std::move(onReview))
        , m_onMenu(std::move(onSecondaryTapUp))
        , m_rise(new platform::Transition(cardRiseMs, this, QEasingCurve::InOutCubic))
    {
        setObjectName(u"reviewListCard"_s);
        setProperty("taskId", task.id.value_or(QString()));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        m_row = row;
        row->setSpacing(14);
        placeContent();
        m_rise->onStep([this](double) { placeContent(); });
        auto* icon = new QWidget(this);
        icon->setFixedSize(34, 34);
        icon->setObjectName(u"cardIcon"_s);
        icon->setAttribute(Qt::WA_StyledBackground);
        icon->setStyleSheet(u"#cardIcon { background: rgba(59,130,246,0.16); border-radius: 9px; }"_s);
        auto* iconRow = new QHBoxLayout(icon);
        iconRow->setContentsMargins(0, 0, 0, 0);
        auto* glyph = new QWidget(icon);
        glyph->setFixedSize(18, 18);
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        iconRow->addWidget(glyph, 0, Qt::AlignCenter);
        m_glyph = glyph;
        row->addWidget(icon, 0, Qt::AlignTop);

        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto* title = new platform::PlainLabel(DesktopReviewPageState::plainTitle(task.noteTitle), this);
        title->setObjectName(u"cardTitle"_s);
        title->setFont(appFont(15, 500));
        title->setStyleSheet(u"color: white;"_s);
        title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        titleRow->addWidget(title);
        titleRow->addWidget(new ReviewStatusTag(reviewStatusTag(task, level, now), this));
        titleRow->addStretch(1);
        column->addLayout(titleRow);
        column->addSpacing(6);
        column->addWidget(new ReviewMetaSchedule(reviewPlanLabel(task.algorithmType, task.planName), task.algorithmType,
                                                 task.nextReviewTime, this));
        column->addSpacing(8);
        column->addWidget(new ReviewMetricsRow(reviewMetricsOf(task), this));
        row->addLayout(column, 1);
        row->addSpacing(2);
        if (level == 0) {
            row->addWidget(new GradientButton(u"复习"_s, m_onReview, ReviewGlyph::play, false, this), 0,
                           Qt::AlignVCenter);
        } else {
            auto* later = new platform::PlainLabel(u"未到期"_s, this);
            later->setObjectName(u"notDueBox"_s);
            later->setFont(appFont(12));
            later->setStyleSheet(
                u"color: #94A3B8; background: rgba(255,255,255,0.06); border-radius: 8px; padding: 6px 12px;"_s);
            row->addWidget(later, 0, Qt::AlignVCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (underMouse() || m_rise->value() > 0) {
            paintFace(p, underMouse());
            return;
        }
        // At rest the face depends on the size and the glyph's place only, alike
        // for most cards; scrolling redraws it often.
        const QPoint glyph = m_glyph->mapTo(this, QPoint(0, 0));
        drawSharedPicture(p, u"reviewCard|%1,%2"_s.arg(glyph.x()).arg(glyph.y()), *this,
                          [this](QPainter& face) { paintFace(face, false); });
    }
    void paintFace(QPainter& p, bool hovered) const
    {
        p.setRenderHint(QPainter::Antialiasing);
        const double rise = m_rise->value() * cardRisePx;
        const QRectF box = QRectF(rect()).adjusted(0.5, cardRisePx - rise + 0.5, -0.5, -rise - 0.5);
        // The deep blue shadow grows in the room the rise leaves below.
        for (int i = 1; i <= cardRisePx && rise > 0; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(30, 58, 138, int(std::lround(m_rise->value() * (70 - 14 * i)))));
            p.drawRoundedRect(box.adjusted(2, i, -2, i), 12, 12);
        }
        if (hovered) {
            p.setPen(QPen(QColor::fromRgba(0x8060A5FA), 1));
            p.setBrush(QColor(255, 255, 255, 15));
        } else {
            QLinearGradient wash(box.topLeft(), box.bottomRight());
            wash.setColorAt(0, QColor(255, 255, 255, 15));
            wash.setColorAt(1, QColor(255, 255, 255, 5));
            p.setPen(Qt::NoPen);
            p.setBrush(wash);
        }
        p.drawRoundedRect(box, 12, 12);
        AppIcons::paint(p, AppIcon::document, QRectF(m_glyph->mapTo(this, QPoint(0, 0)), QSizeF(18, 18)),
                        QColor(0xFF93C5FD));
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) {
            animateRise(e->type() == QEvent::HoverEnter);
            update();
        }
        return QWidget::event(e);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onReview();
        else if (event->button() == Qt::RightButton && m_onMenu)
            m_onMenu(mapTo(window(), event->position().toPoint()));
    }

private:
    // The frame and its contents ride up together inside the reserved band.
    void placeContent()
    {
        const double rise = m_rise->value() * cardRisePx;
        m_row->setContentsMargins(cardPadH, cardPadV + cardRisePx - qRound(rise), cardPadH, cardPadV + qRound(rise));
        setProperty("rise", rise);
    }
    void animateRise(bool up) { m_rise->setTarget(up ? 1 : 0); }

    std::function<void()> m_onReview;
    std::function<void(QPoint)> m_onMenu;
    QHBoxLayout* m_row = nullptr;
    QWidget* m_glyph = nullptr;
    platform::Transition* m_rise; // 0 at rest, 1 risen
};

} // namespace

ReviewListView::ReviewListView(DesktopReviewPageState& state, std::function<ReviewListInput()> input,
                               std::function<QDateTime()> now, std::function<void()> loadMore, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_input(std::move(input))
    , m_now(std::move(now))
    , m_loadMore(std::move(loadMore))
    , m_scroll(new QScrollArea(this))
{
    setObjectName(u"reviewList"_s);
    m_scroll->setObjectName(u"reviewListScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus); // Space and the digits belong to the page
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        u" QScrollBar:vertical { background: transparent; width: 8px; }"
        u" QScrollBar::handle:vertical { background: rgba(255,255,255,0.18); border-radius: 4px; min-height: 40px; }"
        u" QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onReviewListScroll(); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { onReviewListScroll(); });
    m_toggle = new platform::Transition(toggleMs, this);
    m_toggle->jumpTo(1); // shown, the list is the one chosen
    m_listMode = m_state.fields().listMode;
    connect(&m_state, &DesktopReviewPageState::changed, this, [this] {
        const bool listMode = m_state.fields().listMode;
        // Switched here from the sky: the toggle slides over to the list.
        if (listMode && !std::exchange(m_listMode, listMode)) {
            m_toggle->jumpTo(0);
            m_toggle->setTarget(1);
        }
        m_listMode = listMode;
    });
    refresh();
}

void ReviewListView::refresh()
{
    const ReviewListInput input = m_input();
    if (m_built && input.tasks == m_shown.tasks && input.loading == m_shown.loading && input.hasMore == m_shown.hasMore)
        return;
    m_built = true;
    m_shown = input;
    const QDateTime now = m_now();
    int counts[3] = {0, 0, 0};
    for (const ReviewTaskVO& task : input.tasks) {
        const int level = DesktopReviewPageState::levelOf(task, now);
        if (level >= 0 && level < 3)
            ++counts[level];
    }
    m_counts = u"共 %1 项 · 马上复习 %2 · 今天 %3 · 三天内 %4"_s.arg(input.tasks.size())
                   .arg(counts[0])
                   .arg(counts[1])
                   .arg(counts[2]);

    const int scrollValue = m_scroll->verticalScrollBar()->value();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(40, 20 - cardRisePx, 40, 40);
    column->setSpacing(10 - cardRisePx);
    if (input.tasks.isEmpty()) {
        if (input.loading) {
            auto* spinner = new Spinner(32, QColor(0xFF93C5FD), content);
            spinner->setObjectName(u"reviewListLoading"_s);
            spinner->setSpinning(true);
            column->addWidget(spinner, 0, Qt::AlignCenter);
        } else {
            auto* empty = new QWidget(content);
            empty->setObjectName(u"reviewListEmpty"_s);
            auto* lines = new QVBoxLayout(empty);
            lines->setSpacing(8);
            lines->addWidget(new EmptyBadge(empty), 0, Qt::AlignHCenter);
            lines->addSpacing(8);
            auto* title = new platform::PlainLabel(u"暂无待复习的笔记"_s, empty);
            title->setFont(appFont(16, 700));
            title->setStyleSheet(u"color: white;"_s);
            lines->addWidget(title, 0, Qt::AlignHCenter);
            auto* hint = new platform::PlainLabel(u"笔记保存后会自动安排复习计划，到期后出现在这里"_s, empty);
            hint->setFont(appFont(13));
            hint->setStyleSheet(u"color: #94A3B8;"_s);
            lines->addWidget(hint, 0, Qt::AlignHCenter);
            column->addStretch(1);
            column->addWidget(empty, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
    } else {
        for (const ReviewTaskVO& task : input.tasks) {
            column->addWidget(new ReviewListCard(
                task, DesktopReviewPageState::levelOf(task, now), now, [this, task] { m_state.startReview(task); },
                [this, task](QPoint at) { m_state.showTaskMenu(task, at); }, content));
        }
        if (input.hasMore) {
            // The column's spacing already stands between the last card and the spacer.
            column->addSpacing(moreSpinnerGap - column->spacing());
            auto* more = new Spinner(20, QColor(0xFF93C5FD), content);
            more->setObjectName(u"reviewListMore"_s);
            more->setSpinning(true); // a spinner starts hidden
            column->addWidget(more, 0, Qt::AlignHCenter);
            column->addSpacing(moreSpinnerGap);
        }
        column->addStretch(1);
    }
    delete m_scroll->takeWidget();
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrollValue);
    update();
}

void ReviewListView::onReviewListScroll()
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    if (bar->maximum() - bar->value() >= loadAheadPx)
        return;
    const ReviewListInput input = m_input();
    if (input.hasMore && !input.loading && m_loadMore)
        m_loadMore();
}

QRectF ReviewListView::toggleButtonRect(bool list) const
{
    const double w = 76;
    const double boxW = 2 * w + 8;
    const double left = width() - 40 - boxW + 4;
    return {left + (list ? w : 0), 24 + 60 - 38 + 4, w, 30};
}

void ReviewListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(0, headerHeight, width(), std::max(0, height() - headerHeight));
}

void ReviewListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && toggleButtonRect(false).contains(event->position()))
        m_state.setListMode(false);
}

void ReviewListView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The backdrop depends on the size only; scrolling redraws it under the cards.
    drawCachedPicture(
        p, m_backdrop, *this, [this](QPainter& b) { paintSkyBackdrop(b, QSizeF(size()), false); }, true);
    const QFont title = appFont(26, 700);
    const double baseline = 24 + QFontMetricsF(title).ascent();
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QPointF(40, baseline), u"复习"_s);
    p.setFont(appFont(13));
    p.setPen(QColor(0xFF94A3B8));
    p.drawText(QPointF(40 + QFontMetricsF(title).horizontalAdvance(u"复习"_s) + 10, baseline), u"列表视图"_s);
    p.drawText(QPointF(40, baseline + 28), m_counts);

    paintViewModeToggle(p, toggleButtonRect(false), toggleButtonRect(true), m_toggle->value());
}

} // namespace bw

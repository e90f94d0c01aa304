#include "app/features/review_page/presentation/review_list_view.h"

#include <cmath>
#include <utility>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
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
#include "platform/ui/retire_widget.h"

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

// A card's layout, which its measures follow: the icon box, the
// column of title row, schedule and metrics, then the button or the box.
constexpr int iconBox = 34;
constexpr int rowSpacing = 14;
constexpr int buttonGap = 2;
constexpr int titleGap = 8;
constexpr int scheduleGap = 6;
constexpr int metricsGap = 8;
// The row's width besides the column and what stands at its right.
constexpr int rowFixedWidth = 2 * cardPadH + iconBox + rowSpacing + buttonGap + rowSpacing;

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
    [[nodiscard]] QSize sizeHint() const override { return sizeFor(m_look.text); }
    [[nodiscard]] static QSize sizeFor(const QString& text)
    {
        const QFontMetricsF fm(appFont(10.5, 600));
        return {int(fm.horizontalAdvance(text) + 14), int(fm.height() + 4)};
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

QWidget* newCardTitle(const QString& text, QWidget* parent)
{
    auto* title = new platform::PlainLabel(text, parent);
    title->setObjectName(u"cardTitle"_s);
    title->setFont(appFont(15, 500));
    title->setStyleSheet(u"color: white;"_s);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return title;
}

QWidget* newNotDueBox(QWidget* parent)
{
    auto* later = new platform::PlainLabel(u"未到期"_s, parent);
    later->setObjectName(u"notDueBox"_s);
    later->setFont(appFont(12));
    later->setStyleSheet(
        u"color: #94A3B8; background: rgba(255,255,255,0.06); border-radius: 8px; padding: 6px 12px;"_s);
    return later;
}

// The sizes a card's layout is made of that are alike for every card.
struct CardParts
{
    int titleHeight;
    QSize reviewButton;
    QSize notDueBox;
    int scheduleHeight;
};

const CardParts& cardParts()
{
    static const CardParts parts = [] {
        const std::unique_ptr<QWidget> title(newCardTitle(u"x"_s, nullptr));
        const std::unique_ptr<QWidget> later(newNotDueBox(nullptr));
        return CardParts{title->sizeHint().height(), GradientButton(u"复习"_s, {}, ReviewGlyph::play).sizeHint(),
                         later->sizeHint(), ReviewMetaSchedule(QString(), 0, std::nullopt).sizeHint().height()};
    }();
    return parts;
}

} // namespace

// A card stands for every loaded task, but only the cards in or near view
// hold their contents (labels, chips, button): a list of hundreds keeps a
// dozen of them. A card without its contents takes the room they would
// take, measured from its texts as its layout measures them.
class ReviewListCard final : public QWidget
{
public:
    ReviewListCard(const ReviewTaskVO& task, int level, const QDateTime& now, std::function<void()> onReview,
                   std::function<void(QPoint)> onSecondaryTapUp, QWidget* parent)
        : QWidget(parent)
        , m_task(task)
        , m_level(level)
        , m_tag(reviewStatusTag(task, level, now))
        , m_title(DesktopReviewPageState::plainTitle(task.noteTitle))
        , m_onReview(std::move(onReview))
        , m_onMenu(std::move(onSecondaryTapUp))
    {
        setObjectName(u"reviewListCard"_s);
        setProperty("taskId", task.id.value_or(QString()));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        measure();
    }

    void build();
    void release();

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (underMouse() || rise() > 0) {
            paintFace(p, underMouse());
            return;
        }
        // At rest the face depends on the size and the glyph's place only, alike
        // for most cards; scrolling redraws it often.
        const QPoint glyph = glyphAt();
        drawSharedPicture(p, u"reviewCard|%1,%2"_s.arg(glyph.x()).arg(glyph.y()), *this,
                          [this](QPainter& face) { paintFace(face, false); });
    }
    void paintFace(QPainter& p, bool hovered) const
    {
        p.setRenderHint(QPainter::Antialiasing);
        const double rise = this->rise() * cardRisePx;
        const QRectF box = QRectF(rect()).adjusted(0.5, cardRisePx - rise + 0.5, -0.5, -rise - 0.5);
        // The deep blue shadow grows in the room the rise leaves below.
        for (int i = 1; i <= cardRisePx && rise > 0; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(30, 58, 138, int(std::lround(this->rise() * (70 - 14 * i)))));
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
        const QPointF glyph = glyphAt();
        AppIcons::paint(p, AppIcon::document, QRectF(glyph, QSizeF(18, 18)), QColor(0xFF93C5FD));
        // The icon box's tint over the glyph, as a style sheet would draw
        // it; kept in the face, which a scroll step copies, rather than filled
        // on every step.
        const QRectF icon(glyph - QPointF(8, 8), QSizeF(iconBox, iconBox));
        QPainterPath tint;
        tint.addRoundedRect(icon, 9, 9);
        p.fillPath(tint, QColor(59, 130, 246, 40));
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
    void measure();
    [[nodiscard]] int columnWidth(int width) const;
    [[nodiscard]] int heightWithMetrics(int metricsHeight) const;
    [[nodiscard]] double rise() const { return m_rise ? m_rise->value() : 0; }
    // Where the document glyph sits: centred in the icon box at the row's top.
    [[nodiscard]] QPoint glyphAt() const
    {
        if (m_glyph)
            return m_glyph->mapTo(this, QPoint(0, 0));
        return {cardPadH + 8, cardPadV + cardRisePx - int(std::lround(rise() * cardRisePx)) + 8};
    }
    // The frame and its contents ride up together inside the reserved band.
    void placeContent()
    {
        const double rise = this->rise() * cardRisePx;
        if (m_row)
            m_row->setContentsMargins(cardPadH, cardPadV + cardRisePx - qRound(rise), cardPadH,
                                      cardPadV + qRound(rise));
        setProperty("rise", rise);
    }
    void animateRise(bool up)
    {
        if (!m_rise) {
            m_rise = new platform::Transition(cardRiseMs, this, QEasingCurve::InOutCubic);
            m_rise->onStep([this](double) { placeContent(); });
        }
        m_rise->setTarget(up ? 1 : 0);
    }

    ReviewTaskVO m_task;
    int m_level;
    ReviewStatusTagLook m_tag;
    QString m_title;
    std::function<void()> m_onReview;
    std::function<void(QPoint)> m_onMenu;
    QHBoxLayout* m_row = nullptr; // holds the contents while they are built
    QWidget* m_glyph = nullptr;
    platform::Transition* m_rise = nullptr; // 0 at rest, 1 risen; made at the first hover
    // What the layout of the contents would take, without them.
    int m_rightWidth = 0;
    int m_rightHeight = 0;
    int m_titleRowWidth = 0;
    int m_titleRowHeight = 0;
    int m_scheduleMinWidth = 0;
    int m_scheduleWidth = 0;
    QList<QSizeF> m_chips;
};

namespace {

// The column of cards: it tells when it has placed them, so that the
// cards coming into view get their contents before they are painted.
class ReviewListContent final : public QWidget
{
public:
    explicit ReviewListContent(std::function<void()> placed)
        : m_placed(std::move(placed))
    {
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_placed();
    }
    bool event(QEvent* event) override
    {
        const bool done = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest)
            m_placed(); // the layout has just placed the cards
        return done;
    }

private:
    std::function<void()> m_placed;
};

} // namespace

void ReviewListCard::build()
{
    if (m_row)
        return;
    // The contents are made in a hidden box that is shown once, with the
    // card not laid out yet: each widget shown on its own would lay out
    // every layout above it (the list's hundreds of cards among them) and
    // ask the window system where the pointer is.
    auto* contents = new QWidget(this);
    contents->hide();
    auto* icon = new QWidget(contents);
    icon->setFixedSize(iconBox, iconBox);
    icon->setObjectName(u"cardIcon"_s); // tinted by the card's face
    auto* iconRow = new QHBoxLayout(icon);
    iconRow->setContentsMargins(0, 0, 0, 0);
    auto* glyph = new QWidget(icon);
    glyph->setFixedSize(18, 18);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconRow->addWidget(glyph, 0, Qt::AlignCenter);
    m_glyph = glyph;
    auto* row = new QHBoxLayout(contents);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rowSpacing);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(titleGap);
    titleRow->addWidget(newCardTitle(m_title, contents));
    titleRow->addWidget(new ReviewStatusTag(m_tag, contents));
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    column->addSpacing(scheduleGap);
    column->addWidget(new ReviewMetaSchedule(reviewPlanLabel(m_task.algorithmType, m_task.planName),
                                             m_task.algorithmType, m_task.nextReviewTime, contents));
    column->addSpacing(metricsGap);
    column->addWidget(new ReviewMetricsRow(reviewMetricsOf(m_task), contents));
    row->addLayout(column, 1);
    row->addSpacing(buttonGap);
    row->addWidget(m_level == 0 ? new GradientButton(u"复习"_s, m_onReview, ReviewGlyph::play, false, contents)
                                : newNotDueBox(contents),
                   0, Qt::AlignVCenter);
    contents->show();

    // The card's own layout holds the box inside the band its rise moves in.
    m_row = new QHBoxLayout(this);
    placeContent();
    m_row->addWidget(contents);
    m_row->activate(); // placed before the card is next painted
}

void ReviewListCard::release()
{
    if (!m_row)
        return;
    delete m_row;
    m_row = nullptr;
    m_glyph = nullptr;
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    updateGeometry(); // the list's layout keeps the sizes the card's own layout gave
}

void ReviewListCard::measure()
{
    const CardParts& parts = cardParts();
    const QSize right = m_level == 0 ? parts.reviewButton : parts.notDueBox;
    m_rightWidth = right.width();
    m_rightHeight = right.height();
    // A title label is as wide as its text; it never wraps.
    const QSize title = QFontMetrics(appFont(15, 500))
                            .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, m_title)
                            .size();
    const QSize tag = ReviewStatusTag::sizeFor(m_tag.text);
    m_titleRowWidth = title.width() + titleGap + tag.width();
    m_titleRowHeight = std::max(parts.titleHeight, tag.height());
    const ReviewMetaSchedule schedule(reviewPlanLabel(m_task.algorithmType, m_task.planName), m_task.algorithmType,
                                      m_task.nextReviewTime);
    m_scheduleMinWidth = schedule.minimumSizeHint().width();
    m_scheduleWidth = schedule.sizeHint().width();
    m_chips = ReviewMetricsRow::chipSizes(reviewMetricChips(reviewMetricsOf(m_task)));
}

int ReviewListCard::columnWidth(int width) const
{
    double widest = 0;
    for (const QSizeF& chip : m_chips)
        widest = std::max(widest, chip.width());
    const int least = std::max({m_titleRowWidth, m_scheduleMinWidth, int(std::ceil(widest))});
    return std::max(least, width - rowFixedWidth - m_rightWidth);
}

int ReviewListCard::heightWithMetrics(int metricsHeight) const
{
    const int column = m_titleRowHeight + scheduleGap + cardParts().scheduleHeight + metricsGap + metricsHeight;
    return 2 * cardPadV + cardRisePx + std::max({iconBox, column, m_rightHeight});
}

int ReviewListCard::heightForWidth(int width) const
{
    if (m_row)
        return m_row->totalHeightForWidth(width);
    const QList<QRectF> chips = ReviewMetricsRow::chipRects(m_chips, columnWidth(width));
    return heightWithMetrics(chips.isEmpty() ? 0 : int(std::ceil(chips.back().bottom())));
}

QSize ReviewListCard::sizeHint() const
{
    if (m_row)
        return m_row->totalSizeHint();
    const QList<QRectF> line = ReviewMetricsRow::chipRects(m_chips, 1e9);
    const int metrics = line.isEmpty() ? 0 : int(std::ceil(line.back().right()));
    const int width = rowFixedWidth + m_rightWidth + std::max({m_titleRowWidth, m_scheduleWidth, metrics});
    return {width, heightForWidth(width)};
}

QSize ReviewListCard::minimumSizeHint() const
{
    if (m_row)
        return m_row->totalMinimumSize();
    // The chips on one line at least.
    const int metrics = m_chips.isEmpty() ? 0 : int(std::ceil(m_chips.front().height()));
    return {rowFixedWidth + m_rightWidth + columnWidth(0), heightWithMetrics(metrics)};
}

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
    // The backdrop covers the whole list: nothing beneath need be painted.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_scroll->setObjectName(u"reviewListScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus); // Space and the digits belong to the page
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Styled on the bar alone: a sheet on the area would style every card's
    // every label, which costs each of them memory and every paint time.
    m_scroll->verticalScrollBar()->setStyleSheet(
        u"QScrollBar:vertical { background: transparent; width: 8px; }"
        u" QScrollBar::handle:vertical { background: rgba(255,255,255,0.18); border-radius: 4px; min-height: 40px; }"
        u" QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        placeContents();
        onReviewListScroll();
    });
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
    const QDateTime now = m_now();
    ReviewListInput::Counts counts{.total = input.tasks.size()};
    if (input.counts) {
        counts = *input.counts;
    } else {
        for (const ReviewTaskVO& task : input.tasks) {
            const int level = DesktopReviewPageState::levelOf(task, now);
            counts.due += level == 0 ? 1 : 0;
            counts.today += level == 1 ? 1 : 0;
            counts.soon += level == 2 ? 1 : 0;
        }
    }
    m_counts = u"共 %1 项 · 马上复习 %2 · 今天 %3 · 三天内 %4"_s.arg(counts.total)
                   .arg(counts.due)
                   .arg(counts.today)
                   .arg(counts.soon);
    if (m_built && input.tasks == m_shown.tasks && input.loading == m_shown.loading
        && input.hasMore == m_shown.hasMore) {
        update(); // the counts may have changed alone
        return;
    }
    m_built = true;
    m_shown = input;

    const int scrollValue = m_scroll->verticalScrollBar()->value();
    m_cards.clear(); // they go with the content they are in
    auto* content = new ReviewListContent([this] { placeContents(); });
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
        m_cards.reserve(input.tasks.size());
        for (const ReviewTaskVO& task : input.tasks) {
            m_cards.append(new ReviewListCard(
                task, DesktopReviewPageState::levelOf(task, now), now, [this, task] { m_state.startReview(task); },
                [this, task](QPoint at) { m_state.showTaskMenu(task, at); }, content));
            column->addWidget(m_cards.back());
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
    // Let go later: a refresh can run inside the old content's own events.
    platform::retireWidget(m_scroll->takeWidget());
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // set by the area; the backdrop shows through
    m_scroll->verticalScrollBar()->setValue(scrollValue);
    placeContents();
    update();
}

void ReviewListView::placeContents()
{
    const QWidget* content = m_scroll->widget();
    // Hidden, the cards are not placed yet: all would seem in view.
    if (m_cards.isEmpty() || !content || !isVisible())
        return;
    // Cards within half a view of it are built; those past a view and a half
    // give their contents back, so scrolling to and fro rebuilds none.
    const int top = -content->y();
    const int bottom = top + m_scroll->viewport()->height();
    const int buildMargin = m_scroll->viewport()->height() / 2;
    const int keepMargin = m_scroll->viewport()->height() * 3 / 2;
    for (ReviewListCard* card : std::as_const(m_cards)) {
        const QRect at = card->geometry();
        if (at.bottom() >= top - buildMargin && at.top() <= bottom + buildMargin)
            card->build();
        else if (at.bottom() < top - keepMargin || at.top() > bottom + keepMargin)
            card->release();
    }
}

void ReviewListView::onReviewListScroll()
{
    // Asked from inside the scroll area's own resize and range updates: the
    // load refreshes the list, which replaces the content, so it runs after.
    if (m_loadMoreQueued || !nearTheEnd())
        return;
    m_loadMoreQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_loadMoreQueued = false;
            if (!nearTheEnd())
                return;
            const ReviewListInput input = m_input();
            if (input.hasMore && !input.loading && m_loadMore)
                m_loadMore();
        },
        Qt::QueuedConnection);
}

bool ReviewListView::nearTheEnd() const
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    return bar->maximum() - bar->value() < loadAheadPx;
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

void ReviewListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeContents(); // the content has just been shown and laid out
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
    if (m_toggle->isRunning()) {
        paintHeader(p);
        return;
    }
    // So does the header over it, which changes with the counts alone.
    const QSize band = QSize(width(), std::min(height(), headerHeight)) * devicePixelRatioF();
    if (m_header.size() != band || m_headerCounts != m_counts || m_headerToggle != m_toggle->value()) {
        m_header = m_backdrop.copy(QRect(QPoint(0, 0), band));
        QPainter header(&m_header);
        paintHeader(header);
        m_headerCounts = m_counts;
        m_headerToggle = m_toggle->value();
    }
    p.drawImage(0, 0, m_header);
}

void ReviewListView::paintHeader(QPainter& p) const
{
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

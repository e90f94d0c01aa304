/*
 * Builds the desktop page that lists review plans and lets the user pick the default one. The page
 * is filled once from a provider scope, then watches the plan list and the FSRS-7 optimiser and
 * remakes its cards whenever either reports a change. A click on a card's button goes to the plan
 * notifier, and the outcome comes back through callbacks as a toast. Cards hold no live link to a
 * plan: they show the values they were built with until the next rebuild. Building has to come
 * before anything that reads the scope, since the scope pointer is set there.
 */
#include "app/features/review/presentation/desktop_plan_list_page.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/colour_mix.h"
#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/components/review_buttons.h"
#include "app/components/review_glyphs.h"
#include "app/features/review/presentation/review_meta_texts.h"
#include "app/utils/logging/app_logger.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/core/app_exception.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/transition.h"
#include "platform/ui/retire_widget.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

const QString sm19Type = u"sm19"_s;
const QString fsrs7Type = u"fsrs7"_s;
constexpr int cardHoverMs = 250;
constexpr int setDefaultHoverMs = 180;

QLabel* textLabel(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // plan names are the user's text
    label->setText(text);
    label->setStyleSheet(u"background: transparent; "_s + style);
    return label;
}

// The pixmap is rendered for the parent's device pixel ratio at this moment, so parent must not be
// null, and the label keeps that rendering for its lifetime.
QLabel* glyph(AppIcon icon, int size, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(AppIcons::pixmap(icon, size, colour, parent->devicePixelRatioF()));
    label->setStyleSheet(u"background: transparent;"_s);
    label->setFixedSize(size, size);
    return label;
}

// The one colour argument fills both %1 places, so text and border match.
QLabel* badge(const QString& text, const QString& colour, QWidget* parent)
{
    QLabel* label = textLabel(
        text, u"color: %1; border: 1px solid %1; border-radius: 6px; padding: 1px 6px; font-size: 11px;"_s.arg(colour),
        parent);
    label->setObjectName(u"planBadge"_s);
    return label;
}

// The one-line name that gives way first when the row is narrow.
class ElidedName final : public QLabel
{
public:
    ElidedName(const QString& text, QWidget* parent)
        : QLabel(parent)
        , m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setStyleSheet(u"background: transparent; color: white; font-size: 16px; font-weight: 600;"_s);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setText(text);
        setToolTip(text);
    }
    // Measured from the full name, not from the text on show. After a resize the label may hold an
    // elided text, and a hint taken from that would keep the name short even when the row grows
    // again.
    [[nodiscard]] QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()};
    }
    // The small minimum width is what allows the layout to squeeze the name down to 24 pixels
    // before the badges beside it lose their room.
    [[nodiscard]] QSize minimumSizeHint() const override { return {24, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        // Elides from m_full each time, so widening restores the letters cut earlier. Changing the
        // text here does not alter the preferred width, which depends on m_full, so the resize
        // does not ask for a different width in turn.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
        QLabel::resizeEvent(e);
    }

private:
    QString m_full;
};

// Outlined in blue at rest; filled with the blue gradient, text and glyph
// white, under the pointer.
class SetDefaultButton final : public QPushButton
{
public:
    SetDefaultButton(std::function<void()> onTap, QWidget* parent)
        : QPushButton(u"设为默认"_s, parent)
        , m_hover(new platform::Transition(setDefaultHoverMs, this))
    {
        setObjectName(u"setDefaultButton"_s);
        setProperty("glyph", int(ReviewGlyph::checkCircle));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // The callback is moved into the connection, which lives as long as the button. It is
        // called without a test, so onTap must not be empty.
        connect(this, &QPushButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // Glyph 16, gap 6 and 28 of side padding: a text 52 wide gives a button 102 wide. The font
        // has to be the one paintEvent draws with, or the text would no longer fit the measured
        // width.
        const QFontMetrics fm(appFont(13, 500));
        return {fm.horizontalAdvance(text()) + 16 + 6 + 28, 34};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* e) override
    {
        // Hover events arrive because of WA_Hover set in the constructor. The event still goes on
        // to the base class, which handles clicks and focus.
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            m_hover->setTarget(e->type() == QEvent::HoverEnter ? 1 : 0);
        return QPushButton::event(e);
    }
    // Paints the whole button without calling the base class, so no native button face shows
    // through. Each colour is a blend driven by h, 0 at rest and 1 under the pointer, and a
    // half-finished fade is drawn by the same code.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double h = m_hover->value();
        // The half-pixel inset centres the 1-pixel outline on whole pixels; on the bare rectangle
        // half of it would fall outside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor from(0xFF3B82F6);
        QColor to(0xFF2563EB);
        // Using h as the alpha makes the gradient fully transparent at rest, leaving just the
        // outline.
        from.setAlphaF(float(h));
        to.setAlphaF(float(h));
        QLinearGradient fill(box.topLeft(), box.topRight());
        fill.setColorAt(0, from);
        fill.setColorAt(1, to);
        p.setPen(QPen(mixColour(QColor(0xFF60A5FA), QColor(0xFF3B82F6), h), 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, 10, 10);
        const QFont font = appFont(13, 500);
        const double textW = QFontMetricsF(font).horizontalAdvance(text());
        // Centres glyph, gap and text as one group. In a button 102 wide with a text of 52, the
        // centre is 51 and the group 74, so the glyph starts at 14 and the text, 22 further on, at
        // 36.
        const double x = box.center().x() - (16 + 6 + textW) / 2;
        paintReviewGlyph(p, ReviewGlyph::checkCircle, QRectF(x, box.center().y() - 8, 16, 16),
                         mixColour(QColor(0xFF60A5FA), Qt::white, h));
        p.setFont(font);
        p.setPen(mixColour(QColor(0xFF93C5FD), Qt::white, h));
        p.drawText(QRectF(x + 22, box.top(), textW + 2, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    platform::Transition* m_hover;
};

class DefaultIndicator final : public QWidget
{
public:
    explicit DefaultIndicator(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"defaultIndicator"_s);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(6);
        row->addWidget(glyph(AppIcon::check, 16, QColor(0xFF4ADE80), this));
        row->addWidget(textLabel(u"默认计划"_s, u"color: #4ADE80; font-size: 13px; font-weight: 600;"_s, this));
        // A plain QWidget subclass does not paint a style sheet background without this attribute.
        // The selector by object name keeps the border off the two child labels.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(
            u"#defaultIndicator { background: rgba(74,222,128,0.12); border: 1px solid rgba(74,222,128,0.45); border-radius: 10px; }"_s);
    }
};

// Any type other than the two named algorithms gets the schedule icon, so custom plans need no
// entry here.
AppIcon planGlyph(const QString& type)
{
    if (type == fsrs7Type)
        return AppIcon::brain;
    if (type == sm19Type)
        return AppIcon::sparkle;
    return AppIcon::schedule;
}

// One plan as a card: icon tile, name with badges, description, stage chips for a custom plan, and
// on the right either the default marker or the button. The plan is read during construction and
// not stored, so a changed plan needs a new card.
class DesktopPlanCard final : public QFrame
{
public:
    DesktopPlanCard(const ReviewPlan& plan, const QString& fsrs7Status, std::function<void()> onSetDefault,
                    QWidget* parent)
        : QFrame(parent)
        , m_hover(new platform::Transition(cardHoverMs, this))
    {
        setObjectName(u"planCard"_s);
        setProperty("planId", plan.id.value_or(QString()));
        setAttribute(Qt::WA_Hover);
        // The shadow is an effect on the widget and not part of paintEvent, so it has to be driven
        // by the transition's steps.
        m_hover->onStep([this](double v) { followHover(v); });
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(18, 16, 18, 16);
        row->setSpacing(16);

        auto* tile = new QWidget(this);
        tile->setObjectName(u"planTile"_s);
        tile->setFixedSize(52, 52);
        tile->setAttribute(Qt::WA_StyledBackground);
        tile->setStyleSheet(u"#planTile { background: rgba(59,130,246,0.18); border-radius: 14px; }"_s);
        auto* tileLayout = new QHBoxLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        tileLayout->addWidget(glyph(planGlyph(plan.planType), 26, QColor(0xFF93C5FD), tile), 0, Qt::AlignCenter);
        row->addWidget(tile, 0, Qt::AlignTop);

        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(8);
        nameRow->addWidget(new ElidedName(plan.planName, this));
        if (plan.isSystemPlan())
            nameRow->addWidget(badge(u"系统算法"_s, u"#93C5FD"_s, this));
        if (plan.isSelectedDefault)
            nameRow->addWidget(badge(u"默认"_s, u"#4ADE80"_s, this));
        // Takes the spare width, so the badges stay next to the name and are not spread across the
        // row.
        nameRow->addStretch(1);
        column->addLayout(nameRow);
        QLabel* description = textLabel(planDescription(plan, fsrs7Status), u"color: #94A3B8; font-size: 13px;"_s,
                                        this);
        description->setObjectName(u"planDescription"_s);
        column->addWidget(description);

        // A system plan shows no chips even if it carries stages. A custom plan without stages
        // skips the strip too, which would otherwise leave an empty band.
        if (!plan.isSystemPlan() && !plan.stages.isEmpty()) {
            auto* strip = new QScrollArea(this);
            strip->setFrameShape(QFrame::NoFrame);
            strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            strip->setWidgetResizable(true);
            strip->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
            // Made without a parent because setWidget below hands it to the scroll area, which
            // then owns it.
            auto* chips = new QWidget;
            auto* chipRow = new QHBoxLayout(chips);
            chipRow->setContentsMargins(0, 0, 0, 0);
            chipRow->setSpacing(6);
            for (const PlanStages& stage : plan.stages) {
                QLabel* chip = textLabel(
                    planStageText(stage),
                    u"color: #CBD5E1; background: rgba(255,255,255,0.07); border: 1px solid rgba(255,255,255,0.12); border-radius: 8px; padding: 2px 8px; font-size: 12px;"_s,
                    chips);
                chip->setObjectName(u"stageChip"_s);
                chipRow->addWidget(chip);
            }
            chipRow->addStretch(1);
            strip->setWidget(chips);
            // Measured after the last chip is in, since the hint depends on them. Without a fixed
            // height the scroll area would claim its own default height in the card; a hint of 24
            // gives a strip of 28.
            strip->setFixedHeight(chips->sizeHint().height() + 4);
            column->addWidget(strip);
        }
        row->addLayout(column, 1);

        // The default plan's card has no button, so its onSetDefault is dropped unused.
        if (plan.isSelectedDefault)
            row->addWidget(new DefaultIndicator(this), 0, Qt::AlignVCenter);
        else
            row->addWidget(new SetDefaultButton(std::move(onSetDefault), this), 0, Qt::AlignVCenter);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            m_hover->setTarget(e->type() == QEvent::HoverEnter ? 1 : 0);
        return QFrame::event(e);
    }
    // Draws a translucent panel whose fill and outline turn from white to blue with the hover
    // value. The base class is not called, so the frame has no other border.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double h = m_hover->value();
        p.setPen(QPen(mixColour(QColor(255, 255, 255, 26), QColor(96, 165, 250, 191), h), 1));
        p.setBrush(mixColour(QColor(255, 255, 255, 13), QColor(59, 130, 246, 20), h));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    // The blue shadow exists only while it shows: an effect draws the card
    // off-screen, which the resting list need not pay for.
    void followHover(double v) { setFadingBlueShadow(*this, v, 30, 8, 150); }

    platform::Transition* m_hover;
};

} // namespace

// Holds the way back left by a picker that opened this page. The back button and hideEvent both
// take from it.
const platform::Provider<PlanListReturn> planListReturnProvider(
    [](platform::Ref&) { return std::make_shared<PlanListReturn>(); }, u"planListReturnProvider"_s);

// Joins number and unit: 2 with "day" gives 2天. A unit missing from the table is shown as stored,
// so 2 with "year" gives 2year.
QString planStageText(const PlanStages& stage)
{
    static const QList<std::pair<QString, QString>> units = {{u"minute"_s, u"分钟"_s},
                                                             {u"hour"_s, u"小时"_s},
                                                             {u"day"_s, u"天"_s},
                                                             {u"week"_s, u"周"_s},
                                                             {u"month"_s, u"月"_s}};
    QString unit = stage.unit;
    for (const auto& [name, text] : units) {
        if (name == stage.unit)
            unit = text;
    }
    return QString::number(stage.value) + unit;
}

QList<ReviewPlan> systemPlansInOrder(const QList<ReviewPlan>& plans)
{
    QList<ReviewPlan> system;
    for (const ReviewPlan& plan : plans) {
        if (plan.isSystemPlan())
            system.append(plan);
    }
    // The comparison puts SM-19 plans ahead of the rest and treats all other pairs as equal. The
    // stable sort then keeps those in their incoming order: FSRS-7, SM-19, other becomes SM-19,
    // FSRS-7, other.
    std::stable_sort(system.begin(), system.end(), [](const ReviewPlan& a, const ReviewPlan& b) {
        return a.planType == sm19Type && b.planType != sm19Type;
    });
    return system;
}

// The last line serves every type but the two named ones and counts the stages, so a plan with 4
// of them reads 自定义阶段 · 4 次复习周期.
QString planDescription(const ReviewPlan& plan, const QString& fsrs7Status)
{
    if (plan.planType == sm19Type)
        return u"SM-19 智能间隔重复算法，自动计算复习时间"_s;
    if (plan.planType == fsrs7Type)
        return u"FSRS-7 智能间隔重复算法 · "_s + fsrs7Status;
    return u"自定义阶段 · "_s + QString::number(plan.stages.size()) + u" 次复习周期"_s;
}

DesktopPlanListPage::DesktopPlanListPage(platform::ProviderScope& scope, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent)
    , m_onBack(std::move(onBack))
{
    build(scope);
}

// Finds the scope through the widget itself. Without a parent there is no tree to search yet, so
// building waits for the event loop, by when the page must have been placed under a scope. Until
// then m_scope is null and the page is empty.
DesktopPlanListPage::DesktopPlanListPage(std::function<void()> onBack, QWidget* parent)
    : QWidget(parent)
    , m_onBack(std::move(onBack))
{
    if (parent) {
        build(platform::ProviderScope::of(this));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { build(platform::ProviderScope::of(this)); }, Qt::QueuedConnection);
}

void DesktopPlanListPage::build(platform::ProviderScope& scope)
{
    // Building twice would register the watchers a second time and try to add another layout to
    // the page.
    if (m_scope)
        return;
    // Kept as a pointer for later clicks and rebuilds, so the scope must outlive the page. It is
    // set first because the rebuildList call below reads through it.
    m_scope = &scope;
    setObjectName(u"desktopPlanListPage"_s);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 24, 40, 0);
    outer->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* back = new QPushButton(this);
    back->setObjectName(u"planListBack"_s);
    back->setFixedSize(36, 36);
    back->setCursor(Qt::PointingHandCursor);
    back->setIcon(AppIcons::icon(AppIcon::back, Qt::white));
    back->setStyleSheet(u"QPushButton { background: rgba(255,255,255,0.08); border: 1px solid rgba(255,255,255,0.12); "
                        u"border-radius: 10px; }"
                        u" QPushButton:hover { background: rgba(255,255,255,0.14); }"_s);
    connect(back, &QPushButton::clicked, this, [this] {
        // Looked up at the click and not at build time, so a way back set later still counts. It
        // takes precedence over m_onBack, and the local variable keeps the function alive while it
        // runs.
        if (const std::function<void()> toPicker = m_scope->read(planListReturnProvider).take()) {
            toPicker();
            return;
        }
        if (m_onBack)
            m_onBack();
    });
    header->addWidget(back);
    header->addWidget(textLabel(u"复习计划管理"_s, u"color: white; font-size: 24px; font-weight: bold;"_s, this));
    // Starts empty; rebuildList writes the count on every pass.
    m_count = textLabel(
        QString(),
        u"color: #94A3B8; background: rgba(255,255,255,0.07); border-radius: 8px; padding: 2px 8px; font-size: 12px;"_s,
        this);
    m_count->setObjectName(u"planCountChip"_s);
    header->addWidget(m_count);
    header->addStretch(1);
    outer->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"planListScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        u"QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    auto* content = new QWidget;
    // Installed on the content widget before setWidget, as QScrollArea needs in order to size it.
    // rebuildList later finds that widget again as the layout's parent.
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 24);
    m_list->setSpacing(14);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Both watches rebuild the whole list, the second because an FSRS-7 card's description
    // contains the optimiser's status. They come after m_count and m_list are made, since
    // rebuildList uses both without a test.
    scope.watch(planProvider, this, [this] { rebuildList(); });
    scope.watch(fsrs7OptimizerProvider, this, [this] { rebuildList(); });
    rebuildList();
    // Queued after creation and not awaited: the list shows what is held meanwhile.
    QTimer::singleShot(0, this, [this] { m_scope->read(planProvider).loadPlans(); });
}

// Replaces everything below the header with fresh widgets made from the current provider state. No
// card is updated in place, so hover fades and the scroll position of a stage strip start anew.
void DesktopPlanListPage::rebuildList()
{
    // Clears the cards, headings and closing stretch of the previous pass; otherwise each rebuild
    // would append a second list below the first.
    platform::retireLayoutContents(m_list);
    QWidget* content = m_list->parentWidget();
    const QList<ReviewPlan>& plans = m_scope->read(planProvider).state();
    // Written before the empty case returns, so the chip also shows 0.
    m_count->setText(u"只读 "_s + QString::number(plans.size()) + u" 个计划"_s);

    // The stretch factor of 1 gives the notice the full height, and its inner stretches centre it
    // vertically. The early return keeps the section code and its closing stretch from taking part
    // of that space.
    if (plans.isEmpty()) {
        auto* empty = new QWidget(content);
        empty->setObjectName(u"planListEmpty"_s);
        auto* column = new QVBoxLayout(empty);
        column->setSpacing(10);
        column->addStretch(1);
        column->addWidget(glyph(AppIcon::document, 64, QColor(0xFF475569), empty), 0, Qt::AlignHCenter);
        column->addWidget(textLabel(u"暂无复习计划"_s, u"color: #CBD5E1; font-size: 16px; font-weight: 600;"_s, empty),
                          0, Qt::AlignHCenter);
        column->addWidget(textLabel(u"系统将自动创建默认复习计划"_s, u"color: #64748B; font-size: 13px;"_s, empty), 0,
                          Qt::AlignHCenter);
        column->addStretch(1);
        m_list->addWidget(empty, 1);
        return;
    }

    const QString status = fsrs7StatusText(m_scope->read(fsrs7OptimizerProvider).state());
    // Uses the opposite of the test in systemPlansInOrder, so each plan lands in exactly one
    // section.
    QList<ReviewPlan> custom;
    for (const ReviewPlan& plan : plans) {
        if (!plan.isSystemPlan())
            custom.append(plan);
    }
    // Captures by reference, which holds because it is called just below, within this function. An
    // empty section adds neither heading nor caption.
    const auto addSection = [&](const QString& title, const QString& caption, const QList<ReviewPlan>& section) {
        if (section.isEmpty())
            return;
        auto* head = new QHBoxLayout;
        head->setSpacing(10);
        QLabel* titleLabel = textLabel(title, u"color: white; font-size: 16px; font-weight: bold;"_s, content);
        titleLabel->setObjectName(u"planSectionTitle"_s);
        head->addWidget(titleLabel);
        head->addWidget(textLabel(caption, u"color: #64748B; font-size: 12px;"_s, content));
        head->addStretch(1);
        m_list->addLayout(head);
        // The tap handler copies the plan, since it runs long after the loop variable and the
        // section list are gone.
        for (const ReviewPlan& plan : section)
            m_list->addWidget(new DesktopPlanCard(
                plan, status, [this, plan] { handleSetDefault(plan); }, content));
    };
    addSection(u"智能算法"_s, u"系统内置，自动计算复习时间"_s, systemPlansInOrder(plans));
    addSection(u"自定义阶段"_s, u"按阶段周期安排复习"_s, custom);
    // Absorbs spare height, so a few cards stay at the top at their natural size.
    m_list->addStretch(1);
}

void DesktopPlanListPage::hideEvent(QHideEvent* event)
{
    // Left for another page: a picker's way back no longer applies. A
    // minimised window hides it too, and comes back to it.
    if (m_scope && !event->spontaneous())
        (void)m_scope->read(planListReturnProvider).take();
    QWidget::hideEvent(event);
}

// Asks the notifier to make the plan the default and leaves the page as it is; the cards change
// when the plan provider reports a new state. The test uses the plan as it was when the card was
// made.
void DesktopPlanListPage::handleSetDefault(const ReviewPlan& plan)
{
    if (plan.isSelectedDefault)
        return;
    // The callbacks may run after the page is destroyed. The QPointer then reads as null, where a
    // captured this would dangle.
    QPointer<DesktopPlanListPage> self(this);
    m_scope->read(planProvider)
        .setDefaultPlan(
            plan.id.value_or(QString()),
            [self] {
                // A success is announced only while the page is on show, so leaving it before the
                // answer suppresses the toast.
                if (self && self->isVisible())
                    ToastUtils::showSuccess(self, u"已设为默认计划"_s);
            },
            [self](const AppException& e) {
                // Logged before the page is tested, so a failure leaves a trace even when the page
                // is gone. Unlike the success, its toast does not depend on the page being
                // visible.
                AppLogger::e(u"设置默认计划失败"_s, e.message());
                if (self)
                    ToastUtils::showError(self, u"设置默认计划失败："_s + e.message());
            });
}

} // namespace bw

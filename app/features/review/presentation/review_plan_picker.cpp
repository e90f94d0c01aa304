/*
 * Shows the review plans as selectable cards in a dark dialog or a light bottom sheet, and hands
 * the confirmed plan to a callback. The cards are built from planProvider, and a change there or
 * in the FSRS-7 training state rebuilds them. A click on a card only records its id and restyles
 * the cards; the caller hears of the choice when the confirm button is pressed. currentChoice is
 * the one source for which card is marked and which plan is confirmed. The manage action leaves a
 * return step behind, so that coming back from the plan list opens a new picker for the same
 * choice.
 */
#include "app/features/review/presentation/review_plan_picker.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/components/colour_mix.h"
#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/presentation/desktop_plan_list_page.h"
#include "app/components/review_buttons.h"
#include "app/features/review/presentation/review_meta_texts.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"
#include "platform/ui/transition.h"
#include "platform/ui/retire_widget.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

// How long the confirm button keeps its success text before it returns to normal.
constexpr int resetMs = 2000;
// Shared by cards and confirm button, so that both ease at the same pace after a click.
constexpr int changeMs = 200;

platform::PlainLabel* plain(const QString& text, double size, int weight, const QString& colour, QWidget* parent)
{
    auto* label = new platform::PlainLabel(text, parent);
    label->setFont(appFont(size, weight));
    label->setStyleSheet(u"color: %1; background: transparent;"_s.arg(colour));
    return label;
}

// The stage tags of a plan, wrapping onto further rows 8 px apart.
class StageTags final : public QWidget
{
public:
    // The texts are fixed here; only the selected state can change later. Height depends on width
    // because the tags wrap, hence the height-for-width policy.
    StageTags(const QList<PlanStages>& stages, bool dark, bool selected, QWidget* parent)
        : QWidget(parent)
        , m_dark(dark)
        , m_selected(selected)
    {
        setObjectName(u"stageTags"_s);
        for (const PlanStages& stage : stages)
            m_texts << planStageText(stage);
        setProperty("tags", m_texts);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override
    {
        const QList<QRectF> tags = place(width);
        return tags.isEmpty() ? 0 : int(std::ceil(tags.back().bottom()));
    }
    // Assumes a width of 200 for the hint; the real height comes from heightForWidth once the
    // layout knows the width.
    [[nodiscard]] QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    // Lets the card become as narrow as its column, with the tags wrapping instead of holding it
    // open.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 0}; }
    // Selection changes colours only, so a repaint is enough and no layout is needed.
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Light tags of a card not chosen step back.
        if (!m_dark && !m_selected)
            p.setOpacity(0.6);
        const QList<QRectF> tags = place(width());
        p.setFont(font());
        for (qsizetype i = 0; i < tags.size(); ++i) {
            QColor fill;
            QColor text;
            if (m_dark) {
                fill = QColor(255, 255, 255, m_selected ? 0x1F : 0x12);
                text = QColor(m_selected ? 0xFFBFDBFE : 0xFFCBD5E1);
            } else {
                fill = QColor(m_selected ? 0xFFDBEAFE : 0xFFF1F5F9);
                text = QColor(m_selected ? 0xFF1D4ED8 : 0xFF475569);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(tags[i], 8, 8);
            p.setPen(text);
            p.drawText(tags[i], Qt::AlignCenter, m_texts[i]);
        }
    }

private:
    // Places the tags from left to right and wraps before one that would cross the width. With 200
    // px and tags of 90, 90 and 60, the second ends at 188 and the third would start at 196, so it
    // opens a new row at h + 8. A tag wider than the row still gets placed, alone. Used for both
    // height and painting, so the two agree on the rows.
    [[nodiscard]] QList<QRectF> place(int width) const
    {
        const QFont f = appFont(12, 500);
        const QFontMetricsF fm(f);
        const double h = fm.height() + 8;
        QList<QRectF> out;
        double x = 0;
        double y = 0;
        for (const QString& t : m_texts) {
            const double w = fm.horizontalAdvance(t) + 20;
            if (x > 0 && x + w > width) {
                x = 0;
                y += h + 8;
            }
            out.append(QRectF(x, y, w, h));
            x += w + 8;
        }
        return out;
    }

    QStringList m_texts;
    bool m_dark;
    bool m_selected;
};

// One plan of the picker; a click chooses it.
class PlanCard final : public QWidget
{
public:
    // Subtitle and tags are created only when there is something to show, so m_subtitle and m_tags
    // may stay null and later code has to test them.
    PlanCard(const ReviewPlan& plan, const QString& subtitle, bool selected, bool dark, std::function<void()> onTap,
             QWidget* parent)
        : QWidget(parent)
        , m_selected(selected)
        , m_dark(dark)
        , m_onTap(std::move(onTap))
        , m_look(new platform::Transition(changeMs, this))
    {
        setObjectName(u"pickerPlanCard"_s);
        // A plan without an id is known by the empty string, here as in currentChoice.
        setProperty("planId", plan.id.value_or(QString()));
        setProperty("selected", selected);
        setCursor(Qt::PointingHandCursor);
        m_look->onStep([this](double v) { followLook(v); });
        auto* column = new QVBoxLayout(this);
        // The right margin keeps text off the selection ring. The ring's centre lies 26 px from
        // the edge and it reaches 10 px further with its outline, to 36, which leaves 8 px free.
        column->setContentsMargins(dark ? 16 : 20, dark ? 14 : 16, 44, dark ? 14 : 16);
        column->setSpacing(dark ? 6 : 8);
        const QString nameColour = dark ? u"white"_s : selected ? u"#0F172A"_s : u"#334155"_s;
        m_name = plain(plan.planName, 15, 600, nameColour, this);
        column->addWidget(m_name);
        if (!subtitle.isEmpty()) {
            m_subtitle = plain(subtitle, 12, 400, u"#94A3B8"_s, this);
            column->addWidget(m_subtitle);
        }
        if (!plan.stages.isEmpty()) {
            m_tags = new StageTags(plan.stages, dark, selected, this);
            column->addWidget(m_tags);
        }
        // Enters the current state without easing, so a freshly built list does not animate. This
        // comes after the labels are made because followLook styles the subtitle.
        m_look->jumpTo(selected ? 1 : 0);
    }
    [[nodiscard]] QString planId() const { return property("planId").toString(); }
    // Outline, fill, shadow and subtitle ease over to the new look.
    void setSelected(bool selected)
    {
        // Selecting runs over all the cards, and those whose state stays the same stop here.
        if (selected == m_selected)
            return;
        m_selected = selected;
        setProperty("selected", selected);
        if (m_tags)
            m_tags->setSelected(selected);
        // The dark name is white in both states, so only the light one needs restyling.
        if (!m_dark)
            m_name->setStyleSheet(u"color: %1; background: transparent;"_s.arg(selected ? u"#0F172A"_s : u"#334155"_s));
        m_look->setTarget(selected ? 1 : 0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The outline is at most 1.5 px wide and so reaches 0.75 px past the box; the 1 px inset
        // keeps it inside the widget.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const QPointF mark(width() - 26, m_dark ? 24 : 27);
        // Runs from 0, not chosen, to 1, chosen, and blends outline and fill; halfway the outline
        // is 1.25 px wide.
        const double v = m_look->value();
        if (m_dark) {
            p.setPen(QPen(mixColour(QColor(255, 255, 255, 26), QColor::fromRgba(0x8060A5FA), v), 1 + 0.5 * v));
            p.setBrush(mixColour(QColor(255, 255, 255, 10), QColor::fromRgba(0x263B82F6), v));
            p.drawRoundedRect(box, 14, 14);
        } else {
            p.setPen(QPen(mixColour(QColor(0xFFE2E8F0), QColor(0xFF3B82F6), v), 1 + 0.5 * v));
            p.setBrush(mixColour(QColor(0xFFF8FAFC), QColor(0xFFEFF6FF), v));
            p.drawRoundedRect(box, 24, 24);
        }
        const QColor on = m_dark ? QColor(0xFF60A5FA) : QColor(0xFF2563EB);
        const QColor off = m_dark ? QColor(255, 255, 255, 90) : QColor(0xFFCBD5E1);
        // Ring and dot follow m_selected directly and switch at once, while the rest of the card
        // eases.
        p.setPen(QPen(m_selected ? on : off, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark, 9, 9);
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(on);
            p.drawEllipse(mark, 5, 5);
        }
    }
    // Only a left-button release inside the card counts, so dragging off the card before letting
    // go chooses nothing. The callback leads to selectPlan, which keeps the cards, so this one
    // still exists when it returns.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    // Runs on the steps of the transition. A style sheet sets the subtitle colour, so each step
    // has to write a new one with the blended colour.
    void followLook(double v)
    {
        if (m_subtitle) {
            const QColor colour = m_dark ? mixColour(QColor(0xFF94A3B8), QColor(0xFF93C5FD), v)
                                         : mixColour(QColor(0xFF64748B), QColor(0xFF2563EB), v);
            m_subtitle->setStyleSheet(u"color: %1; background: transparent;"_s.arg(colour.name()));
        }
        // The soft blue shadow of the chosen card; no effect at rest.
        setFadingBlueShadow(*this, v, 22, 4, m_dark ? 90 : 60);
    }

    bool m_selected;
    bool m_dark;
    std::function<void()> m_onTap;
    platform::Transition* m_look;
    QLabel* m_name = nullptr;
    // Null for a plan without subtitle.
    QLabel* m_subtitle = nullptr;
    // Null for a plan without stages.
    StageTags* m_tags = nullptr;
};

// The confirm button; its fill and text colours ease between states.
class ConfirmButton final : public QPushButton
{
public:
    explicit ConfirmButton(QWidget* parent)
        : QPushButton(parent)
        , m_change(new platform::Transition(changeMs, this))
    {
    }
    // Eases from whatever is visible now to the new colours. The first call has nothing to ease
    // from and uses the new colours as both ends, so the button appears in its final look.
    // Repeating the current target returns early and leaves a running change undisturbed.
    void setColours(const QColor& fill, const QColor& text)
    {
        if (m_hasColours && fill == m_toFill && text == m_toText)
            return;
        if (!m_hasColours) {
            m_fromFill = fill;
            m_fromText = text;
        } else {
            // Must be read before the targets are overwritten and the transition is reset, as
            // shownFill and shownText mix from both. Halfway through a change, the next one thus
            // starts at the half-mixed colour and does not jump.
            m_fromFill = shownFill();
            m_fromText = shownText();
        }
        m_hasColours = true;
        m_toFill = fill;
        m_toText = text;
        // Back to 0 first, or a finished transition would already be at 1 and have nothing to run.
        m_change->jumpTo(0);
        m_change->setTarget(1);
    }
    [[nodiscard]] QColor shownFill() const { return mixColour(m_fromFill, m_toFill, m_change->value()); }
    [[nodiscard]] QColor shownText() const { return mixColour(m_fromText, m_toText, m_change->value()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(shownFill());
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        p.setFont(appFont(15, 600));
        p.setPen(shownText());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    platform::Transition* m_change;
    bool m_hasColours = false;
    QColor m_fromFill;
    QColor m_toFill;
    QColor m_fromText;
    QColor m_toText;
};

// Only the two algorithm plan types have a subtitle. Others get an empty string, for which
// PlanCard creates no label.
QString subtitleOf(const ReviewPlan& plan, const QString& fsrs7Status)
{
    if (plan.planType == u"fsrs7"_s)
        return u"FSRS-7 · "_s + fsrs7Status;
    if (plan.planType == u"sm19"_s)
        return u"SM-19 · 自动计算复习时间"_s;
    return {};
}

} // namespace

// Width steps for the dark dialog: a window of 1200 gives 560, one of 700 gives 480, and one of
// 500 gives 0.9 * 500 = 450.
int ReviewPlanPickerPopup::dialogWidth(int windowWidth)
{
    if (windowWidth >= 900)
        return 560;
    if (windowWidth >= 640)
        return 480;
    return int(std::lround(0.9 * windowWidth));
}

// Builds the fixed frame of header, scrolling list and confirm button; the list stays empty until
// rebuild fills it. Either callback may be empty and is tested before each call.
ReviewPlanPickerPopup::ReviewPlanPickerPopup(platform::ProviderScope& scope,
                                             std::function<void(const ReviewPlan&)> onSelected,
                                             std::function<void()> onManage, QWidget* parent, bool dark)
    : QWidget(parent)
    , m_scope(scope)
    , m_onSelected(std::move(onSelected))
    , m_onManage(std::move(onManage))
    , m_dark(dark)
{
    setObjectName(u"reviewPlanPicker"_s);
    auto* outer = new QVBoxLayout(this);
    // The light sheet keeps room above its header for the drag handle.
    outer->setContentsMargins(dark ? 22 : 24, dark ? 20 : 34, dark ? 22 : 24, 20);
    outer->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    if (dark) {
        auto* clock = new QWidget(this); // room for the clock glyph painted by the dialog
        clock->setFixedSize(20, 20);
        clock->setAttribute(Qt::WA_TransparentForMouseEvents);
        header->addWidget(clock);
    }
    header->addWidget(plain(u"设置复习计划"_s, 18, 700, dark ? u"white"_s : u"#0F172A"_s, this));
    header->addStretch(1);
    auto* manage = new QPushButton(u"管理计划"_s, this);
    manage->setObjectName(u"pickerManage"_s);
    manage->setCursor(Qt::PointingHandCursor);
    if (dark) {
        // Reversing the direction puts the chevron after the text.
        manage->setLayoutDirection(Qt::RightToLeft);
        manage->setIcon(AppIcons::icon(AppIcon::chevronRight, QColor(0xFF93C5FD)));
        manage->setStyleSheet(u"QPushButton { color: #93C5FD; background: rgba(59,130,246,0.14); border: 1px solid "
                              u"rgba(96,165,250,0.35); border-radius: 10px; padding: 4px 10px; font-size: 12px; }"
                              u" QPushButton:hover { background: rgba(59,130,246,0.24); }"_s);
    } else {
        manage->setIcon(AppIcons::icon(AppIcon::settings, QColor(0xFF2563EB)));
        manage->setStyleSheet(u"QPushButton { color: #2563EB; background: #EFF6FF; border: 1px solid #BFDBFE;"
                              u" border-radius: 10px; padding: 4px 10px; font-size: 12px; }"
                              u" QPushButton:hover { background: #DBEAFE; }"_s);
    }
    connect(manage, &QPushButton::clicked, this, [this] {
        if (m_onManage)
            m_onManage();
    });
    header->addWidget(manage);
    outer->addLayout(header);

    auto* scroll = new QScrollArea(this);
    // The content takes the width of the viewport, which is what makes the stage tags wrap.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                          u" QScrollBar:vertical { background: transparent; width: 6px; }"
                          u" QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 30px; }"
                          u" QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s.arg(
                              dark ? u"rgba(255,255,255,0.18)"_s : u"rgba(15,23,42,0.18)"_s));
    // Created without a parent, as setWidget below takes ownership. Other methods reach this
    // widget through m_list->parentWidget().
    auto* content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(12);
    scroll->setWidget(content);
    // The list takes the spare height and scrolls, so header and confirm button stay in view when
    // there are many plans.
    outer->addWidget(scroll, 1);

    m_confirm = new ConfirmButton(this);
    m_confirm->setObjectName(u"pickerConfirm"_s);
    m_confirm->setMinimumHeight(44);
    m_confirm->setCursor(Qt::PointingHandCursor);
    connect(m_confirm, &QPushButton::clicked, this, [this] { onConfirmTap(); });
    outer->addWidget(m_confirm);

    scope.watch(planProvider, this, [this] { rebuild(); });
    // A training that ends while the picker is open changes the subtitle.
    scope.watch(fsrs7OptimizerProvider, this, [this] { rebuild(); });
    // The first fill comes last, because rebuild needs m_list and, through updateConfirm, also
    // m_confirm.
    rebuild();
}

// Opens the picker over the anchor's window and returns it, so that the caller can close it. The
// manage callback is wrapped to store the way back before the caller's own callback runs.
ReviewPlanPickerPopup* ReviewPlanPickerPopup::open(QWidget* anchor, std::function<void(const ReviewPlan&)> onSelected,
                                                   std::function<void()> onManage, bool dark)
{
    platform::ProviderScope& scope = platform::ProviderScope::of(anchor);
    // The plan list the manage action leads to comes back to this page and
    // to a picker for the same choice.
    auto manage = [scope = &scope, anchor = QPointer<QWidget>(anchor), onSelected, onManage, dark] {
        // Read when manage is pressed, not when the picker opens, so the return goes to the page
        // shown at that moment.
        const int from = scope->read(desktopNavIndexProvider).state();
        // The callbacks are held by copy, since this step runs after the picker may be gone. The
        // anchor is a QPointer for the same reason: if it was destroyed or is hidden by then, the
        // page is restored but no picker opens.
        scope->read(planListReturnProvider).set([scope, anchor, onSelected, onManage, dark, from] {
            scope->read(desktopNavIndexProvider).setState(from);
            if (anchor && anchor->isVisible())
                reopen(anchor, onSelected, onManage, dark);
        });
        if (onManage)
            onManage();
    };
    // onSelected can be moved here because the manage lambda above already holds its own copy.
    auto* picker = new ReviewPlanPickerPopup(scope, std::move(onSelected), std::move(manage), nullptr, dark);
    // Sets the size limits before the overlay shows the dialog.
    picker->followWindow(anchor->window());
    // The dialog's own result is ignored; a choice travels through onSelected only.
    platform::OverlayHost::of(anchor).showDialog(picker, [](std::optional<bool>) {},
                                                 {.dismissOnEscape = true,
                                                  .dismissOnOutsideClick = true,
                                                  .scrim = dark ? QColor(0, 0, 0, 140) : QColor::fromRgba(0x661E293B),
                                                  .bottomSheet = !dark});
    return picker;
}

void ReviewPlanPickerPopup::reopen(QWidget* anchor, const std::function<void(const ReviewPlan&)>& onSelected,
                                   const std::function<void()>& onManage, bool dark)
{
    // The caller's own close reaches only the picker it opened: this one
    // closes itself once it has handed on a choice or the manage action.
    auto self = std::make_shared<QPointer<ReviewPlanPickerPopup>>();
    // The callbacks are needed before the picker exists, so they share a pointer that is filled
    // once open returns. Being a QPointer, it turns null when the picker is destroyed. Managing
    // again from a reopened picker wraps these callbacks once more, and the older closeSelf then
    // finds null and does nothing.
    const auto closeSelf = [self] {
        if (*self)
            platform::OverlayHost::closeLayerOf(*self);
    };
    *self = open(
        anchor,
        [onSelected, closeSelf](const ReviewPlan& plan) {
            if (onSelected)
                onSelected(plan);
            // Closing comes after the hand-over, so the caller's callback still runs with the
            // picker in place.
            closeSelf();
        },
        [onManage, closeSelf] {
            if (onManage)
                onManage();
            closeSelf();
        },
        dark);
}

// The user's click comes first, then the plan flagged as default, then the first plan in the
// provider's order. No value means there is nothing to choose, while an empty string is a valid
// answer that stands for a plan without an id.
std::optional<QString> ReviewPlanPickerPopup::currentChoice() const
{
    if (m_selectedPlanId)
        return m_selectedPlanId;
    const QList<ReviewPlan>& plans = m_scope.read(planProvider).state();
    for (const ReviewPlan& plan : plans) {
        if (plan.isSelectedDefault)
            return plan.id.value_or(QString());
    }
    if (plans.isEmpty())
        return std::nullopt;
    return plans.front().id.value_or(QString());
}

// Watches one window at a time: the filter is taken off the previous window before the new one is
// set, and null just stops the watching.
void ReviewPlanPickerPopup::followWindow(QWidget* window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    // A resize event arrives only with the next change, so the present size is applied right away.
    fitWindow();
}

// For a window of 1000 x 800 the dark dialog becomes 560 wide and at most 600 high. The light
// sheet is limited to 680 in height, and its width is not set here.
void ReviewPlanPickerPopup::fitWindow()
{
    if (!m_window)
        return;
    if (m_dark) {
        setFixedWidth(dialogWidth(m_window->width()));
        setMaximumHeight(int(0.75 * m_window->height()));
    } else {
        setMaximumHeight(int(0.85 * m_window->height()));
    }
}

bool ReviewPlanPickerPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        fitWindow();
        // The overlay may have placed the dialog before its new size was set.
        platform::OverlayHost::relayout(this);
    }
    // The event is passed on to the base class, not swallowed, so the window still handles its own
    // resize.
    return QWidget::eventFilter(watched, event);
}

// Records the click without telling the caller; the choice leaves the picker in onConfirmTap.
// Stored apart from the cards, it survives a rebuild.
void ReviewPlanPickerPopup::selectPlan(const QString& planId)
{
    m_selectedPlanId = planId;
    // The cards stay, so their look can ease over to the new choice.
    const std::optional<QString> choice = currentChoice();
    // Cards are found by object name and cast without a check, so no widget other than a PlanCard
    // may carry this name inside the list.
    for (QWidget* card : m_list->parentWidget()->findChildren<QWidget*>(u"pickerPlanCard"_s))
        static_cast<PlanCard*>(card)->setSelected(choice == card->property("planId").toString());
    updateConfirm();
}

// Looks the chosen id up in the current plans, shows success and then reports the plan. If no plan
// matches, nothing is shown or reported.
void ReviewPlanPickerPopup::onConfirmTap()
{
    const std::optional<QString> choice = currentChoice();
    if (!choice)
        return;
    for (const ReviewPlan& plan : m_scope.read(planProvider).state()) {
        if (plan.id.value_or(QString()) != *choice)
            continue;
        // The success look is set before the callback runs, as the picker may not outlive it.
        m_succeeded = true;
        updateConfirm();
        // The reset is tied to this picker and brings back the normal text and colour after two
        // seconds.
        m_scope.read(platform::deviceClockProvider).after(this, resetMs, [this] {
            m_succeeded = false;
            updateConfirm();
        });
        const ReviewPlan chosen = plan; // onSelected may close the picker
        if (m_onSelected)
            m_onSelected(chosen);
        // Leaves at once: after the callback neither the members nor the plan list being looped
        // over can be relied on.
        return;
    }
}

// Replaces the whole list with the current provider state. The choice is worked out afresh by
// currentChoice, so a plan clicked earlier stays marked on its new card.
void ReviewPlanPickerPopup::rebuild()
{
    platform::retireLayoutContents(m_list);
    QWidget* content = m_list->parentWidget();
    const QList<ReviewPlan>& plans = m_scope.read(planProvider).state();
    if (plans.isEmpty()) {
        auto* empty = new QWidget(content);
        empty->setObjectName(u"pickerEmpty"_s);
        auto* lines = new QVBoxLayout(empty);
        lines->setContentsMargins(0, 24, 0, 24);
        lines->setSpacing(8);
        auto* glyph = new QLabel(empty);
        glyph->setObjectName(u"pickerEmptyGlyph"_s);
        glyph->setProperty("icon", int(AppIcon::document));
        // Rendered for the screen's pixel ratio, so the glyph stays sharp on scaled displays.
        glyph->setPixmap(AppIcons::pixmap(AppIcon::document, 44, m_dark ? QColor(0xFF475569) : QColor(0xFF94A3B8),
                                          devicePixelRatioF()));
        glyph->setStyleSheet(u"background: transparent;"_s);
        lines->addWidget(glyph, 0, Qt::AlignHCenter);
        lines->addWidget(plain(u"暂无复习计划"_s, 15, 600, m_dark ? u"#CBD5E1"_s : u"#334155"_s, empty), 0,
                         Qt::AlignHCenter);
        lines->addWidget(plain(u"点击右上角\"管理计划\"添加"_s, 12, 400, u"#64748B"_s, empty), 0, Qt::AlignHCenter);
        m_list->addWidget(empty);
    } else {
        // Read once for all cards; a change in the training state triggers another rebuild.
        const QString status = fsrs7StatusText(m_scope.read(fsrs7OptimizerProvider).state());
        const std::optional<QString> choice = currentChoice();
        // Two passes put system plans above custom ones and keep the provider's order within each
        // group. A list of custom, system, custom is shown as the system plan followed by both
        // custom ones. A group without plans gets no heading.
        for (const bool system : {true, false}) {
            QList<ReviewPlan> group;
            for (const ReviewPlan& plan : plans) {
                if (plan.isSystemPlan() == system)
                    group.append(plan);
            }
            if (group.isEmpty())
                continue;
            m_list->addWidget(plain(system ? u"智能算法"_s : u"自定义阶段"_s, 13, 600,
                                    m_dark ? u"#94A3B8"_s : u"#64748B"_s, content));
            for (const ReviewPlan& plan : group) {
                const QString id = plan.id.value_or(QString());
                // The click handler keeps its own copy of the id, because the group list is gone
                // once this loop ends.
                m_list->addWidget(new PlanCard(
                    plan, subtitleOf(plan, status), choice == id, m_dark, [this, id] { selectPlan(id); }, content));
            }
        }
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    m_list->addStretch(1);
    updateConfirm();
}

// Derives the button's state from the plans, the choice and m_succeeded, so it must run after a
// change to any of them.
void ReviewPlanPickerPopup::updateConfirm()
{
    // The plans are tested separately because an earlier click leaves a choice behind even when
    // the list has since become empty.
    const bool enabled = !m_scope.read(planProvider).state().isEmpty() && currentChoice().has_value();
    m_confirm->setEnabled(enabled);
    m_confirm->setText(m_succeeded ? u"设置成功 ✓"_s : u"确定使用此计划"_s);
    const QColor disabled = m_dark ? QColor(255, 255, 255, 0x1A) : QColor(0xFFE2E8F0);
    // Success outranks the enabled colour, and that outranks the disabled one.
    const QColor fill = m_succeeded ? QColor(0xFF10B981) : enabled ? QColor(0xFF2F71F0) : disabled;
    const QColor text = enabled ? QColor(Qt::white) : m_dark ? QColor(0xFF64748B) : QColor(0xFF94A3B8);
    // The cast relies on the constructor having created m_confirm as a ConfirmButton.
    static_cast<ConfirmButton*>(m_confirm)->setColours(fill, text);
    // Holds the target colour, not the blended one on screen during a change.
    m_confirm->setProperty("fill", fill);
}

void ReviewPlanPickerPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (m_dark) {
        p.setBrush(QColor(0xFF141D33));
        p.drawRoundedRect(rect(), 20, 20);
        // The x of 22 equals the dark left margin set in the constructor, so the glyph lands on
        // the empty 20 px widget in the header; the two have to move together.
        AppIcons::paint(p, AppIcon::schedule, QRectF(22, 24, 20, 20), QColor(0xFF93C5FD));
        return;
    }
    // The light sheet: rounded on top only, then its drag handle.
    QPainterPath sheet;
    const QRectF r(rect());
    // The lower corners lie 1 px below the widget, so the fill covers the bottom edge fully,
    // without a soft antialiased line.
    sheet.moveTo(r.left(), r.bottom() + 1);
    sheet.lineTo(r.left(), r.top() + 32);
    // A 64 px square gives a corner radius of 32. The arc starts at the left, 180 degrees, and a
    // sweep of -90 runs clockwise to the top, where the next line continues; the right corner goes
    // on from 90 degrees in the same way.
    sheet.arcTo(QRectF(r.left(), r.top(), 64, 64), 180, -90);
    sheet.lineTo(r.right() - 32, r.top());
    sheet.arcTo(QRectF(r.right() - 64, r.top(), 64, 64), 90, -90);
    sheet.lineTo(r.right() + 1, r.bottom() + 1);
    sheet.closeSubpath();
    p.fillPath(sheet, Qt::white);
    p.setBrush(QColor(0xFFCBD5E1));
    // The handle covers y 12 to 17, within the 34 px the light layout leaves above its header.
    p.drawRoundedRect(QRectF(r.center().x() - 24, 12, 48, 5), 2.5, 2.5);
}

} // namespace bw

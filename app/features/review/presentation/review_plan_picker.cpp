#include "app/features/review/presentation/review_plan_picker.h"

#include <cmath>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/presentation/desktop_plan_list_page.h"
#include "app/features/review/presentation/review_buttons.h"
#include "app/features/review/presentation/review_meta_texts.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int resetMs = 2000;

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
    [[nodiscard]] QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 0}; }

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
    PlanCard(const ReviewPlan& plan, const QString& subtitle, bool selected, bool dark, std::function<void()> onTap,
             QWidget* parent)
        : QWidget(parent)
        , m_selected(selected)
        , m_dark(dark)
        , m_onTap(std::move(onTap))
    {
        setObjectName(u"pickerPlanCard"_s);
        setProperty("planId", plan.id.value_or(QString()));
        setProperty("selected", selected);
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(dark ? 16 : 20, dark ? 14 : 16, 44, dark ? 14 : 16);
        column->setSpacing(dark ? 6 : 8);
        const QString nameColour = dark ? u"white"_s : selected ? u"#0F172A"_s : u"#334155"_s;
        column->addWidget(plain(plan.planName, 15, 600, nameColour, this));
        if (!subtitle.isEmpty()) {
            const QString colour = dark ? (selected ? u"#93C5FD"_s : u"#94A3B8"_s)
                                        : (selected ? u"#2563EB"_s : u"#64748B"_s);
            column->addWidget(plain(subtitle, 12, 400, colour, this));
        }
        if (!plan.stages.isEmpty())
            column->addWidget(new StageTags(plan.stages, dark, selected, this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const QPointF mark(width() - 26, m_dark ? 24 : 27);
        if (m_dark) {
            p.setPen(m_selected ? QPen(QColor::fromRgba(0x8060A5FA), 1.5) : QPen(QColor(255, 255, 255, 26), 1));
            p.setBrush(m_selected ? QColor::fromRgba(0x263B82F6) : QColor(255, 255, 255, 10));
            p.drawRoundedRect(box, 14, 14);
        } else {
            p.setPen(m_selected ? QPen(QColor(0xFF3B82F6), 1.5) : QPen(QColor(0xFFE2E8F0), 1));
            p.setBrush(m_selected ? QColor(0xFFEFF6FF) : QColor(0xFFF8FAFC));
            p.drawRoundedRect(box, 24, 24);
        }
        const QColor on = m_dark ? QColor(0xFF60A5FA) : QColor(0xFF2563EB);
        const QColor off = m_dark ? QColor(255, 255, 255, 90) : QColor(0xFFCBD5E1);
        p.setPen(QPen(m_selected ? on : off, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark, 9, 9);
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(on);
            p.drawEllipse(mark, 5, 5);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    bool m_selected;
    bool m_dark;
    std::function<void()> m_onTap;
};

QString subtitleOf(const ReviewPlan& plan, const QString& fsrs7Status)
{
    if (plan.planType == u"fsrs7"_s)
        return u"FSRS-7 · "_s + fsrs7Status;
    if (plan.planType == u"sm19"_s)
        return u"SM-19 · 自动计算复习时间"_s;
    return {};
}

} // namespace

int ReviewPlanPickerPopup::dialogWidth(int windowWidth)
{
    if (windowWidth >= 900)
        return 560;
    if (windowWidth >= 640)
        return 480;
    return int(std::lround(0.9 * windowWidth));
}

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
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                          u" QScrollBar:vertical { background: transparent; width: 6px; }"
                          u" QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 30px; }"
                          u" QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s.arg(
                              dark ? u"rgba(255,255,255,0.18)"_s : u"rgba(15,23,42,0.18)"_s));
    auto* content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(u"pickerConfirm"_s);
    m_confirm->setMinimumHeight(44);
    m_confirm->setCursor(Qt::PointingHandCursor);
    connect(m_confirm, &QPushButton::clicked, this, [this] { onConfirmTap(); });
    outer->addWidget(m_confirm);

    scope.watch(planProvider, this, [this] { rebuild(); });
    rebuild();
}

ReviewPlanPickerPopup* ReviewPlanPickerPopup::open(QWidget* anchor, std::function<void(const ReviewPlan&)> onSelected,
                                                   std::function<void()> onManage, bool dark)
{
    platform::ProviderScope& scope = platform::ProviderScope::of(anchor);
    auto* picker = new ReviewPlanPickerPopup(scope, std::move(onSelected), std::move(onManage), nullptr, dark);
    const QWidget* window = anchor->window();
    if (dark) {
        picker->setFixedWidth(dialogWidth(window->width()));
        picker->setMaximumHeight(int(0.75 * window->height()));
    } else {
        picker->setMaximumHeight(int(0.85 * window->height()));
    }
    platform::OverlayHost::of(anchor).showDialog(picker, [](std::optional<bool>) {},
                                                 {.dismissOnEscape = true,
                                                  .dismissOnOutsideClick = true,
                                                  .scrim = dark ? QColor(0, 0, 0, 140) : QColor::fromRgba(0x661E293B),
                                                  .bottomSheet = !dark});
    return picker;
}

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

void ReviewPlanPickerPopup::selectPlan(const QString& planId)
{
    m_selectedPlanId = planId;
    rebuild();
}

void ReviewPlanPickerPopup::onConfirmTap()
{
    const std::optional<QString> choice = currentChoice();
    if (!choice)
        return;
    for (const ReviewPlan& plan : m_scope.read(planProvider).state()) {
        if (plan.id.value_or(QString()) != *choice)
            continue;
        m_succeeded = true;
        updateConfirm();
        m_scope.read(platform::deviceClockProvider).after(this, resetMs, [this] {
            m_succeeded = false;
            updateConfirm();
        });
        const ReviewPlan chosen = plan; // onSelected may close the picker
        if (m_onSelected)
            m_onSelected(chosen);
        return;
    }
}

void ReviewPlanPickerPopup::rebuild()
{
    clearLayout(m_list);
    QWidget* content = m_list->parentWidget();
    const QList<ReviewPlan>& plans = m_scope.read(planProvider).state();
    if (plans.isEmpty()) {
        auto* empty = new QWidget(content);
        empty->setObjectName(u"pickerEmpty"_s);
        auto* lines = new QVBoxLayout(empty);
        lines->addWidget(plain(u"暂无复习计划"_s, 15, 600, m_dark ? u"#CBD5E1"_s : u"#334155"_s, empty), 0,
                         Qt::AlignHCenter);
        lines->addWidget(plain(u"点击右上角\"管理计划\"添加"_s, 12, 400, u"#64748B"_s, empty), 0, Qt::AlignHCenter);
        m_list->addWidget(empty);
    } else {
        const QString status = fsrs7StatusText(m_scope.read(fsrs7OptimizerProvider).state());
        const std::optional<QString> choice = currentChoice();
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
                m_list->addWidget(new PlanCard(
                    plan, subtitleOf(plan, status), choice == id, m_dark, [this, id] { selectPlan(id); }, content));
            }
        }
    }
    m_list->addStretch(1);
    updateConfirm();
}

void ReviewPlanPickerPopup::updateConfirm()
{
    const bool enabled = !m_scope.read(planProvider).state().isEmpty() && currentChoice().has_value();
    m_confirm->setEnabled(enabled);
    m_confirm->setText(m_succeeded ? u"设置成功 ✓"_s : u"确定使用此计划"_s);
    const QString disabled = m_dark ? u"rgba(255,255,255,0.10)"_s : u"#E2E8F0"_s;
    const QString fill = m_succeeded ? u"#10B981"_s : enabled ? u"#2F71F0"_s : disabled;
    m_confirm->setStyleSheet(
        u"QPushButton { background: %1; color: %2; border: none; border-radius: 12px; font-size: 15px; font-weight: 600; }"_s
            .arg(fill,
                 enabled      ? u"white"_s
                     : m_dark ? u"#64748B"_s
                              : u"#94A3B8"_s));
}

void ReviewPlanPickerPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (m_dark) {
        p.setBrush(QColor(0xFF141D33));
        p.drawRoundedRect(rect(), 20, 20);
        AppIcons::paint(p, AppIcon::schedule, QRectF(22, 24, 20, 20), QColor(0xFF93C5FD));
        return;
    }
    // The light sheet: rounded on top only, then its drag handle.
    QPainterPath sheet;
    const QRectF r(rect());
    sheet.moveTo(r.left(), r.bottom() + 1);
    sheet.lineTo(r.left(), r.top() + 32);
    sheet.arcTo(QRectF(r.left(), r.top(), 64, 64), 180, -90);
    sheet.lineTo(r.right() - 32, r.top());
    sheet.arcTo(QRectF(r.right() - 64, r.top(), 64, 64), 90, -90);
    sheet.lineTo(r.right() + 1, r.bottom() + 1);
    sheet.closeSubpath();
    p.fillPath(sheet, Qt::white);
    p.setBrush(QColor(0xFFCBD5E1));
    p.drawRoundedRect(QRectF(r.center().x() - 24, 12, 48, 5), 2.5, 2.5);
}

} // namespace bw

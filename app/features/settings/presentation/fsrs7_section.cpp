/*
 * Draws the FSRS-7 card from two state snapshots and turns clicks and slider steps into callbacks.
 * The widgets are created once by build(), and refresh() then rewrites their texts, visibility and
 * actions from the stored states and the expanded flag. Training, rollback and retention changes
 * go out through m_ops and alter none of the stored states here; they show once the owner calls
 * setStates() again. The bar and the weights grid paint themselves from the values last handed to
 * them.
 */
#include "app/features/settings/presentation/fsrs7_section.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "app/features/algorithm/domain/fsrs7_memory_state.h"
#include "platform/ui/overlay_host.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

const QString green = u"#4ade80"_s;
const QString amber = u"#fbbf24"_s;
const QColor blue = QColor::fromRgba(0xFF60A5FA);
const QString muted = u"font-size: 13px; color: #94a3b8;"_s;

// The slider works in whole per cent, so these limits stand for retentions of 0.70 to 0.98.
constexpr int sliderMin = 70; // per cent
constexpr int sliderMax = 98;

// Rounds instead of truncating, because a product can land just below the whole number: 0.57 * 100
// is slightly under 57 in a double and would be cut to 56.
[[nodiscard]] int percent(double retention)
{
    return static_cast<int>(std::lround(retention * 100));
}

// The rollback question: "取消" answers false, "确认恢复" true.
QWidget* rollbackDialog()
{
    // Made without a parent, as the caller passes it to the overlay host.
    auto* box = new SettingsCard;
    box->setObjectName(u"fsrs7RollbackDialog"_s);
    box->setFixedWidth(420);
    box->setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(28, 24, 28, 22);
    column->setSpacing(14);
    column->addWidget(settingsText(u"恢复默认参数"_s, u"font-size: 17px; font-weight: bold; color: white;"_s, box));
    auto* text = settingsText(u"将清除个性化权重，回到默认 34 项预置参数。此操作不影响复习记录。"_s,
                              u"font-size: 14px; color: #cbd5e1;"_s, box);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new SettingsButton(u"取消"_s, {}, false, box);
    cancel->setObjectName(u"fsrs7RollbackCancel"_s);
    // The action is set after construction because it needs the button's own pointer, through
    // which the overlay host finds the dialog to answer.
    cancel->setAction([cancel] { platform::OverlayHost::answer(cancel, false); });
    auto* confirm = new SettingsButton(u"确认恢复"_s, {}, true, box);
    confirm->setObjectName(u"fsrs7RollbackConfirm"_s);
    confirm->setDanger(true);
    confirm->setAction([confirm] { platform::OverlayHost::answer(confirm, true); });
    row->addWidget(cancel);
    row->addWidget(confirm);
    column->addLayout(row);
    return box;
}

} // namespace

// An index outside the default weights counts as unchanged. The tolerance is far finer than the
// four decimals shown, so a weight that is off by 0.00001 is highlighted even where its text
// equals that of the default.
bool isWeightChanged(int index, double value)
{
    if (index < 0 || index >= static_cast<int>(fsrs7DefaultWeights.size()))
        return false;
    // NaN compares false here, so it is not highlighted.
    return std::abs(value - fsrs7DefaultWeights[static_cast<std::size_t>(index)]) > 1e-9;
}

// Four fixed decimals, rounded: 0.12345678 becomes 0.1235. NaN is spelled out here, since
// QString::number() would give it in lower case.
QString weightText(double value)
{
    if (std::isnan(value))
        return u"NaN"_s;
    return QString::number(value, 'f', 4);
}

Fsrs7Section::Fsrs7Section(Operations operations, QWidget* parent)
    : SettingsCard(parent)
    , m_ops(std::move(operations))
{
    setObjectName(u"settingsFsrs7Section"_s);
    build();
    // Gives the widgets built just before a consistent look from the default states until the
    // first setStates().
    refresh();
}

void Fsrs7Section::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 22);
    column->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->addWidget(settingsText(u"FSRS-7 复习参数"_s, u"font-size: 17px; font-weight: bold; color: white;"_s, this));
    head->addStretch(1);
    m_badge = settingsText(u"个性化参数生效中 (34 项)"_s,
                           u"font-size: 12px; color: #4ade80; border: 1px solid rgba(74,222,128,0.45);"
                           u" border-radius: 10px; padding: 2px 10px; background: rgba(74,222,128,0.12);"_s,
                           this);
    m_badge->setObjectName(u"fsrs7Badge"_s);
    head->addWidget(m_badge);
    column->addLayout(head);
    auto* explanation = settingsText(
        u"根据您的复习记录优化 FSRS-7 调度参数。训练数据完全在本机处理，优化结果仅用于计算您的复习间隔。"_s, muted,
        this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto* countRow = new QHBoxLayout;
    m_count = settingsText(QString(), u"font-size: 13px; color: #e2e8f0;"_s, this);
    m_count->setObjectName(u"fsrs7Count"_s);
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    // Text and style stay empty here because both depend on the review count and are set in
    // refresh().
    m_countStatus = settingsText(QString(), QString(), this);
    m_countStatus->setObjectName(u"fsrs7CountStatus"_s);
    countRow->addWidget(m_countStatus);
    column->addSpacing(4);
    column->addLayout(countRow);
    m_bar = new SettingsBar(this);
    m_bar->setObjectName(u"fsrs7Bar"_s);
    column->addWidget(m_bar);
    m_profile = settingsText(QString(), u"font-size: 12px; color: #94a3b8;"_s, this);
    m_profile->setObjectName(u"fsrs7Profile"_s);
    column->addWidget(m_profile);

    buildRetentionBlock(column);
    buildWeightsBlock(column);

    m_message = settingsText(QString(), u"font-size: 13px; color: #cbd5e1;"_s, this);
    m_message->setObjectName(u"fsrs7Message"_s);
    m_message->setWordWrap(true);
    column->addWidget(m_message);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Has no action yet: refresh() sets or clears it with the training status. The rollback action
    // below is fixed, and refresh() only shows or hides that button.
    m_train = new SettingsButton(u"开始优化"_s, {}, true, this);
    m_train->setObjectName(u"fsrs7Train"_s);
    m_rollback = new SettingsButton(
        u"恢复默认参数"_s, [this] { confirmFsrs7Rollback(); }, false, this);
    m_rollback->setObjectName(u"fsrs7Rollback"_s);
    buttons->addWidget(m_train);
    buttons->addWidget(m_rollback);
    buttons->addStretch(1);
    column->addSpacing(4);
    column->addLayout(buttons);
}

void Fsrs7Section::buildRetentionBlock(QVBoxLayout* column)
{
    auto* block = new QWidget(this);
    block->setObjectName(u"fsrs7RetentionBlock"_s);
    block->setStyleSheet(u"#fsrs7RetentionBlock { background: rgba(255,255,255,0.04); border-radius: 12px; }"_s);
    block->setAttribute(Qt::WA_StyledBackground);
    auto* inner = new QVBoxLayout(block);
    inner->setContentsMargins(16, 14, 16, 10);
    inner->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(settingsText(u"期望保持率"_s, u"font-size: 14px; font-weight: bold; color: white;"_s, block));
    head->addStretch(1);
    m_retentionValue = settingsText(QString(), u"font-size: 16px; font-weight: bold; color: #93c5fd;"_s, block);
    m_retentionValue->setObjectName(u"fsrs7RetentionValue"_s);
    head->addWidget(m_retentionValue);
    inner->addLayout(head);
    auto* explanation = settingsText(
        u"数值越高，算法越希望你记住 → 间隔越短（复习更频繁）；数值越低，算法愿意承担更高遗忘率 → 间隔越长。默认 90%，全局生效。"_s,
        u"font-size: 12px; color: #94a3b8;"_s, block);
    explanation->setWordWrap(true);
    inner->addWidget(explanation);

    m_slider = new QSlider(Qt::Horizontal, block);
    m_slider->setObjectName(u"fsrs7RetentionSlider"_s);
    // The range is set before valueChanged is connected. Raising the minimum moves the slider from
    // 0 to 70 and emits the signal, which would otherwise save 0.70 merely by building the card.
    m_slider->setRange(sliderMin, sliderMax);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setCursor(Qt::PointingHandCursor);
    m_slider->setStyleSheet(
        u"QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,0.15); border-radius: 2px; }"
        u" QSlider::sub-page:horizontal { background: #3b82f6; border-radius: 2px; }"
        u" QSlider::handle:horizontal { background: white; width: 16px; height: 16px; margin: -6px 0; border-radius: 8px; }"_s);
    // Every step saves, also while dragging; the notifier keeps the last.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // A position of 85 goes out as 0.85, and percent() turns that back into 85, so the state
        // that returns doesn't move the slider again.
        if (m_ops.saveRetention)
            m_ops.saveRetention(value / 100.0);
    });
    inner->addWidget(m_slider);

    auto* ends = new QHBoxLayout;
    ends->addWidget(settingsText(u"70% · 间隔更长"_s, u"font-size: 12px; color: #64748b;"_s, block));
    ends->addStretch(1);
    // The action is filled in by refreshRetention(), which offers it only while the value differs
    // from 90%.
    m_resetRetention = new SettingsTextButton(u"恢复默认 90%"_s, {}, block);
    m_resetRetention->setObjectName(u"fsrs7RetentionReset"_s);
    ends->addWidget(m_resetRetention);
    ends->addStretch(1);
    ends->addWidget(settingsText(u"间隔更短 · 98%"_s, u"font-size: 12px; color: #64748b;"_s, block));
    inner->addLayout(ends);
    column->addSpacing(6);
    column->addWidget(block);
}

void Fsrs7Section::buildWeightsBlock(QVBoxLayout* column)
{
    auto* head = new QHBoxLayout;
    m_weightsHeading = settingsText(QString(), u"font-size: 14px; font-weight: bold; color: white;"_s, this);
    m_weightsHeading->setObjectName(u"fsrs7WeightsHeading"_s);
    head->addWidget(m_weightsHeading);
    head->addStretch(1);
    m_weightsToggle = new SettingsTextButton(
        u"查看参数"_s, [this] { setWeightsExpanded(!m_expanded); }, this);
    m_weightsToggle->setObjectName(u"fsrs7WeightsToggle"_s);
    head->addWidget(m_weightsToggle);
    column->addSpacing(6);
    column->addLayout(head);
    m_grid = new WeightsGrid(this);
    m_grid->setObjectName(u"fsrs7WeightsGrid"_s);
    column->addWidget(m_grid);
}

// Both snapshots are copied before the single refresh, so the card never mixes a new state with an
// old one. The expanded flag is left alone, and open weights stay open through updates.
void Fsrs7Section::setStates(const Fsrs7OptimizerState& optimizer, const Fsrs7RetentionState& retention)
{
    m_state = optimizer;
    m_retention = retention;
    refresh();
}

void Fsrs7Section::setWeightsExpanded(bool expanded)
{
    m_expanded = expanded;
    refresh();
}

void Fsrs7Section::refresh()
{
    // A stored profile is the one switch between personal and default display: it decides the
    // badge, the profile line, the weights and the rollback button.
    const bool personal = m_state.globalProfile.has_value();
    m_badge->setVisible(personal);
    m_count->setText(u"已积累复习记录 %1 / %2 条"_s.arg(m_state.reviewLogCount).arg(m_state.requiredReviewCount));
    // The formal threshold is separate from the required count in the text above. It drives the
    // status label and the bar.
    const bool formal = m_state.reviewLogCount >= fsrs7FormalReviewCount;
    m_countStatus->setText(formal ? u"可产出正式权重"_s : u"临时权重"_s);
    m_countStatus->setStyleSheet(
        u"font-size: 13px; font-weight: bold; background: transparent; color: %1;"_s.arg(formal ? green : amber));
    // The cast comes before the division, which would otherwise be done in integers and give 0
    // below the threshold. Half the formal count gives 0.5, and anything beyond it stays at 1.
    m_bar->setFraction(std::clamp(static_cast<double>(m_state.reviewLogCount) / fsrs7FormalReviewCount, 0.0, 1.0));

    if (personal) {
        QString line = u"训练器 %1 · 样本 %2 条"_s.arg(m_state.globalProfile->trainerVersion)
                           .arg(m_state.globalProfile->reviewCount);
        // The observed retention is optional even with a profile, and its part is then left out. A
        // value of 0.9123 reads 91.2%.
        if (m_state.observedRetention)
            line += u" · 观察保持率 %1%"_s.arg(*m_state.observedRetention * 100, 0, 'f', 1);
        m_profile->setText(line);
    }
    // Without a profile the old text may remain in the label, but it is hidden.
    m_profile->setVisible(personal);

    refreshRetention();
    if (personal)
        refreshWeights(m_state.globalProfile->weights, true);
    else
        refreshWeights({fsrs7DefaultWeights.begin(), fsrs7DefaultWeights.end()}, false);

    m_message->setText(m_state.message.value_or(QString()));
    // An absent message and an empty one are treated alike: the label is hidden and takes no room
    // in the layout.
    m_message->setVisible(m_state.message.has_value() && !m_state.message->isEmpty());

    const bool training = m_state.status == Fsrs7OptimizerStatus::training;
    m_train->setLoading(training);
    // While a run is in progress the button holds no callback, so a further click can't ask for a
    // second training. The next refresh with another status puts it back.
    if (training)
        m_train->setAction({});
    else
        m_train->setAction([this] {
            if (m_ops.train)
                m_ops.train();
        });
    // With the defaults in use there is nothing to roll back.
    m_rollback->setVisible(personal);
}

void Fsrs7Section::refreshRetention()
{
    const int value = percent(m_retention.desiredRetention);
    m_retentionValue->setText(u"%1%"_s.arg(value));
    // During a drag the handle belongs to the user, and a state arriving late must not pull it
    // back. Any difference that remains is settled by the first refresh after the release.
    if (m_slider->value() != value && !m_slider->isSliderDown()) {
        // Without the blocker, showing a state would emit valueChanged and save it again. It
        // matters most outside the slider's range: a stored 0.60 shows as 60% while the handle
        // stops at 70, and that 70 must not be written back.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(value);
    }
    // Compared in whole per cent: the stored value has two decimals.
    if (value != 90)
        m_resetRetention->setAction([this] {
            if (m_ops.resetRetention)
                m_ops.resetRetention();
        });
    else
        m_resetRetention->setAction({});
}

void Fsrs7Section::refreshWeights(const std::vector<double>& weights, bool personal)
{
    m_weightsHeading->setText(personal ? u"个性化权重（34 项）"_s : u"默认权重（34 项）"_s);
    m_weightsToggle->setText(m_expanded ? u"收起"_s : u"查看参数"_s);
    // The grid receives the weights even while collapsed, so expanding only has to make it
    // visible.
    m_grid->setWeights(weights);
    m_grid->setVisible(m_expanded);
}

void Fsrs7Section::confirmFsrs7Rollback()
{
    // The answer comes later, when the card may already be gone. The guarded pointer is then null
    // and the callback does nothing.
    QPointer<Fsrs7Section> self(this);
    platform::OverlayHost::of(this).showDialog(rollbackDialog(), [self](std::optional<bool> answer) {
        // The answer is optional, and an empty one doesn't equal true, so only an explicit
        // confirmation starts the rollback.
        if (self && answer == true && self->m_ops.rollback)
            self->m_ops.rollback();
    });
}

SettingsBar::SettingsBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(6);
}

// Expects a fraction from 0 to 1, as it isn't clamped here; refresh() does that before the call.
void SettingsBar::setFraction(double fraction)
{
    m_fraction = fraction;
    update();
}

void SettingsBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawRoundedRect(rect(), 3, 3);
    // The track is already drawn, so an empty bar ends here with just the track.
    if (m_fraction <= 0)
        return;
    // The gradient spans the full width, not the filled part, so a point keeps its colour as the
    // bar grows. At 0.5 the fill ends halfway between the two colours.
    QLinearGradient fill(0, 0, width(), 0);
    fill.setColorAt(0, QColor::fromRgba(0xFF3B82F6));
    fill.setColorAt(1, QColor::fromRgba(0xFF8B5CF6));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), 3, 3);
}

WeightsGrid::WeightsGrid(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells the layout to ask heightForWidth(), since a narrower card has fewer columns and needs
    // more rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WeightsGrid::setWeights(std::vector<double> weights)
{
    m_weights = std::move(weights);
    // Another number of weights can change the number of rows, so the layout has to ask for the
    // height again. A repaint alone would keep the old size.
    updateGeometry();
    update();
}

// The index must be below count(): at() throws for anything else, here and in isHighlighted().
QString WeightsGrid::cellValue(int index) const
{
    return weightText(m_weights.at(static_cast<std::size_t>(index)));
}

bool WeightsGrid::isHighlighted(int index) const
{
    return isWeightChanged(index, m_weights.at(static_cast<std::size_t>(index)));
}

// A row of n cells has only n - 1 gaps, so one gap is added to the width before dividing by cell
// plus gap. The minimum of 1 keeps the callers from dividing by zero in a very narrow widget.
int WeightsGrid::columns(int width) const
{
    return std::max(1, (width + columnGap) / (cellWidth + columnGap));
}

int WeightsGrid::heightForWidth(int width) const
{
    // Rounds up so that a partly filled last row counts: 34 weights in 5 columns give (34 + 4) / 5
    // = 7 rows, that is 7 cell heights and 6 gaps. No weights give 0 rows, and the next line then
    // avoids a negative gap.
    const int rows = (count() + columns(width) - 1) / columns(width);
    return rows <= 0 ? 0 : rows * cellHeight + (rows - 1) * rowGap;
}

QSize WeightsGrid::sizeHint() const
{
    // The preferred width holds exactly five columns: with the extra gap, columns() divides five
    // cells and five gaps by one of each.
    const int w = 5 * cellWidth + 4 * columnGap;
    return {w, heightForWidth(w)};
}

void WeightsGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Uses the same column count as heightForWidth(), so the painted rows fit the height the
    // layout was told.
    const int perRow = columns(width());
    QFont normal = font();
    normal.setPixelSize(12);
    QFont bold = normal;
    bold.setBold(true);
    for (int i = 0; i < count(); ++i) {
        // Cells run row by row: with 5 per row, index 7 sits in column 2 of row 1, both counted
        // from 0.
        const QRectF cell((i % perRow) * (cellWidth + columnGap), (i / perRow) * (cellHeight + rowGap), cellWidth,
                          cellHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 12));
        p.drawRoundedRect(cell, 8, 8);
        const QRectF text = cell.adjusted(10, 0, -10, 0);
        // Set again for each cell, because a highlighted value leaves the painter with the bold
        // font.
        p.setFont(normal);
        p.setPen(QColor::fromRgba(0xFF94A3B8));
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, u"w%1"_s.arg(i));
        // Label and value share one rectangle, aligned to opposite sides; a changed weight has
        // only its value in bold blue.
        const bool changed = isHighlighted(i);
        p.setFont(changed ? bold : normal);
        p.setPen(changed ? blue : QColor::fromRgba(0xFFE2E8F0));
        p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, cellValue(i));
    }
}

} // namespace bw

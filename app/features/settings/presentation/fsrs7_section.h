#pragma once

#include <functional>
#include <vector>

#include "app/features/algorithm/application/fsrs7_retention_notifier.h"
#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"
#include "app/features/settings/presentation/settings_controls.h"

class QGridLayout;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace bw {

class SettingsBar;
class WeightsGrid;

// Review logs at which a training yields formal weights; the bar and the
// colour of the count use it.
inline constexpr int fsrs7FormalReviewCount = 200;

// A weight is shown as changed when it lies more than 1e-9 from the default
// of its index (indices past the defaults never are).
[[nodiscard]] bool isWeightChanged(int index, double value);
// Four decimals, or "NaN".
[[nodiscard]] QString weightText(double value);

// The FSRS-7 card: training progress, the active profile, the desired
// retention and the 34 weights. It shows the two holders' states and
// starts their operations; it shows no toasts of its own.
class Fsrs7Section final : public SettingsCard
{
    Q_OBJECT
public:
    struct Operations
    {
        std::function<void()> train;
        std::function<void()> rollback;
        std::function<void(double)> saveRetention;
        std::function<void()> resetRetention;
    };

    explicit Fsrs7Section(Operations operations, QWidget* parent = nullptr);

    void setStates(const Fsrs7OptimizerState& optimizer, const Fsrs7RetentionState& retention);
    [[nodiscard]] bool weightsExpanded() const { return m_expanded; }
    void setWeightsExpanded(bool expanded);
    // The dialog that asks before the personal weights are dropped.
    void confirmFsrs7Rollback();

private:
    void build();
    void buildRetentionBlock(QVBoxLayout* column);
    void buildWeightsBlock(QVBoxLayout* column);
    void refresh();
    void refreshRetention();
    void refreshWeights(const std::vector<double>& weights, bool personal);

    Operations m_ops;
    Fsrs7OptimizerState m_state;
    Fsrs7RetentionState m_retention;
    bool m_expanded = false;

    QLabel* m_badge = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_countStatus = nullptr;
    SettingsBar* m_bar = nullptr;
    QLabel* m_profile = nullptr;
    QLabel* m_retentionValue = nullptr;
    QSlider* m_slider = nullptr;
    SettingsTextButton* m_resetRetention = nullptr;
    QLabel* m_weightsHeading = nullptr;
    SettingsTextButton* m_weightsToggle = nullptr;
    WeightsGrid* m_grid = nullptr;
    QLabel* m_message = nullptr;
    SettingsButton* m_train = nullptr;
    SettingsButton* m_rollback = nullptr;
};

// A thin rounded bar filled to a fraction.
class SettingsBar final : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsBar(QWidget* parent = nullptr);
    void setFraction(double fraction);
    [[nodiscard]] double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
};

// The weights as cells of 132 px, wrapping, 14 apart and 8 between rows.
class WeightsGrid final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cellWidth = 132;
    static constexpr int cellHeight = 30;
    static constexpr int columnGap = 14;
    static constexpr int rowGap = 8;

    explicit WeightsGrid(QWidget* parent = nullptr);
    void setWeights(std::vector<double> weights);
    [[nodiscard]] int count() const { return static_cast<int>(m_weights.size()); }
    [[nodiscard]] QString cellValue(int index) const;
    [[nodiscard]] bool isHighlighted(int index) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] int columns(int width) const;

    std::vector<double> m_weights;
};

} // namespace bw

#pragma once

#include <functional>
#include <utility>

#include <QList>
#include <QString>
#include <QWidget>

#include "app/features/review/domain/review_plan.h"
#include "platform/state/provider.h"

class QLabel;
class QVBoxLayout;

namespace bw::platform {
class ProviderScope;
}

namespace bw {

// A stage as its chip reads: 1天, 2周; an unknown unit is shown as stored.
[[nodiscard]] QString planStageText(const PlanStages& stage);
// The system plans with SM-19 first, the others keeping their order.
[[nodiscard]] QList<ReviewPlan> systemPlansInOrder(const QList<ReviewPlan>& plans);
// The line under a plan's name.
[[nodiscard]] QString planDescription(const ReviewPlan& plan, const QString& fsrs7Status);

// The way back from the plan list when a plan picker opened it: to the page
// under the picker, with the picker open again. The picker sets it as it
// hands over to the list; the list's back button takes it, and leaving the
// list any other way drops it, so that the list opened from the settings
// page goes back there.
class PlanListReturn final
{
public:
    void set(std::function<void()> back) { m_back = std::move(back); }
    [[nodiscard]] std::function<void()> take() { return std::exchange(m_back, {}); }

private:
    std::function<void()> m_back;
};

extern const platform::Provider<PlanListReturn> planListReturnProvider;

// Every plan of the user in two sections, with the default marked and an
// action that makes another plan the default. Kept alive by the shell, so
// it loads the plans once, right after it is made. Its back button goes the
// way back a plan picker left, else to onBack.
class DesktopPlanListPage final : public QWidget
{
    Q_OBJECT
public:
    DesktopPlanListPage(platform::ProviderScope& scope, std::function<void()> onBack, QWidget* parent = nullptr);
    explicit DesktopPlanListPage(std::function<void()> onBack, QWidget* parent = nullptr);

    void handleSetDefault(const ReviewPlan& plan);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void build(platform::ProviderScope& scope);
    void rebuildList();

    std::function<void()> m_onBack;
    platform::ProviderScope* m_scope = nullptr;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace bw

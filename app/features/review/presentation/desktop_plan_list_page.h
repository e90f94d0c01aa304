#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QWidget>

#include "app/features/review/domain/review_plan.h"

class QLabel;
class QLayout;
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

// Removes every item of layout; its widgets go at the next event loop turn.
void clearLayout(QLayout* layout);

// Every plan of the user in two sections, with the default marked and an
// action that makes another plan the default. Kept alive by the shell, so
// it loads the plans once, right after it is made.
class DesktopPlanListPage final : public QWidget
{
    Q_OBJECT
public:
    DesktopPlanListPage(platform::ProviderScope& scope, std::function<void()> onBack, QWidget* parent = nullptr);
    explicit DesktopPlanListPage(std::function<void()> onBack, QWidget* parent = nullptr);

    void handleSetDefault(const ReviewPlan& plan);

private:
    void build(platform::ProviderScope& scope);
    void rebuildList();

    std::function<void()> m_onBack;
    platform::ProviderScope* m_scope = nullptr;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace bw

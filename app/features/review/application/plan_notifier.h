#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "app/features/review/application/review_state_access.h"
#include "app/features/review/domain/review_plan.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

// The current user's plans, newest first. Starts loading when it is made.
class PlanNotifier final : public platform::StateNotifier<QList<ReviewPlan>>
{
    Q_OBJECT
public:
    // Started without waiting after each load that reached the repository.
    using AfterLoad = std::function<void()>;

    PlanNotifier(ReviewStateAccess access, AfterLoad afterLoad, QObject* parent = nullptr);

    // Without a user the list is empty and nothing is created. A load that
    // finishes after a newer one started leaves the state to the newer one.
    void loadPlans(ReviewDone done = {}, ReviewFailed failed = {});
    // done runs after the plans were loaded again.
    void setDefaultPlan(const QString& planId, ReviewDone done = {}, ReviewFailed failed = {});

    // The flagged plan, else the newest, else none.
    [[nodiscard]] std::optional<ReviewPlan> defaultPlan() const;

private:
    ReviewStateAccess m_access;
    AfterLoad m_afterLoad;
    std::uint64_t m_generation = 0;
};

extern const platform::Provider<PlanNotifier> planProvider;

} // namespace bw

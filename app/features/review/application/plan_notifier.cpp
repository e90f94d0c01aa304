/*
 * Keeps the current user's plan list in step with the repository. Every change goes through
 * loadPlans: the constructor calls it, and setDefaultPlan first writes the new default and then
 * reloads instead of editing the list itself. A generation counter lets only the latest load
 * publish its result.
 */
#include "app/features/review/application/plan_notifier.h"

#include "app/features/review/domain/review_repository.h"
#include "platform/state/run_then.h"

namespace bw {

PlanNotifier::PlanNotifier(ReviewStateAccess access, AfterLoad afterLoad, QObject* parent)
    : StateNotifier(QList<ReviewPlan>{}, parent)
    , m_access(std::move(access))
    , m_afterLoad(std::move(afterLoad))
{
    loadPlans();
}

void PlanNotifier::loadPlans(ReviewDone done, ReviewFailed failed)
{
    // setDefaultPlan's reload must not be overwritten by an older load that ends later.
    const auto ticket = ++m_generation;
    const QString userId = m_access.currentUserId();
    if (userId.isEmpty()) {
        // The ticket was raised before this test, so a load still running for an earlier user
        // cannot fill the emptied list again.
        setState({});
        if (done)
            done();
        return;
    }
    platform::runThen(
        this,
        [repository = m_access.repository(), userId] {
            // This comes first so that plans it creates are already in the list read next.
            repository->ensureSystemPlans(userId);
            return repository->getAllPlans(userId);
        },
        [this, ticket, done](QList<ReviewPlan> plans) {
            if (ticket == m_generation)
                setState(std::move(plans));
            // Runs before done, and also when the result was outdated.
            if (m_afterLoad)
                m_afterLoad();
            if (done)
                done();
        },
        [failed](const AppException& e) {
            if (failed)
                failed(e);
        });
}

void PlanNotifier::setDefaultPlan(const QString& planId, ReviewDone done, ReviewFailed failed)
{
    // A failed reload reaches failed as well, at a point where the new default is already stored.
    platform::runThen(
        this,
        [repository = m_access.repository(), userId = m_access.currentUserId(), planId] {
            repository->setDefaultPlan(userId, planId);
        },
        [this, done, failed] { loadPlans(done, failed); },
        [failed](const AppException& e) {
            if (failed)
                failed(e);
        });
}

std::optional<ReviewPlan> PlanNotifier::defaultPlan() const
{
    for (const ReviewPlan& plan : state()) {
        if (plan.isSelectedDefault)
            return plan;
    }
    if (!state().isEmpty())
        return state().front();
    return std::nullopt;
}

} // namespace bw

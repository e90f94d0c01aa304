/*
 * Stores review plans locally and sends them to the service afterwards. A write runs in a
 * transaction in which savePlanLocally saves the row, records the change in the journal and
 * appends a closure to an AfterCommit list. The method that opened the transaction runs that list
 * once it has returned, so a write that throws starts no service call. Each closure leads to
 * syncPlanToServer, which queues the request on the thread pool and marks the journal entry when
 * it succeeds.
 */
#include "app/features/review/data/review_repository_impl.h"

#include <QThreadPool>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/journal/direct_write.h"
#include "app/features/review/data/plan_api_service.h"
#include "app/features/review/data/review_messages.h"
#include "app/features/review/data/task_api_service.h"
#include "app/features/review/data/task_dao.h"
#include "app/core/journal/sync_item.h"
#include "platform/state/worker_pool.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// Plain UTF-16 pointers let the specs be constexpr; ensureSystemPlan makes QStrings of them.
struct SystemPlanSpec
{
    const char16_t* idSuffix;
    const char16_t* name;
    const char16_t* type;
};

// User id plus suffix must equal the prefixed id that PlanDao searches for, "u1_plan_sm19_default"
// for user "u1". If the two drift apart, the plan is not found again and each call tries to build
// it anew.
constexpr SystemPlanSpec sm19Spec{u"_plan_sm19_default", u"SM-19 智能复习", u"sm19"};
constexpr SystemPlanSpec fsrs7Spec{u"_plan_fsrs7_default", u"FSRS-7 智能复习", u"fsrs7"};

} // namespace

ReviewRepositoryImpl::ReviewRepositoryImpl(std::shared_ptr<TaskApiService> taskApi,
                                           std::shared_ptr<PlanApiService> planApi, Options options)
    : m_taskApi(std::move(taskApi))
    , m_planApi(std::move(planApi))
    , m_options(std::move(options))
{
    // The gaps in the options are filled once here, so later code can call them unchecked; calling
    // an empty std::function throws.
    if (!m_options.canSync)
        m_options.canSync = [] { return false; };
    if (!m_options.pool)
        m_options.pool = &platform::workerPool();
    if (!m_options.systemNow)
        m_options.systemNow = [] { return QDateTime::currentDateTime(); };
}

QDateTime ReviewRepositoryImpl::systemNow() const
{
    return m_options.systemNow();
}

ChangeCollector ReviewRepositoryImpl::journal(const QString& userId) const
{
    // The clock function is captured by copy, so the collector does not depend on this
    // repository's lifetime.
    return ChangeCollector(userId, [now = m_options.systemNow] { return now().toMSecsSinceEpoch(); });
}

void ReviewRepositoryImpl::runInBackground(std::function<void()> job) const
{
    runBackgroundWrite(m_options.pool, std::move(job));
}

QList<ReviewPlan> ReviewRepositoryImpl::getAllPlans(const QString& userId)
{
    return PlanDao::getAllPlans(userId);
}

void ReviewRepositoryImpl::ensureSystemPlans(const QString& userId)
{
    // Without a user the ids would consist of the bare suffix and belong to nobody.
    if (userId.isEmpty())
        return;
    AfterCommit afterCommit;
    // One transaction holds the connection, so a second caller that overlaps
    // this one finds the plans this one built instead of inserting them again.
    DatabaseService::transaction([&](platform::Transaction&) {
        const ReviewPlan sm19 = ensureSystemPlan(userId, SystemPlan::sm19, afterCommit);
        const ReviewPlan fsrs7 = ensureSystemPlan(userId, SystemPlan::fsrs7, afterCommit);
        const std::optional<ReviewPlan> current = PlanDao::getDefaultPlan(userId);
        // getDefaultPlan puts a flagged plan first, so this holds only when no live plan is
        // flagged. A choice the user has made is kept; otherwise the FSRS-7 plan becomes the
        // default.
        if (!current || !current->isSelectedDefault)
            PlanDao::setDefaultPlan(userId, fsrs7.id.value_or(sm19.id.value_or(QString())));
    });
    for (const auto& start : afterCommit)
        start();
}

ReviewPlan ReviewRepositoryImpl::ensureDefaultSm19Plan(const QString& userId)
{
    return ensureOneSystemPlan(userId, SystemPlan::sm19);
}

ReviewPlan ReviewRepositoryImpl::ensureDefaultFsrs7Plan(const QString& userId)
{
    return ensureOneSystemPlan(userId, SystemPlan::fsrs7);
}

ReviewPlan ReviewRepositoryImpl::ensureOneSystemPlan(const QString& userId, SystemPlan which)
{
    AfterCommit afterCommit;
    const ReviewPlan plan = DatabaseService::transaction(
        [&](platform::Transaction&) { return ensureSystemPlan(userId, which, afterCommit); });
    for (const auto& start : afterCommit)
        start();
    return plan;
}

// Returns the live system plan or builds and stores it. It must run inside the caller's
// transaction, and the caller must run afterCommit once that has ended.
ReviewPlan ReviewRepositoryImpl::ensureSystemPlan(const QString& userId, SystemPlan which, AfterCommit& afterCommit)
{
    const std::optional<ReviewPlan> found = which == SystemPlan::sm19 ? PlanDao::getDefaultSm19Plan(userId)
                                                                      : PlanDao::getDefaultFsrs7Plan(userId);
    if (found)
        return *found;
    const SystemPlanSpec& spec = which == SystemPlan::sm19 ? sm19Spec : fsrs7Spec;
    const qint64 now = systemNow().toMSecsSinceEpoch();
    ReviewPlan plan;
    plan.id = userId + QString::fromUtf16(spec.idSuffix);
    plan.planName = QString::fromUtf16(spec.name);
    plan.planType = QString::fromUtf16(spec.type);
    plan.targetR = 0.9;
    plan.version = 1;
    plan.createTime = now;
    plan.updateTime = now;
    savePlanLocally(userId, plan, afterCommit);
    return plan;
}

void ReviewRepositoryImpl::savePlan(const QString& userId, const ReviewPlan& plan)
{
    AfterCommit afterCommit;
    // Row and journal entry together, so a plan is never stored unjournalled.
    DatabaseService::transaction([&](platform::Transaction&) { savePlanLocally(userId, plan, afterCommit); });
    for (const auto& start : afterCommit)
        start();
}

void ReviewRepositoryImpl::savePlanLocally(const QString& userId, const ReviewPlan& plan, AfterCommit& afterCommit)
{
    const QString planId = plan.id.value_or(QString());
    // The lookup sees soft-deleted rows too, so saving under the id of a deleted plan updates that
    // row instead of inserting a second one. The same choice decides the journal operation and
    // whether the service gets a create or an update.
    const PlanDao::Write write = PlanDao::getPlanById(userId, planId) ? PlanDao::Write::update : PlanDao::Write::insert;
    platform::Json row = plan.toJson(systemNow().toMSecsSinceEpoch());
    // Added by hand, since the saved row needs its owner and planFromRow does not read it back.
    row["user_id"] = platform::toUtf8(userId);
    PlanDao::savePlanToDb(row, write);
    const std::optional<JournalMark> mark = journal(userId).recordChange(
        plan.toServerJson(systemNow().toMSecsSinceEpoch()), planId, sync_entity::plan,
        write == PlanDao::Write::insert ? sync_operation::create : sync_operation::update);
    // Holding `this` is fine for this closure, as the caller runs it before returning. The pool
    // job started from it captures copies instead.
    afterCommit.append([this, userId, plan, write, mark] { syncPlanToServer(userId, plan, write, mark); });
}

void ReviewRepositoryImpl::setDefaultPlan(const QString& userId, const QString& planId)
{
    PlanDao::setDefaultPlan(userId, planId);
}

void ReviewRepositoryImpl::syncPlanToServer(const QString& userId, const ReviewPlan& plan, PlanDao::Write write,
                                            std::optional<JournalMark> mark) const
{
    // The shared pointer keeps the API service alive until the job ends, even when the repository
    // is gone by then.
    runInBackground([api = m_planApi, canSync = m_options.canSync, userId, plan, write, mark] {
        runDirectWrite({userId, {plan.id.value_or(QString())}}, canSync, review_messages::syncPlanFailed, [&] {
            if (write == PlanDao::Write::insert) {
                // A creation is first announced to the journal, so that it is not sent twice;
                // without a mark the list is empty. An update skips this step.
                const CreationFlight flight = ChangeCollector(userId).sendCreations(mark ? QList<JournalMark>{*mark}
                                                                                         : QList<JournalMark>{});
                if (!flight.carries(plan.id.value_or(QString())))
                    return; // deleted meanwhile, or already sent by a synchronisation
                api->createPlan(plan);
            } else {
                api->updatePlan(plan);
            }
            // Comes after the request: if that throws, this line is not reached and the journal
            // entry stays open for a later synchronisation.
            if (mark)
                ChangeCollector(userId).markChangesSynced({*mark});
        });
    });
}

} // namespace bw

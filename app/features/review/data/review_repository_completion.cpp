// Grading a task: FSRS-7, SM-19 or the plan's fixed stages, stored atomically.
#include "app/features/review/data/review_repository_impl.h"

#include <cmath>

#include <QDate>
#include <QTime>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/storage/storage_service.h"
#include "app/core/time/time_clock.h"
#include "app/core/time/time_clock_controller.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/algorithm/application/fsrs7_retention_controller.h"
#include "app/features/algorithm/data/fsrs7_review_log_dao.h"
#include "app/features/algorithm/data/fsrs7_review_log_record.h"
#include "app/features/algorithm/domain/fsrs7_scheduler.h"
#include "app/features/review/data/review_messages.h"
#include "app/features/review/data/task_dao.h"
#include "app/features/sync/data/change_collector.h"
#include "app/utils/sm19/sm19_algorithm.h"
#include "app/utils/logging/app_logger.h"
#include "app/utils/uuid/uuid_util.h"
#include "app/features/sync/domain/sync_item.h"
#include "platform/core/time_units.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

const QString sm19PlanType = u"sm19"_s;
const QString fsrs7PlanType = u"fsrs7"_s;

using platform::dayMs;
constexpr qint64 minuteMs = 60'000;
constexpr qint64 hourMs = 3'600'000;
// Two gradings closer than this still count one second apart.
constexpr qint64 minElapsedMs = 1000;
// A streak of this many successes starts over.
constexpr qint64 streakLength = 5;
// SM-19 tasks are created with this stability when no score is stored.
constexpr double defaultInitialStability = 3.0;
constexpr double defaultK = 4.0;
constexpr double minK = 0.3;
constexpr double maxK = 4.0;

struct Rating
{
    int rating;
    qint64 storedGrade;
    double minIntervalDays;
};

Rating ratingOf(int grade)
{
    if (grade <= 1)
        return {1, 0, 1.0 / 144.0};   // Again: at least 10 minutes
    if (grade == 2)
        return {2, 2, 0.5};
    if (grade == 3)
        return {3, 3, 1.0};
    return {4, 5, 2.0};
}

const Fsrs7ItemState& candidate(const Fsrs7NextStates& states, int rating)
{
    switch (rating) {
    case 1: return states.again;
    case 2: return states.hard;
    case 3: return states.good;
    default: return states.easy;
    }
}

qint64 nextStreak(qint64 old, bool success)
{
    if (!success)
        return 0;
    const qint64 next = old + 1;
    return next == streakLength ? 0 : next;
}

bool isFsrs7LoggedPlan(const std::optional<ReviewPlan>& plan)
{
    return !plan || plan->planType == fsrs7PlanType;
}

} // namespace

struct ReviewRepositoryImpl::Fsrs7Inputs
{
    Fsrs7Weights weights;
    double desiredRetention;
};

struct ReviewRepositoryImpl::Completion
{
    ReviewTask task;
    std::optional<Fsrs7ReviewLogRecord> log;
};

ReviewTask ReviewRepositoryImpl::completeTask(const QString& userId, const QString& taskId, int grade)
{
    // A cancelled or deleted task stays gone: grading it must not write it back.
    const std::optional<ReviewTask> seen = TaskDao::getTaskById(userId, taskId);
    if (!seen || seen->deleteTime)
        throw AppException(review_messages::taskNotFound);
    if (seen->algorithmType == 1 && grade < 0)
        throw AppException(review_messages::invalidGrade + QString::number(grade));
    // Read before the transaction: the retention's first read may wait for its
    // own lock, which must never be taken while the connection is held.
    const double desiredRetention = Fsrs7RetentionController::instance().desiredRetention();
    std::optional<Fsrs7Inputs> fsrs7;
    if (seen->algorithmType == 1)
        fsrs7 = Fsrs7Inputs{Fsrs7ParamResolver::instance().resolveWeights(userId, seen->folderId), desiredRetention};

    // Read, schedule and store under one transaction: a second grading of the
    // same task (a double click) waits and then starts from this one's result,
    // so every review-log row belongs to exactly one review.
    std::optional<JournalMark> mark;
    const ReviewTask stored = DatabaseService::transaction([&](platform::Transaction&) {
        const std::optional<ReviewTask> task = TaskDao::getTaskById(userId, taskId);
        if (!task || task->deleteTime)
            throw AppException(review_messages::taskNotFound);
        const std::optional<ReviewPlan> plan = PlanDao::getPlanById(userId, task->planId);
        Completion completion;
        if (task->algorithmType == 1) {
            if (!fsrs7)   // switched to FSRS-7 since the first read; the resolver reads without its lock
                fsrs7 = Fsrs7Inputs{Fsrs7ParamResolver::instance().resolveWeights(userId, task->folderId),
                                    desiredRetention};
            completion = completeFsrs7Task(userId, *task, plan, grade, *fsrs7);
        } else if (plan && plan->planType == sm19PlanType) {
            completion = completeSm19Task(userId, *task, *plan, grade);
        } else {
            completion = completeEbbinghausTask(userId, *task, plan);
        }
        mark = storeCompletion(userId, completion);
        return completion.task;
    });

    syncCompleteToServer(userId, taskId, mark);
    TimeClockController::instance().advanceAfterReview();
    return stored;
}

ReviewRepositoryImpl::Completion ReviewRepositoryImpl::completeFsrs7Task(const QString& userId, const ReviewTask& task,
                                                                         const std::optional<ReviewPlan>& plan,
                                                                         int grade, const Fsrs7Inputs& inputs) const
{
    if (grade < 0)
        throw AppException(review_messages::invalidGrade + QString::number(grade));
    const Rating rating = ratingOf(grade);
    const QDateTime now = TimeClock::instance()->now();
    const qint64 t = now.toMSecsSinceEpoch();

    const bool isFirstReview = task.reviewCount == 0;
    std::optional<Fsrs7MemoryState> prior;
    if (!isFirstReview)
        prior = Fsrs7MemoryState{task.stability, task.difficulty, task.stabilityFast.value_or(0.8 * task.stability)};
    double elapsedDays = 0.0;
    if (!isFirstReview && task.lastReviewTime)
        elapsedDays = static_cast<double>(std::max(t - *task.lastReviewTime, minElapsedMs)) / static_cast<double>(dayMs);

    const Fsrs7ItemState chosen = candidate(
        Fsrs7Scheduler::nextStatesWithElapsedDays(inputs.weights, prior, elapsedDays, inputs.desiredRetention),
        rating.rating);
    const double interval = chosen.interval < rating.minIntervalDays ? rating.minIntervalDays : chosen.interval;
    const qint64 due = Fsrs7CallingRules::intervalToDueDate(interval, now).toMSecsSinceEpoch();

    ReviewTask next = task;
    next.userId = userId;
    next.lastReviewTime = t;
    next.nextReviewTime = due;
    next.stability = chosen.state.S;
    next.difficulty = chosen.state.D;
    next.stabilityFast = chosen.state.S_fast;
    next.algorithmType = 1;
    next.reviewCount = task.reviewCount + 1;
    next.lapseCount = task.lapseCount + (rating.rating == 1 ? 1 : 0);
    next.lastGrade = rating.storedGrade;
    next.consecutiveSuccesses = nextStreak(task.consecutiveSuccesses, rating.rating >= 3);
    next.version = task.version + 1;
    next.updateTime = t;
    next.deleteTime.reset();

    Completion completion{next, std::nullopt};
    if (isFsrs7LoggedPlan(plan)) {
        completion.log = Fsrs7ReviewLogRecord::fromCompletion(
            task.folderId, grade, UuidUtil::generateUuid(), task.lastReviewTime, due, t,
            std::optional<QString>(task.planId), task.id.value_or(QString()), userId);
    }
    return completion;
}

ReviewRepositoryImpl::Completion ReviewRepositoryImpl::completeSm19Task(const QString& userId, const ReviewTask& task,
                                                                        const ReviewPlan& plan, int grade) const
{
    const QDateTime appNow = TimeClock::instance()->now();
    // No lower bound, as the scheduler clamps what it is given.
    const double elapsedDays = task.lastReviewTime
        ? static_cast<double>(appNow.toMSecsSinceEpoch() - *task.lastReviewTime) / static_cast<double>(dayMs)
        : 0.0;
    const double k = readK();
    const bool isFirstReview = task.reviewCount == 0;
    double stability = task.stability;
    // A task still holding the default stability takes the personal one on its first review.
    if (isFirstReview && std::abs(stability - defaultInitialStability) < 0.01) {
        const double personal = readInitialStability();
        if (std::abs(personal - defaultInitialStability) > 0.01)
            stability = personal;
    }
    const Sm19Result result = Sm19Algorithm::calculateNextReview(
        static_cast<int>(task.lapseCount), grade, isFirstReview, task.difficulty, stability, elapsedDays, k,
        plan.targetR, systemNow());
    const qint64 t = TimeClock::instance()->now().toMSecsSinceEpoch();

    ReviewTask next = task;
    next.userId = userId;
    next.lastReviewTime = t;
    next.nextReviewTime = result.nextReviewTime.toMSecsSinceEpoch();
    next.stability = result.stability;
    next.difficulty = result.difficulty;
    next.algorithmType = 0;
    next.reviewCount = task.reviewCount + 1;
    next.lapseCount = task.lapseCount + result.lapseIncrement;
    next.lastGrade = grade;
    next.consecutiveSuccesses = nextStreak(task.consecutiveSuccesses, grade >= 3);
    next.version = task.version + 1;
    next.updateTime = t;
    next.deleteTime.reset();
    return {next, std::nullopt};
}

ReviewRepositoryImpl::Completion ReviewRepositoryImpl::completeEbbinghausTask(const QString& userId,
                                                                              const ReviewTask& task,
                                                                              const std::optional<ReviewPlan>& plan) const
{
    const qint64 stage = task.currentStage + 1;
    const QDateTime now = TimeClock::instance()->now();
    ReviewTask next = task;
    next.userId = userId;
    next.currentStage = stage;
    next.lastReviewTime = now.toMSecsSinceEpoch();
    next.nextReviewTime = calculateNextReviewTime(plan, stage, now);
    next.reviewCount = task.reviewCount + 1;
    next.consecutiveSuccesses = 0;
    next.version = task.version + 1;
    next.updateTime = now.toMSecsSinceEpoch();
    next.deleteTime.reset();
    return {next, std::nullopt};
}

std::optional<qint64> ReviewRepositoryImpl::calculateNextReviewTime(const std::optional<ReviewPlan>& plan,
                                                                    qsizetype index, const QDateTime& now)
{
    if (!plan || index < 0 || index >= plan->stages.size())
        return std::nullopt;
    const PlanStages& stage = plan->stages[index];
    const qint64 nowMs = now.toMSecsSinceEpoch();
    if (stage.unit == u"minute"_s)
        return nowMs + stage.value * minuteMs;
    if (stage.unit == u"hour"_s)
        return nowMs + stage.value * hourMs;
    if (stage.unit == u"week"_s)
        return nowMs + stage.value * 7 * dayMs;
    if (stage.unit == u"month"_s) {
        // Day overflow rolls into the next month: 31 January + 1 month is 3 March.
        const QDate today = now.date();
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(static_cast<int>(stage.value));
        return QDateTime(first.addDays(today.day() - 1), QTime(0, 0)).toMSecsSinceEpoch();
    }
    return nowMs + stage.value * dayMs;   // "day" and any unit we do not know
}

std::optional<JournalMark> ReviewRepositoryImpl::storeCompletion(const QString& userId, const Completion& completion) const
{
    // Runs inside the caller's transaction: the task row, the log row and both
    // journal rows commit together or not at all.
    return DatabaseService::transaction([&](platform::Transaction& txn) {
        const QString taskId = completion.task.id.value_or(QString());
        const platform::Rows existing = txn.query(
            u"user_plan_task"_s, {.columns = {u"id"_s}, .where = u"id = ?"_s, .whereArgs = {platform::toUtf8(taskId)},
                                  .limit = 1});
        if (existing.empty())
            txn.insert(u"user_plan_task"_s, completion.task.toJson());
        else
            txn.update(u"user_plan_task"_s, completion.task.toJson(), u"id = ?"_s, {platform::toUtf8(taskId)});
        if (completion.log)
            Fsrs7ReviewLogDao::insertInTxn(txn, completion.log->toJson());
        ChangeCollector changes = journal(userId);
        const std::optional<JournalMark> taskMark =
            changes.recordChange(completion.task.toServerJson(), taskId, sync_entity::task, sync_operation::update);
        if (completion.log)
            changes.recordChange(completion.log->toServerJson(), completion.log->id.value_or(QString()),
                                 sync_entity::reviewLog, sync_operation::create);
        return taskMark;
    });
}

double ReviewRepositoryImpl::readK()
{
    try {
        const platform::Json value = StorageService().get(u"retention_k"_s);
        double k = defaultK;
        if (value.is_number_float()) {
            k = value.get<double>();
        } else if (!value.is_null()) {
            bool ok = false;
            const double parsed = platform::textOf(value).trimmed().toDouble(&ok);
            k = ok ? parsed : defaultK;
        }
        if (std::isnan(k))
            return defaultK;
        return std::clamp(k, minK, maxK);
    } catch (const std::exception&) {
        return defaultK;   // a bad setting must not stop a review
    }
}

double ReviewRepositoryImpl::readInitialStability()
{
    try {
        const platform::Json value = StorageService().get(u"wm_test_latest_score"_s);
        if (!value.is_null()) {
            bool ok = false;
            const int score = platform::textOf(value).trimmed().toInt(&ok);
            if (ok)
                return WmScoreUtil::scoreToInitialStability(score);
        }
    } catch (const std::exception& e) {
        AppLogger::e(review_messages::readInitialStabilityFailed + QString::fromUtf8(e.what()));
    }
    return defaultInitialStability;
}

} // namespace bw

// Grading a task: FSRS-7, SM-19 or the plan's fixed stages, stored atomically.
#include "app/features/review/data/review_repository_impl.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/storage/storage_service.h"
#include "app/core/time/time_clock.h"
#include "app/core/time/time_clock_controller.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/algorithm/application/fsrs7_retention_controller.h"
#include "app/features/algorithm/data/fsrs7_review_log_dao.h"
#include "app/features/algorithm/data/fsrs7_review_log_record.h"
#include "app/features/review/data/review_messages.h"
#include "app/features/review/data/task_dao.h"
#include "app/features/review/domain/review_grading.h"
#include "app/core/journal/change_collector.h"
#include "app/utils/sm19/sm19_algorithm.h"
#include "app/utils/logging/app_logger.h"
#include "app/utils/uuid/uuid_util.h"
#include "app/core/journal/sync_item.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

const QString sm19PlanType = u"sm19"_s;

// Used when the setting is absent or unreadable. It equals the upper bound, so the default passes
// the clamp unchanged.
constexpr double defaultK = 4.0;
constexpr double minK = 0.3;
constexpr double maxK = 4.0;

} // namespace

// What FSRS-7 grading needs besides the task and plan. completeTask gathers it ahead of the
// transaction where it can.
struct ReviewRepositoryImpl::Fsrs7Inputs
{
    Fsrs7Weights weights;
    double desiredRetention;
};

// The result of one grading, not yet stored: the task's new state and, for an FSRS-7 review that
// yields one, its log entry. The SM-19 and fixed-stage paths leave the log empty.
struct ReviewRepositoryImpl::Completion
{
    ReviewTask task;
    std::optional<Fsrs7ReviewLogRecord> log;
};

// Works in three steps: an early look that rejects bad calls and gathers the FSRS-7 inputs, a
// transaction that reads the task again, grades and stores it, and the follow-up after the commit.
// The early copy serves the checks and inputs only; the schedule is computed from the second read.
ReviewTask ReviewRepositoryImpl::completeTask(const QString& userId, const QString& taskId, int grade)
{
    // A cancelled or deleted task stays gone: grading it must not write it back.
    const std::optional<ReviewTask> seen = TaskDao::getTaskById(userId, taskId);
    if (!seen || seen->deleteTime)
        throw AppException(review_messages::taskNotFound);
    // Only FSRS-7 tasks are checked here. completeFsrs7Task repeats the test for a task that
    // changes algorithm between the two reads.
    if (isAlgorithm(seen->algorithmType, AlgorithmType::fsrs7) && grade < 0)
        throw AppException(review_messages::invalidGrade + QString::number(grade));
    // Read before the transaction: the retention's first read may wait for its
    // own lock, which must never be taken while the connection is held.
    const double desiredRetention = Fsrs7RetentionController::instance().desiredRetention();
    std::optional<Fsrs7Inputs> fsrs7;
    if (isAlgorithm(seen->algorithmType, AlgorithmType::fsrs7))
        fsrs7 = Fsrs7Inputs{Fsrs7ParamResolver::instance().resolveWeights(userId, seen->folderId), desiredRetention};

    // Read, schedule and store under one transaction: a second grading of the
    // same task (a double click) waits and then starts from this one's result,
    // so every review-log row belongs to exactly one review.
    std::optional<JournalMark> mark;
    const ReviewTask stored = DatabaseService::transaction([&](platform::Transaction& txn) {
        // The task may have been deleted, graded or moved to another plan since the first read, so
        // existence and algorithm are tested again on this copy.
        const std::optional<ReviewTask> task = TaskDao::getTaskById(userId, taskId);
        if (!task || task->deleteTime)
            throw AppException(review_messages::taskNotFound);
        // getPlanById also returns soft-deleted plans, so a task whose plan was removed is still
        // graded by that plan's rules.
        const std::optional<ReviewPlan> plan = PlanDao::getPlanById(userId, task->planId);
        Completion completion;
        // The task's algorithm is decided first, and an FSRS-7 task takes this path whatever its
        // plan's type. SM-19 needs a plan row of type "sm19". What remains, including a task whose
        // plan row is not found, goes to the fixed stages, where the grade is not used.
        if (isAlgorithm(task->algorithmType, AlgorithmType::fsrs7)) {
            if (!fsrs7) // switched to FSRS-7 since the first read; the resolver reads without its lock
                fsrs7 = Fsrs7Inputs{Fsrs7ParamResolver::instance().resolveWeights(userId, task->folderId),
                                    desiredRetention};
            completion = completeFsrs7Task(userId, *task, plan, grade, *fsrs7);
        } else if (plan && plan->planType == sm19PlanType) {
            completion = completeSm19Task(userId, *task, *plan, grade);
        } else {
            completion = completeEbbinghausTask(userId, *task, plan);
        }
        mark = storeCompletion(txn, userId, completion);
        return completion.task;
    });

    // Reached only once the transaction has returned, so a grading that failed to store is not
    // reported to the service.
    syncCompleteToServer(userId, taskId, mark);
    // The clock moves on after the schedule was computed from its current time. Moving it earlier
    // would shift the due time of this very review.
    TimeClockController::instance().advanceAfterReview();
    return stored;
}

ReviewRepositoryImpl::Completion ReviewRepositoryImpl::completeFsrs7Task(const QString& userId, const ReviewTask& task,
                                                                         const std::optional<ReviewPlan>& plan,
                                                                         int grade, const Fsrs7Inputs& inputs) const
{
    if (grade < 0)
        throw AppException(review_messages::invalidGrade + QString::number(grade));
    review_grading::Outcome outcome = review_grading::gradeFsrs7(task, plan, grade, TimeClock::instance()->now(),
                                                                 inputs.weights, inputs.desiredRetention);
    // The user is set from the argument, as the row and the journal entry are both built from this
    // task.
    outcome.task.userId = userId;
    Completion completion{outcome.task, std::nullopt};
    if (const auto& log = outcome.log) {
        // The log row gets a fresh UUID of its own and points back to the review through the task,
        // plan and folder ids.
        completion.log = Fsrs7ReviewLogRecord::fromCompletion(
            task.folderId, log->grade, UuidUtil::generateUuid(), log->previousReviewTime, log->nextReviewTime,
            log->reviewTime, std::optional<QString>(task.planId), task.id.value_or(QString()), userId);
    }
    return completion;
}

ReviewRepositoryImpl::Completion ReviewRepositoryImpl::completeSm19Task(const QString& userId, const ReviewTask& task,
                                                                        const ReviewPlan& plan, int grade) const
{
    // Read anew at each grading, so a changed setting applies from the next review on.
    const double k = readK();
    // The stored score is looked up only for a task that takes a personal stability; for others
    // the default is passed.
    const double personal = review_grading::takesPersonalStability(task) ? readInitialStability()
                                                                         : review_grading::sm19DefaultInitialStability;
    // Two clocks go in: the application clock, which can be advanced, and the system clock, on
    // which SM-19 due times are based.
    ReviewTask next = review_grading::gradeSm19(task, plan, grade, TimeClock::instance()->now(), systemNow(), k,
                                                personal);
    next.userId = userId;
    return {next, std::nullopt};
}

ReviewRepositoryImpl::Completion ReviewRepositoryImpl::completeEbbinghausTask(
    const QString& userId, const ReviewTask& task, const std::optional<ReviewPlan>& plan) const
{
    ReviewTask next = review_grading::gradeFixedStages(task, plan, TimeClock::instance()->now());
    next.userId = userId;
    return {next, std::nullopt};
}

std::optional<qint64> ReviewRepositoryImpl::calculateNextReviewTime(const std::optional<ReviewPlan>& plan,
                                                                    qsizetype index, const QDateTime& now)
{
    return review_grading::stageDueTime(plan, index, now);
}

std::optional<JournalMark> ReviewRepositoryImpl::storeCompletion(platform::Transaction& txn, const QString& userId,
                                                                 const Completion& completion) const
{
    // Runs in the caller's transaction, without savepoints: the task row, the
    // log row and both journal rows commit together or not at all, and pages
    // written under a savepoint are also copied to its journal (a temporary
    // file once past 64 KiB, which every grading was).
    const QString taskId = completion.task.id.value_or(QString());
    // Looks for the row by id to choose between insert and update. The completion must already
    // carry its user id, because the whole task is written.
    const platform::Rows existing = txn.query(
        u"user_plan_task"_s,
        {.columns = {u"id"_s}, .where = u"id = ?"_s, .whereArgs = {platform::toUtf8(taskId)}, .limit = 1});
    if (existing.empty())
        txn.insert(u"user_plan_task"_s, completion.task.toJson());
    else
        txn.update(u"user_plan_task"_s, completion.task.toJson(), u"id = ?"_s, {platform::toUtf8(taskId)});
    if (completion.log)
        Fsrs7ReviewLogDao::insertInTxn(txn, completion.log->toJson());
    ChangeCollector changes = journal(userId);
    // This mark lets the caller's service call settle the task's journal entry once it succeeds.
    const std::optional<JournalMark> taskMark = changes.recordChange(txn, completion.task.toServerJson(), taskId,
                                                                     sync_entity::task, sync_operation::update);
    // The mark of the log entry is dropped, so the direct call is handed the task's entry alone.
    if (completion.log)
        changes.recordChange(txn, completion.log->toServerJson(), completion.log->id.value_or(QString()),
                             sync_entity::reviewLog, sync_operation::create);
    return taskMark;
}

double ReviewRepositoryImpl::readK()
{
    try {
        const platform::Json value = StorageService().get(u"retention_k"_s);
        double k = defaultK;
        // A JSON float is taken as it is; another non-null value is read through its text. So the
        // string " 2.5 " gives 2.5, and "abc" gives the default 4.0.
        if (value.is_number_float()) {
            k = value.get<double>();
        } else if (!value.is_null()) {
            bool ok = false;
            const double parsed = platform::textOf(value).trimmed().toDouble(&ok);
            k = ok ? parsed : defaultK;
        }
        // Tested before the clamp: NaN compares false with both bounds, so std::clamp would return
        // it unchanged.
        if (std::isnan(k))
            return defaultK;
        // For example 0.1 becomes 0.3 and 7 becomes 4.0.
        return std::clamp(k, minK, maxK);
    } catch (const std::exception&) {
        return defaultK; // a bad setting must not stop a review
    }
}

// A missing score or one that is no whole number, such as "7.5", falls through to the default
// without a log line. An exception is logged and ends at the same default, so grading can go on.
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
    return review_grading::sm19DefaultInitialStability;
}

} // namespace bw

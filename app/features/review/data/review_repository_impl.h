#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/features/review/data/plan_dao.h"
#include "app/core/journal/change_collector.h"
#include "app/features/review/domain/review_repository.h"

class QThreadPool;

namespace bw {

class PlanApiService;
class TaskApiService;

struct ReviewRepositoryOptions
{
    // Whether a direct service write may be tried now (runs on the worker):
    // SyncCheckService::canSync in the application.
    std::function<bool()> canSync = {}; // empty: never
    QThreadPool* pool = nullptr;        // null: the process pool
    // The system clock, for journal-free record times (plans, batches,
    // deletions) and SM-19 due times; the application clock is TimeClock.
    std::function<QDateTime()> systemNow = {};
};

// The one implementation of ReviewRepository: local rows first, journalled,
// then sent to the service in the background when a direct write is allowed.
// Background jobs hold the API services, never the repository, so it may go
// away while they run.
class ReviewRepositoryImpl final : public ReviewRepository
{
public:
    using Options = ReviewRepositoryOptions;

    ReviewRepositoryImpl(std::shared_ptr<TaskApiService> taskApi, std::shared_ptr<PlanApiService> planApi,
                         Options options = {});

    [[nodiscard]] QList<ReviewPlan> getAllPlans(const QString& userId) override;
    void ensureSystemPlans(const QString& userId) override;
    void savePlan(const QString& userId, const ReviewPlan& plan) override;
    void setDefaultPlan(const QString& userId, const QString& planId) override;
    ReviewPlan ensureDefaultSm19Plan(const QString& userId);
    ReviewPlan ensureDefaultFsrs7Plan(const QString& userId);

    ReviewTask completeTask(const QString& userId, const QString& taskId, int grade) override;

    void saveTask(const QString& userId, const ReviewTask& task) override;
    void saveTasks(const QString& userId, const QList<ReviewTask>& tasks) override;
    [[nodiscard]] std::optional<ReviewTask> getTaskByFolderId(const QString& userId, const QString& noteId) override;
    [[nodiscard]] QList<ReviewTaskVO> getPendingTasksWithNotes(const QString& userId, int limit, int offset) override;
    [[nodiscard]] QList<ReviewTaskVO> getPendingTasksAfter(const QString& userId, int limit, int offset,
                                                           const PendingPageCursor& after) override;
    [[nodiscard]] ReviewGroupCounts getReviewGroupCounts(const QString& userId) override;
    void deleteTasksByFolderIds(const QString& userId, const QStringList& noteIds) override;
    int repairNullUserIds(const QString& userId) override;

    // For ReviewTaskGateway only: a note's first SM-19 task, none when the note
    // already has a live task of any kind.
    std::optional<ReviewTask> createSm19Task(const QString& userId, const QString& noteId);
    // For ReviewTaskGateway only: gives the notes a task on the plan, keeping the
    // memory of a live task of the same algorithm (0 SM-19, anything else FSRS-7).
    void saveOrUpdateByFolderId(const QString& userId, int algorithmType, const QString& noteId,
                                std::optional<qint64> nextReviewTime, const QString& planId);
    void saveOrUpdateByFolderIds(const QString& userId, int algorithmType, const QStringList& noteIds,
                                 std::optional<qint64> nextReviewTime, const QString& planId);

    // SM-19 settings: k in [0.3, 4.0] (4.0 by default) and the initial stability
    // from the working-memory score (3.0 without one). Never fail.
    [[nodiscard]] static double readK();
    [[nodiscard]] static double readInitialStability();
    // Due time after entering stage `index` of a fixed-stage plan; none when the
    // plan has no such stage (the task is finished).
    [[nodiscard]] static std::optional<qint64> calculateNextReviewTime(const std::optional<ReviewPlan>& plan,
                                                                       qsizetype index, const QDateTime& now);

private:
    struct Completion;
    struct Fsrs7Inputs;
    enum class SystemPlan { sm19, fsrs7 };
    using AfterCommit = QList<std::function<void()>>;

    ReviewPlan ensureOneSystemPlan(const QString& userId, SystemPlan which);
    ReviewPlan ensureSystemPlan(const QString& userId, SystemPlan which, AfterCommit& afterCommit);
    void savePlanLocally(const QString& userId, const ReviewPlan& plan, AfterCommit& afterCommit);
    void saveTaskLocally(const QString& userId, const ReviewTask& task, AfterCommit& afterCommit);
    ReviewTask buildFolderTask(const QString& userId, int algorithmType, const QString& noteId,
                               const std::optional<ReviewTask>& live, std::optional<qint64> nextReviewTime,
                               const QString& planId, qint64 now, double initialStability) const;
    Completion completeFsrs7Task(const QString& userId, const ReviewTask& task, const std::optional<ReviewPlan>& plan,
                                 int grade, const Fsrs7Inputs& inputs) const;
    Completion completeSm19Task(const QString& userId, const ReviewTask& task, const ReviewPlan& plan, int grade) const;
    Completion completeEbbinghausTask(const QString& userId, const ReviewTask& task,
                                      const std::optional<ReviewPlan>& plan) const;
    [[nodiscard]] std::optional<JournalMark> storeCompletion(platform::Transaction& txn, const QString& userId,
                                                             const Completion& completion) const;
    [[nodiscard]] ChangeCollector journal(const QString& userId) const;

    void runInBackground(std::function<void()> job) const;
    void syncPlanToServer(const QString& userId, const ReviewPlan& plan, PlanDao::Write write,
                          std::optional<JournalMark> mark) const;
    void syncTasksToServer(const QString& userId, const QList<ReviewTask>& tasks, QList<JournalMark> marks,
                           const QString& failureText) const;
    void syncDeleteTasksToServer(const QString& userId, const QStringList& taskIds, QList<JournalMark> marks) const;
    void syncTaskUpdatesToServer(const QString& userId, QList<JournalMark> marks) const;
    void syncCompleteToServer(const QString& userId, const QString& taskId, std::optional<JournalMark> mark) const;
    [[nodiscard]] QDateTime systemNow() const;

    std::shared_ptr<TaskApiService> m_taskApi;
    std::shared_ptr<PlanApiService> m_planApi;
    Options m_options;
};

} // namespace bw

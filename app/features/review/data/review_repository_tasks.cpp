// Task creation, reset, cancellation and the pending-review reads.
#include "app/features/review/data/review_repository_impl.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/time/time_clock.h"
#include "app/features/algorithm/data/fsrs7_review_log_dao.h"
#include "app/features/review/data/review_messages.h"
#include "app/features/review/data/task_dao.h"
#include "app/utils/sm19/sm19_algorithm.h"
#include "app/utils/uuid/uuid_util.h"
#include "app/core/journal/sync_item.h"
#include "app/features/review/domain/algorithm_type.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int sm19Algorithm = static_cast<int>(AlgorithmType::sm19);
// Starting value for an SM-19 task. The starting stability has no constant here: it comes from
// readInitialStability(), so callers pass it in.
constexpr double sm19InitialDifficulty = 0.3;
// The two FSRS-7 starting values apply when a note gets its first task or when its task changes
// over from another algorithm.
constexpr double fsrs7InitialStability = 1.0;
constexpr double fsrs7InitialDifficulty = 5.0;

} // namespace

// Stores one task and then starts whatever sends saveTaskLocally queued. The two steps are split
// so that saveTaskLocally can run inside a transaction while the network work stays outside it.
void ReviewRepositoryImpl::saveTask(const QString& userId, const ReviewTask& task)
{
    AfterCommit afterCommit;
    // Row and journal entry together, so a task is never stored unjournalled.
    DatabaseService::transaction([&](platform::Transaction&) { saveTaskLocally(userId, task, afterCommit); });
    // Reached only once the transaction has returned; an exception from it skips this loop, so no
    // send starts for a write that failed.
    for (const auto& start : afterCommit)
        start();
}

// Must run inside the caller's transaction, because it makes two writes that belong together: the
// row and its journal entry. It sends nothing itself; the caller has to run the entries of
// afterCommit once the transaction is through, while this repository still exists, as they hold a
// pointer to it.
void ReviewRepositoryImpl::saveTaskLocally(const QString& userId, const ReviewTask& task, AfterCommit& afterCommit)
{
    const QString taskId = task.id.value_or(QString());
    // getTaskById also finds soft-deleted rows, so saving a task whose id is already stored
    // updates that row instead of inserting the id a second time.
    const bool isNew = !TaskDao::getTaskById(userId, taskId);
    TaskDao::saveTaskToDb(task.toJson(), isNew ? TaskDao::Write::insert : TaskDao::Write::update);
    // The journal gets the server form of the task, while the table gets the form from toJson().
    // Without a returned mark no send is queued.
    const std::optional<JournalMark> mark = journal(userId).recordChange(
        task.toServerJson(), taskId, sync_entity::task, isNew ? sync_operation::create : sync_operation::update);
    // Updates of existing tasks wait for the synchronisation engine.
    if (isNew && mark)
        afterCommit.append([this, userId, task, mark] {
            syncTasksToServer(userId, {task}, {*mark}, review_messages::syncTaskFailed);
        });
}

// Stores a batch in three steps: fill in missing values, write rows and journal in one
// transaction, then start the sends. Unlike saveTask, it sends changed tasks directly as well as
// new ones.
void ReviewRepositoryImpl::saveTasks(const QString& userId, const QList<ReviewTask>& tasks)
{
    if (tasks.isEmpty())
        return;
    // One timestamp serves the whole batch, so tasks saved together share the same update time.
    const qint64 t = systemNow().toMSecsSinceEpoch();
    // The values as stored are what is journalled and sent, so the service
    // does not learn "never due" for a task that is due now on this machine.
    QList<ReviewTask> stored;
    QList<platform::Json> rows;
    stored.reserve(tasks.size());
    rows.reserve(tasks.size());
    // Each task is taken by value, so the caller's list stays as it was.
    for (ReviewTask task : tasks) {
        task.userId = userId;
        // A task without a due time becomes due at once; saveTask, by contrast, fills nothing in.
        if (!task.nextReviewTime)
            task.nextReviewTime = t;
        if (!task.createTime)
            task.createTime = t;
        task.updateTime = t;
        rows.append(task.toJson());
        stored.append(std::move(task));
    }

    QList<ReviewTask> inserted;
    QList<JournalMark> insertedMarks;
    QList<JournalMark> updatedMarks;
    DatabaseService::transaction([&](platform::Transaction&) {
        // Returns the ids that were inserted; the remaining rows were updates. For tasks a, b and
        // c with b already stored it returns a and c, so the journal records a create, an update
        // and a create.
        const QStringList insertedIds = TaskDao::saveTasksToDb(rows);
        const QSet<QString> newIds(insertedIds.begin(), insertedIds.end());
        QList<ChangeRecord> changes;
        changes.reserve(stored.size());
        for (const ReviewTask& task : stored) {
            const QString id = task.id.value_or(QString());
            const bool isNew = newIds.contains(id);
            changes.append(
                {task.toServerJson(), id, sync_entity::task, isNew ? sync_operation::create : sync_operation::update});
            if (isNew)
                inserted.append(task);
        }
        // Marks are sorted by their entity id and not by position, so created and changed tasks
        // each reach their own send below.
        for (const JournalMark& mark : journal(userId).recordChanges(changes))
            (newIds.contains(mark.entityId) ? insertedMarks : updatedMarks).append(mark);
    });
    if (!inserted.isEmpty())
        syncTasksToServer(userId, inserted, insertedMarks, review_messages::syncTasksFailed);
    // Changed tasks (a plan set on a folder) go too, or they would wait for the next synchronisation.
    if (!updatedMarks.isEmpty())
        syncTaskUpdatesToServer(userId, updatedMarks);
}

// Gives a note its first SM-19 task and returns it, or returns nullopt and changes nothing when
// the note already has a live task of either algorithm. A soft-deleted task does not count, so
// such a note gets a new task with a new id.
std::optional<ReviewTask> ReviewRepositoryImpl::createSm19Task(const QString& userId, const QString& noteId)
{
    if (TaskDao::getTaskByFolderId(userId, noteId))
        return std::nullopt;
    // Needed before the task is built: the plan supplies both the plan id and the target that the
    // first due time is calculated from.
    const ReviewPlan plan = ensureDefaultSm19Plan(userId);
    const double k = readK();
    const double s0 = readInitialStability();
    const qint64 now = TimeClock::instance()->now().toMSecsSinceEpoch();

    ReviewTask task;
    task.id = UuidUtil::generateUuid();
    task.userId = userId;
    task.planId = plan.id.value_or(QString());
    task.folderId = noteId;
    task.currentStage = 0;
    task.nextReviewTime = Sm19Algorithm::calculateFirstReviewTime(k, s0, plan.targetR, systemNow()).toMSecsSinceEpoch();
    task.stability = s0;
    task.difficulty = sm19InitialDifficulty;
    task.algorithmType = sm19Algorithm;
    task.lastGrade = -1;
    task.version = 1;
    task.createTime = now;
    task.updateTime = now;
    saveTask(userId, task);
    return task;
}

// Builds the task a note should have after a plan is set, without storing it. If the live task
// uses the same algorithm, its memory values and counters carry over; otherwise they restart. For
// example, an FSRS-7 task at version 4 moved to SM-19 keeps its id and creation time, gets
// initialStability and difficulty 0.3, and becomes version 5.
ReviewTask ReviewRepositoryImpl::buildFolderTask(const QString& userId, int algorithmType, const QString& noteId,
                                                 const std::optional<ReviewTask>& live,
                                                 std::optional<qint64> nextReviewTime, const QString& planId,
                                                 qint64 now, double initialStability) const
{
    const bool isSm19 = algorithmType == sm19Algorithm;
    const bool keepsMemory = live && live->algorithmType == algorithmType;
    ReviewTask task;
    if (keepsMemory) {
        // Copies everything; the assignments after the branch then overwrite the schedule, so what
        // survives is stability, difficulty, the counters and the last grade.
        task = *live;
    } else {
        task.stability = isSm19 ? initialStability : fsrs7InitialStability;
        task.difficulty = isSm19 ? sm19InitialDifficulty : fsrs7InitialDifficulty;
        task.stabilityFast.reset();
        task.reviewCount = 0;
        task.lapseCount = 0;
        task.lastGrade = -1;
        task.consecutiveSuccesses = 0;
    }
    // Reusing the live id makes the save an update of the same row; a new id would leave the note
    // with two live tasks.
    task.id = live ? live->id : std::optional<QString>(UuidUtil::generateUuid());
    task.userId = userId;
    task.planId = planId;
    task.folderId = noteId;
    // The stage and the last review time restart even when the memory values are kept.
    task.currentStage = 0;
    task.lastReviewTime.reset();
    task.nextReviewTime = nextReviewTime;
    task.algorithmType = algorithmType;
    task.version = live ? live->version + 1 : 1;
    task.createTime = live ? live->createTime : std::optional<qint64>(now);
    task.updateTime = now;
    task.deleteTime.reset();
    return task;
}

void ReviewRepositoryImpl::saveOrUpdateByFolderId(const QString& userId, int algorithmType, const QString& noteId,
                                                  std::optional<qint64> nextReviewTime, const QString& planId)
{
    const std::optional<ReviewTask> live = TaskDao::getTaskByFolderId(userId, noteId);
    const qint64 now = TimeClock::instance()->now().toMSecsSinceEpoch();
    // The setting is read for SM-19 alone, as buildFolderTask uses its own constant for the other
    // case.
    const double s0 = algorithmType == sm19Algorithm ? readInitialStability() : fsrs7InitialStability;
    saveTask(userId, buildFolderTask(userId, algorithmType, noteId, live, nextReviewTime, planId, now, s0));
}

// Does for many notes what saveOrUpdateByFolderId does for one, with a single lookup of the live
// tasks, one time and one starting stability for the whole batch.
void ReviewRepositoryImpl::saveOrUpdateByFolderIds(const QString& userId, int algorithmType, const QStringList& noteIds,
                                                   std::optional<qint64> nextReviewTime, const QString& planId)
{
    if (noteIds.isEmpty())
        return;
    const qint64 now = TimeClock::instance()->now().toMSecsSinceEpoch();
    const QHash<QString, ReviewTask> live = TaskDao::getTasksByFolderIds(userId, noteIds);
    const double s0 = algorithmType == sm19Algorithm ? readInitialStability() : fsrs7InitialStability;
    QList<ReviewTask> tasks;
    tasks.reserve(noteIds.size());
    for (const QString& noteId : noteIds) {
        const auto found = live.constFind(noteId);
        // A note missing from the result has no live task; nullopt makes buildFolderTask start a
        // new one.
        const std::optional<ReviewTask> current = found == live.constEnd() ? std::nullopt
                                                                           : std::optional<ReviewTask>(*found);
        tasks.append(buildFolderTask(userId, algorithmType, noteId, current, nextReviewTime, planId, now, s0));
    }
    // Because saveTasks fills in missing due times, calling this without nextReviewTime makes the
    // tasks due now.
    saveTasks(userId, tasks);
}

std::optional<ReviewTask> ReviewRepositoryImpl::getTaskByFolderId(const QString& userId, const QString& noteId)
{
    return TaskDao::getTaskByFolderId(userId, noteId);
}

// The limit is ignored: the page size is fixed in the DAO, so callers must not take a page longer
// than their limit for an error.
QList<ReviewTaskVO> ReviewRepositoryImpl::getPendingTasksWithNotes(const QString& userId, int /*limit*/, int offset)
{
    return TaskDao::getPendingTasksWithNotes(userId, offset);
}

// Neither limit nor offset has an effect; the cursor alone decides where the page starts.
QList<ReviewTaskVO> ReviewRepositoryImpl::getPendingTasksAfter(const QString& userId, int /*limit*/, int /*offset*/,
                                                               const PendingPageCursor& after)
{
    return TaskDao::getPendingTasksAfter(userId, after);
}

ReviewGroupCounts ReviewRepositoryImpl::getReviewGroupCounts(const QString& userId)
{
    return TaskDao::getReviewGroupCounts(userId);
}

void ReviewRepositoryImpl::deleteTasksByFolderIds(const QString& userId, const QStringList& noteIds)
{
    if (noteIds.isEmpty())
        return;
    QStringList taskIds;
    QList<JournalMark> marks;
    // Tasks, their logs and the journal change together, so a failure leaves
    // neither live logs of a deleted task nor an unjournalled deletion.
    DatabaseService::transaction([&](platform::Transaction&) {
        // The ids must be read before the soft delete, since the lookup matches live tasks only
        // and would find nothing afterwards.
        taskIds = TaskDao::getTaskIdsByFolderIds(userId, noteIds);
        // Leaves the lambda only; the empty list then also skips the send after the transaction.
        if (taskIds.isEmpty())
            return;
        // Tasks and their logs get the same deletion time.
        const qint64 t = systemNow().toMSecsSinceEpoch();
        TaskDao::batchSoftDeleteTasksByFolderIds(userId, noteIds, t);
        Fsrs7ReviewLogDao::softDeleteByTaskIds(userId, taskIds, t);
        QList<ChangeRecord> changes;
        changes.reserve(taskIds.size());
        for (const QString& id : taskIds)
            changes.append(
                {platform::Json{{"id", platform::toUtf8(id)}}, id, sync_entity::task, sync_operation::remove});
        marks = journal(userId).recordChanges(changes);
    });
    if (!taskIds.isEmpty())
        syncDeleteTasksToServer(userId, taskIds, marks);
}

int ReviewRepositoryImpl::repairNullUserIds(const QString& userId)
{
    return TaskDao::repairNullUserId(userId);
}

} // namespace bw

/*
 * Creates review tasks for notes and moves them between plans. Each operation is packed as a job
 * that takes the repository and a user id; run hands it to runThen and passes the outcome to the
 * callbacks, while blockingTaskCreator calls the same kind of job directly. The plan type decides
 * which algorithm a task is stored with. Due times are milliseconds since the epoch, and a task
 * without a given time is due at once.
 */
#include "app/features/review/application/review_task_gateway.h"

#include "app/core/time/time_clock.h"
#include "app/features/review/data/review_repository_impl.h"
#include "platform/state/run_then.h"
#include "app/features/review/domain/algorithm_type.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int sm19Algorithm = static_cast<int>(AlgorithmType::sm19);
constexpr int fsrs7Algorithm = static_cast<int>(AlgorithmType::fsrs7);

// Jobs take the time from the app's TimeClock, so due times follow that clock and not a direct
// system call.
qint64 appNowMs()
{
    return TimeClock::instance()->now().toMSecsSinceEpoch();
}

} // namespace

ReviewTaskGateway::ReviewTaskGateway(Access access, QObject* parent)
    : QObject(parent)
    , m_access(std::move(access))
{
}

int ReviewTaskGateway::algorithmTypeFor(const ReviewPlan& plan)
{
    // Any other plan type, an empty one included, falls to the second algorithm.
    return plan.planType == u"sm19"_s ? sm19Algorithm : fsrs7Algorithm;
}

void ReviewTaskGateway::run(Job job, ReviewDone done, ReviewFailed failed)
{
    // User and repository are fetched while the captures are built, before the job starts. A user
    // change during the job does not redirect it.
    platform::runThen(
        this,
        [repository = m_access.repository(), userId = m_access.currentUserId(), job = std::move(job)] {
            job(*repository, userId);
        },
        [done = std::move(done)] {
            if (done)
                done();
        },
        [failed = std::move(failed)](const AppException& e) {
            if (failed)
                failed(e);
        });
}

ReviewTaskGateway::Job ReviewTaskGateway::firstTaskJob(const QString& noteId, const std::optional<ReviewPlan>& plan)
{
    // The empty test must stay first, since the second half dereferences the plan. No plan at all
    // is handled like an sm19 plan.
    if (!plan || algorithmTypeFor(*plan) == sm19Algorithm) {
        return [noteId](ReviewRepositoryImpl& repository, const QString& userId) {
            (void)repository.createSm19Task(userId, noteId);
        };
    }
    // The clock is read when the job runs, so the new task is due from that moment. A plan without
    // an id is passed on as an empty string.
    return [noteId, planId = plan->id.value_or(QString())](ReviewRepositoryImpl& repository, const QString& userId) {
        repository.saveOrUpdateByFolderId(userId, fsrs7Algorithm, noteId, appNowMs(), planId);
    };
}

void ReviewTaskGateway::createSm19Task(const QString& noteId, ReviewDone done, ReviewFailed failed)
{
    // The empty plan selects the sm19 branch of firstTaskJob.
    run(firstTaskJob(noteId, std::nullopt), std::move(done), std::move(failed));
}

void ReviewTaskGateway::createTaskForNote(const QString& noteId, const ReviewPlan& plan, ReviewDone done,
                                          ReviewFailed failed)
{
    run(firstTaskJob(noteId, plan), std::move(done), std::move(failed));
}

std::function<void(const QString&)> ReviewTaskGateway::blockingTaskCreator(const std::optional<ReviewPlan>& plan) const
{
    // User and repository are fixed when the creator is made, so a batch of notes stays with one
    // user. Each call works on the calling thread, and an exception from the repository goes
    // straight to that caller instead of to a failed callback.
    return [repository = m_access.repository(), userId = m_access.currentUserId(), plan](const QString& noteId) {
        firstTaskJob(noteId, plan)(*repository, userId);
    };
}

void ReviewTaskGateway::switchTaskPlan(const QString& noteId, const ReviewPlan& plan, ReviewDone done,
                                       ReviewFailed failed)
{
    run(
        [noteId, type = algorithmTypeFor(plan), planId = plan.id.value_or(QString())](ReviewRepositoryImpl& repository,
                                                                                      const QString& userId) {
            const std::optional<ReviewTask> live = repository.getTaskByFolderId(userId, noteId);
            // Keeps the note's schedule across the switch: a live task due at 5000 is saved again
            // with 5000, whether that is past or future. Only a note with no task, or a task with
            // no due time, becomes due now.
            const qint64 due = live && live->nextReviewTime ? *live->nextReviewTime : appNowMs();
            repository.saveOrUpdateByFolderId(userId, type, noteId, due, planId);
        },
        std::move(done), std::move(failed));
}

void ReviewTaskGateway::saveOrUpdateByFolderId(const QString& noteId, int algorithmType,
                                               std::optional<qint64> nextReviewTime, const QString& planId,
                                               ReviewDone done, ReviewFailed failed)
{
    // A task stored without a due time is never due again: moving one note to
    // a plan must not retire it, and several notes moved at once are due now too.
    run(
        [noteId, algorithmType, nextReviewTime, planId](ReviewRepositoryImpl& repository, const QString& userId) {
            repository.saveOrUpdateByFolderId(userId, algorithmType, noteId, nextReviewTime.value_or(appNowMs()),
                                              planId);
        },
        std::move(done), std::move(failed));
}

void ReviewTaskGateway::saveOrUpdateByFolderIds(const QStringList& noteIds, int algorithmType,
                                                std::optional<qint64> nextReviewTime, const QString& planId,
                                                ReviewDone done, ReviewFailed failed)
{
    run(
        [noteIds, algorithmType, nextReviewTime, planId](ReviewRepositoryImpl& repository, const QString& userId) {
            // The whole list goes to the repository in one call, with one algorithm, due time and
            // plan for all its notes.
            repository.saveOrUpdateByFolderIds(userId, algorithmType, noteIds, nextReviewTime, planId);
        },
        std::move(done), std::move(failed));
}

} // namespace bw

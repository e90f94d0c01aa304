/*
 * Loads the optimizer's figures, trains weights and rolls them back, each as a worker job started
 * by runThen whose callbacks fold the outcome into one state through copyWith. m_run is set only
 * while a training is in flight: it blocks a second run, keeps the shown status on training and
 * carries the step counters that the job writes and the timer polls. m_loadGeneration numbers the
 * loads so that only the newest may write its figures, and a finished training raises it too. Jobs
 * capture copies and shared pointers, not the controller, which may be destroyed while they run.
 */
#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"

#include <atomic>
#include <chrono>
#include <stop_token>

#include <QDateTime>
#include <QTimer>

#include "app/features/algorithm/application/fsrs7_training_repository.h"
#include "app/features/algorithm/application/fsrs7_training_sequences.h"
#include "app/features/algorithm/data/fsrs7_review_log_dao.h"
#include "app/features/algorithm/optimizer/fsrs7_optimizer_messages.h"
#include "app/utils/logging/app_logger.h"
#include "platform/state/run_then.h"

namespace bw {

using namespace Qt::StringLiterals;
namespace msg = fsrs7_optimizer_messages;

namespace {

// How often the UI thread looks at the trainer's step counter.
constexpr auto progressPollInterval = std::chrono::milliseconds(100);

// Callbacks are optional, and calling an empty std::function throws std::bad_function_call.
void finish(const Fsrs7OptimizerController::Done& done)
{
    if (done)
        done();
}

// Builds the row that is both saved and shown. Both times take the same nowMs, so a retrained
// profile carries a fresh createTime as well.
Fsrs7ParamProfile globalProfileFrom(const QString& userId, const Fsrs7TrainingResult& result, qint64 nowMs)
{
    Fsrs7ParamProfile p;
    p.id = Fsrs7ParamProfile::globalIdFor(userId);
    p.userId = userId;
    p.configType = QString::fromLatin1(fsrs7ConfigType);
    p.scopeType = QString::fromLatin1(fsrs7GlobalScope);
    p.scopeId = QString();
    p.weights = result.weights;
    p.reviewCount = result.reviewCount;
    p.converged = result.converged;
    p.trainerVersion = QString::fromLatin1(fsrs7TrainerVersion);
    p.version = 1;
    p.createTime = nowMs;
    p.updateTime = nowMs;
    return p;
}

// The wording follows converged, not a comparison with the required count. An unconverged run on
// 57 reviews reads 已应用临时权重（复习记录不足 200 条）。 训练样本：57/200.
QString resultText(const Fsrs7TrainingResult& result)
{
    const QString required = QString::number(fsrs7RequiredReviewCount);
    const QString head = result.converged ? msg::converged : msg::provisionalBefore + required + msg::provisionalAfter;
    return head + msg::samples + QString::number(result.reviewCount) + u'/' + required;
}

} // namespace

Fsrs7OptimizerState Fsrs7OptimizerState::copyWith(const Changes& c) const
{
    Fsrs7OptimizerState next = *this;
    if (c.status)
        next.status = *c.status;
    if (c.reviewLogCount)
        next.reviewLogCount = *c.reviewLogCount;
    if (c.clearProfile)
        next.globalProfile.reset();
    else if (c.globalProfile)
        next.globalProfile = c.globalProfile;
    if (c.clearObservedRetention)
        next.observedRetention.reset();
    else if (c.observedRetention)
        next.observedRetention = c.observedRetention;
    if (c.message)
        next.message = c.message;
    next.requiredReviewCount = fsrs7RequiredReviewCount;
    return next;
}

// Shared between the UI thread and the training job; the job never touches
// the controller.
struct Fsrs7OptimizerController::Run
{
    QString userId;
    std::stop_source stop;
    // Written by the job's onProgress and read by reportProgress on the UI thread, hence atomic.
    std::atomic<int> stepsDone = 0;
    std::atomic<int> stepsTotal = 0;
    // No real step count equals -1, so the first poll with a known total is reported.
    int reportedDone = -1; // UI thread only
};

struct Fsrs7OptimizerController::Loaded
{
    qint64 count = 0;
    std::optional<Fsrs7ParamProfile> profile;
    std::optional<double> retention;
};

struct Fsrs7OptimizerController::Trained
{
    Fsrs7TrainingResult result;
    Fsrs7ParamProfile profile;
};

Fsrs7OptimizerController::Fsrs7OptimizerController(CurrentUserId currentUserId,
                                                   std::shared_ptr<Fsrs7TrainingRepository> repository, QObject* parent)
    : StateNotifier(Fsrs7OptimizerState{}, parent)
    , m_currentUserId(std::move(currentUserId))
    , m_repository(std::move(repository))
    , m_progressTimer(new QTimer(this))
{
    m_progressTimer->setInterval(progressPollInterval);
    connect(m_progressTimer, &QTimer::timeout, this, &Fsrs7OptimizerController::reportProgress);
}

// The job holds its own reference to Run, so the stop state outlives the controller.
Fsrs7OptimizerController::~Fsrs7OptimizerController()
{
    // The pool would otherwise keep training for nobody.
    if (m_run)
        m_run->stop.request_stop();
}

Fsrs7OptimizerStatus Fsrs7OptimizerController::settled(Fsrs7OptimizerStatus status) const
{
    return m_run ? Fsrs7OptimizerStatus::training : status;
}

void Fsrs7OptimizerController::load(Done done)
{
    // Example: loads 1 and 2 overlap and 1 ends last. Its ticket 1 no longer equals the generation
    // 2, so its figures are dropped, though its done still runs.
    const auto ticket = ++m_loadGeneration;
    setState(state().copyWith({.status = settled(Fsrs7OptimizerStatus::loading)}));
    // The user id is read in the capture list, thus on the UI thread at the time of the call, not
    // later in the job.
    platform::runThen(
        this,
        [repository = m_repository, userId = m_currentUserId()] {
            Loaded loaded;
            loaded.count = Fsrs7ReviewLogDao::countByUser(userId);
            loaded.profile = repository->getGlobalProfile(userId);
            if (loaded.profile) {
                const Fsrs7RetentionStats stats = Fsrs7ReviewLogDao::getRetentionStats(userId);
                // Guards the division. With 200 reviews and 30 lapses the retention is 1 - 30 /
                // 200 = 0.85.
                if (stats.reviews >= 1)
                    loaded.retention = 1.0 - static_cast<double>(stats.lapses) / static_cast<double>(stats.reviews);
            }
            return loaded;
        },
        [this, ticket, done](const Loaded& loaded) {
            if (ticket == m_loadGeneration) {
                // copyWith keeps what is not given, so an absent profile or retention needs its
                // clear flag, or the previous figures would stay on show.
                setState(state().copyWith({.status = settled(Fsrs7OptimizerStatus::ready),
                                           .reviewLogCount = loaded.count,
                                           .globalProfile = loaded.profile,
                                           .clearProfile = !loaded.profile,
                                           .observedRetention = loaded.retention,
                                           .clearObservedRetention = !loaded.retention}));
            }
            finish(done);
        },
        [this, ticket, done](const AppException& e) {
            AppLogger::e(msg::loadFailedRecord, e.message());
            if (ticket == m_loadGeneration)
                setState(state().copyWith(
                    {.status = settled(Fsrs7OptimizerStatus::error), .message = msg::loadFailed + e.message()}));
            finish(done);
        });
}

void Fsrs7OptimizerController::train(Done done)
{
    // The status alone is no guard: a load during a run shows ready again.
    if (m_run || state().status == Fsrs7OptimizerStatus::training) {
        // A refused call still runs done, so a caller waiting on it is not left hanging.
        finish(done);
        return;
    }
    auto run = std::make_shared<Run>();
    // The weights belong to whoever is signed in now, even if that changes mid-run.
    run->userId = m_currentUserId();
    m_run = run;
    setState(state().copyWith({.status = Fsrs7OptimizerStatus::training}));
    m_progressTimer->start();

    platform::runThen(
        this,
        [run, repository = m_repository, trainer = m_trainer] {
            const auto sequences = fsrs7TrainingSequencesFromLog(Fsrs7ReviewLogDao::getTrainingRowsByUser(run->userId));
            const Fsrs7TrainingControl control{.stopToken = run->stop.get_token(),
                                               .onProgress = [run](int stepsDone, int stepsTotal) {
                                                   // Total before count: reportProgress reads them the
                                                   // other way round, so a non-zero count it sees comes
                                                   // with its total.
                                                   run->stepsTotal.store(stepsTotal);
                                                   run->stepsDone.store(stepsDone);
                                               }};
            const std::optional<Fsrs7TrainingResult> result = trainer.train(sequences, control);
            // Throwing here leaves the job before the save, so a stopped run stores nothing.
            if (!result)
                throw AppException(msg::trainingStopped);
            Trained trained{*result, globalProfileFrom(run->userId, *result, QDateTime::currentMSecsSinceEpoch())};
            // Saved on the worker before the UI hears of it: a failing save ends in failTraining,
            // and a switch of account does not lose the weights.
            repository->saveGlobalProfile(trained.profile);
            return trained;
        },
        [this, run, done](const Trained& trained) { finishTraining(run, trained, done); },
        [this, run, done](const AppException& e) { failTraining(run, e.message(), done); });
}

void Fsrs7OptimizerController::finishTraining(const std::shared_ptr<Run>& run, const Trained& trained, const Done& done)
{
    // Must come before the load below, whose status settled would otherwise turn into training.
    m_run.reset();
    m_progressTimer->stop();
    ++m_loadGeneration; // a load started before this result read older rows
    const Fsrs7TrainingResult& r = trained.result;
    AppLogger::i(msg::trainedRecord + QString::number(r.reviewCount) + u" 条日志, retention="_s
                 + QString::number(r.observedRetention, 'f', 4) + u", converged="_s
                 + (r.converged ? u"true"_s : u"false"_s) + u", trainer="_s + QString::fromLatin1(fsrs7TrainerVersion));
    if (m_currentUserId() != run->userId) {
        // Another account is signed in now: its own figures replace these.
        load(done);
        return;
    }
    setState(state().copyWith({.status = Fsrs7OptimizerStatus::ready,
                               .reviewLogCount = r.reviewCount,
                               .globalProfile = trained.profile,
                               .observedRetention = r.observedRetention,
                               .message = resultText(r)}));
    finish(done);
}

// The previous profile and figures stay shown. m_loadGeneration is left alone, so a load in flight
// can still deliver its rows.
void Fsrs7OptimizerController::failTraining(const std::shared_ptr<Run>& run, const QString& error, const Done& done)
{
    m_run.reset();
    m_progressTimer->stop();
    AppLogger::e(msg::trainFailedRecord + run->userId, error);
    setState(state().copyWith({.status = Fsrs7OptimizerStatus::error, .message = msg::trainFailed + error}));
    finish(done);
}

void Fsrs7OptimizerController::reportProgress()
{
    if (!m_run)
        return;
    const int stepsDone = m_run->stepsDone.load();
    const int stepsTotal = m_run->stepsTotal.load();
    // The total is 0 until the first batch step is done. Polls that see 12, 12 and 13 steps emit
    // twice.
    if (stepsTotal <= 0 || stepsDone == m_run->reportedDone)
        return;
    m_run->reportedDone = stepsDone;
    emit trainingProgress(stepsDone, stepsTotal);
}

// done is passed on to load, so it runs after the reload has ended; only a failed rollback calls
// it here.
void Fsrs7OptimizerController::rollback(Done done)
{
    platform::runThen(
        this, [repository = m_repository, userId = m_currentUserId()] { repository->rollbackAll(userId); },
        [this, done] {
            // Cleared at once instead of waiting for the reload. The message survives that reload,
            // because a successful load gives none.
            setState(
                state().copyWith({.clearProfile = true, .clearObservedRetention = true, .message = msg::rolledBack}));
            load(done);
        },
        [this, done](const AppException& e) {
            setState(state().copyWith(
                {.status = settled(Fsrs7OptimizerStatus::error), .message = msg::rollbackFailed + e.message()}));
            finish(done);
        });
}

} // namespace bw

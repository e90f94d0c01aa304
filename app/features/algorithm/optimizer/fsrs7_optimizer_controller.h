#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QtGlobal>

#include "app/features/algorithm/data/fsrs7_param_profile.h"
#include "app/features/algorithm/domain/fsrs7_trainer.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

class QTimer;

namespace bw {

class Fsrs7TrainingRepository;

enum class Fsrs7OptimizerStatus { idle, loading, training, ready, error };

inline constexpr qint64 fsrs7RequiredReviewCount = 200;

struct Fsrs7OptimizerState
{
    Fsrs7OptimizerStatus status = Fsrs7OptimizerStatus::idle;
    qint64 reviewLogCount = 0;
    qint64 requiredReviewCount = fsrs7RequiredReviewCount;
    std::optional<Fsrs7ParamProfile> globalProfile;
    std::optional<double> observedRetention;
    std::optional<QString> message;

    // A value not given keeps the old one; the clear flags win over a given
    // value; the message can be replaced but not cleared.
    struct Changes
    {
        std::optional<Fsrs7OptimizerStatus> status = {};
        std::optional<qint64> reviewLogCount = {};
        std::optional<Fsrs7ParamProfile> globalProfile = {};
        bool clearProfile = false;
        std::optional<double> observedRetention = {};
        bool clearObservedRetention = false;
        std::optional<QString> message = {};
    };
    [[nodiscard]] Fsrs7OptimizerState copyWith(const Changes& c) const;
    bool operator==(const Fsrs7OptimizerState&) const = default;
};

// Trains personal FSRS-7 weights from the current user's review log, shows
// the stored global profile and the observed retention, and rolls back to the
// defaults. Database work and the trainer run on the worker pool; the state
// is set on the UI thread. Nothing is thrown to callers: failures end in
// status error with a message.
class Fsrs7OptimizerController final : public platform::StateNotifier<Fsrs7OptimizerState>
{
    Q_OBJECT
public:
    using CurrentUserId = std::function<QString()>; // "" without a user; read on the UI thread
    using Done = std::function<void()>;

    Fsrs7OptimizerController(CurrentUserId currentUserId, std::shared_ptr<Fsrs7TrainingRepository> repository,
                             QObject* parent = nullptr);
    ~Fsrs7OptimizerController() override;

    // done (optional) runs once the state is set, or at once when the result
    // was superseded by a newer load or a finished training.
    void load(Done done = {});
    // Ignored while a training runs.
    void train(Done done = {});
    void rollback(Done done = {});

    [[nodiscard]] bool isTrainingRunning() const { return m_run != nullptr; }

signals:
    // Steps done out of the run's steps, on the UI thread while training runs.
    void trainingProgress(int done, int total);

private:
    struct Run;
    struct Loaded;
    struct Trained;

    void finishTraining(const std::shared_ptr<Run>& run, const Trained& trained, const Done& done);
    void failTraining(const std::shared_ptr<Run>& run, const QString& error, const Done& done);
    void reportProgress();
    // While a training runs its status stays shown, whatever else finishes.
    [[nodiscard]] Fsrs7OptimizerStatus settled(Fsrs7OptimizerStatus status) const;

    CurrentUserId m_currentUserId;
    std::shared_ptr<Fsrs7TrainingRepository> m_repository;
    TrueFsrs7Trainer m_trainer;
    std::uint64_t m_loadGeneration = 0;
    std::shared_ptr<Run> m_run; // the training in flight, if any
    QTimer* m_progressTimer = nullptr;
};

extern const platform::Provider<Fsrs7TrainingRepository> fsrs7TrainingRepositoryProvider;
extern const platform::Provider<Fsrs7OptimizerController> fsrs7OptimizerProvider;
// The optimizer's state, for the review screens' status texts.
extern const platform::Provider<Fsrs7OptimizerState> fsrs7TrainingStatusProvider;

} // namespace bw

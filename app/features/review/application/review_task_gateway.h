#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/features/review/application/review_state_access.h"
#include "app/features/review/domain/review_plan.h"
#include "platform/state/provider.h"

namespace bw {

class ReviewRepositoryImpl;

// The one way other parts create a note's review task or move a note to
// another plan. A plan of type "sm19" gives an SM-19 task (algorithm 0); any
// other plan, fixed stages included, gives an FSRS-7 task (algorithm 1).
// Each operation completes once the task rows are stored and journalled; the
// service calls go on in the background.
class ReviewTaskGateway final : public QObject
{
    Q_OBJECT
public:
    struct Access
    {
        std::function<QString()> currentUserId; // "" without a user
        std::function<std::shared_ptr<ReviewRepositoryImpl>()> repository;
    };

    explicit ReviewTaskGateway(Access access, QObject* parent = nullptr);

    // A first task on the user's SM-19 system plan, unless the note has a live task.
    void createSm19Task(const QString& noteId, ReviewDone done = {}, ReviewFailed failed = {});
    // Due now on the plan; an SM-19 plan always means the system plan.
    void createTaskForNote(const QString& noteId, const ReviewPlan& plan, ReviewDone done = {},
                           ReviewFailed failed = {});
    // Keeps the live task's due time (now when it has none).
    void switchTaskPlan(const QString& noteId, const ReviewPlan& plan, ReviewDone done = {}, ReviewFailed failed = {});
    // No next review time means due now, as for several notes at once.
    void saveOrUpdateByFolderId(const QString& noteId, int algorithmType, std::optional<qint64> nextReviewTime,
                                const QString& planId, ReviewDone done = {}, ReviewFailed failed = {});
    void saveOrUpdateByFolderIds(const QStringList& noteIds, int algorithmType, std::optional<qint64> nextReviewTime,
                                 const QString& planId, ReviewDone done = {}, ReviewFailed failed = {});

    [[nodiscard]] static int algorithmTypeFor(const ReviewPlan& plan);

    // For work already on a worker: creates a note's first task as
    // createTaskForNote (with a plan) or createSm19Task (without) does, for the
    // user current now, and blocks until it is stored. Build it on the UI thread.
    [[nodiscard]] std::function<void(const QString& noteId)> blockingTaskCreator(
        const std::optional<ReviewPlan>& plan) const;

private:
    using Job = std::function<void(ReviewRepositoryImpl& repository, const QString& userId)>;
    [[nodiscard]] static Job firstTaskJob(const QString& noteId, const std::optional<ReviewPlan>& plan);
    void run(Job job, ReviewDone done, ReviewFailed failed);

    Access m_access;
};

extern const platform::Provider<ReviewTaskGateway> reviewTaskGatewayProvider;

} // namespace bw

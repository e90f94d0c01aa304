#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/features/review/application/review_state_access.h"
#include "app/features/review/domain/review_task.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

// Grading, cancelling and reading a note's task. Its own state (an empty
// list) never changes; callers reload the pending list themselves.
class ReviewNotifier final : public platform::StateNotifier<QList<ReviewTask>>
{
    Q_OBJECT
public:
    // Counts one graded review for the current user and runs done on the UI
    // thread afterwards; never fails.
    using CountReview = std::function<void(std::function<void()> done)>;

    ReviewNotifier(ReviewStateAccess access, CountReview countReview, QObject* parent = nullptr);

    // done runs after the task is stored and the review counted. A grading of
    // a task whose grading is still under way is not taken: it returns false
    // and runs neither callback (a double click grades once).
    [[nodiscard]] bool completeTaskWithGrade(const QString& taskId, int grade, ReviewDone done = {},
                                             ReviewFailed failed = {});
    void cancelReview(const QStringList& noteIds, ReviewDone done = {}, ReviewFailed failed = {});
    void loadTaskByFolderId(const QString& noteId, std::function<void(std::optional<ReviewTask>)> done,
                            ReviewFailed failed = {});

private:
    using Waiter = std::pair<ReviewDone, ReviewFailed>;

    ReviewStateAccess m_access;
    CountReview m_countReview;
    QHash<QString, Waiter> m_grading; // task id -> the caller of its grading under way
};

extern const platform::Provider<ReviewNotifier> reviewProvider;

} // namespace bw

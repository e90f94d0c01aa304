#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>

#include "app/features/notes/domain/note_card.h"
#include "app/features/review/domain/review_task_vo.h"
#include "app/features/review/presentation/review_grades.h"

namespace bw::platform {
class ProviderScope;
}

namespace bw {

class AppException;
class FolderListNotifier;

enum class ReviewToastKind { info, success, error };

// A question with two answers; `destructive` draws the confirming button red.
struct ReviewConfirmRequest
{
    QString title;
    QString text;
    QString cancelLabel;
    QString confirmLabel;
    bool destructive = false;
};

struct ReviewMenuEntry
{
    QString label;
    QString icon; // "event_busy" or "delete"
    bool destructive = false;
};

// What the page state asks of the screen around it; tests put their own here.
struct ReviewPageUi
{
    std::function<void(ReviewToastKind, const QString&)> toast;
    // Answers true, false, or none when the dialog was dismissed.
    std::function<void(const ReviewConfirmRequest&, std::function<void(std::optional<bool>)>)> confirm;
    // Answers the chosen entry's index, or none.
    std::function<void(const QPoint&, const QList<ReviewMenuEntry>&, std::function<void(std::optional<int>)>)> menu;
    // The device's local clock: due levels follow the user's wall clock.
    std::function<QDateTime()> now;
};

// The review page's fields.
struct ReviewPageFields
{
    bool starting = false;
    QList<ReviewTaskVO> queue;
    int index = 0;
    bool modalOpen = false;
    bool revealed = false;
    bool graded = false;
    bool grading = false;
    std::optional<int> lastGrade;
    std::optional<QString> selectedTaskId;
    bool listMode = false;
    int focusedLevel = -1;
    QSet<QString> requestedCardNoteIds;

    bool operator==(const ReviewPageFields&) const = default;
};

// The state and the operations of the review page: it opens a queue of due
// tasks, reveals, grades and moves on, and runs a task's two menu actions.
// It holds no data: it reads the pending list and the cards from their
// holders and writes through them. Results that arrive after it is gone are
// dropped.
class DesktopReviewPageState final : public QObject
{
    Q_OBJECT
public:
    DesktopReviewPageState(platform::ProviderScope& scope, ReviewPageUi ui, QObject* parent = nullptr);

    [[nodiscard]] const ReviewPageFields& fields() const { return m_fields; }

    // Derived values.
    [[nodiscard]] std::optional<ReviewTaskVO> currentTask() const;
    [[nodiscard]] QList<NoteCard> currentCards() const;
    [[nodiscard]] bool isFsrs7() const;
    [[nodiscard]] const QList<GradeOption>& currentGradeSet() const { return gradeSet(isFsrs7()); }
    [[nodiscard]] bool gradeKeysEnabled() const;
    [[nodiscard]] bool canGrade() const { return gradeKeysEnabled(); }

    // Due level by the device clock: -1 unscheduled or later than three days,
    // 0 due now, 1 later today, 2 within 72 hours.
    [[nodiscard]] static int levelOf(const ReviewTaskVO& task, const QDateTime& now);
    [[nodiscard]] int levelOf(const ReviewTaskVO& task) const { return levelOf(task, m_ui.now()); }
    [[nodiscard]] static QString plainTitle(const QString& noteTitle);

    void startReview(const ReviewTaskVO& task);
    void reveal();
    void grade(int value);
    void next();
    void closeModal();
    void onSpace();
    // Closes the modal, else clears the selection, else runs onBack.
    void onEscape(const std::function<void()>& onBack);
    // Digit key n (1-based): the grade at position n of the current set.
    void onDigit(int position);

    void showTaskMenu(const ReviewTaskVO& task, const QPoint& position);
    void cancelReviewForTask(const ReviewTaskVO& task);
    void deleteNoteFromQueue(const ReviewTaskVO& task);

    void setSelectedTaskId(std::optional<QString> id);
    void setListMode(bool listMode);
    void setFocusedLevel(int level);

signals:
    void changed();

private:
    void update(const std::function<void(ReviewPageFields&)>& change);
    void requestCards(const QString& noteId);
    void openQueue(const ReviewTaskVO& chosen);
    void reloadPendingQuietly();
    void toast(ReviewToastKind kind, const QString& text) const;
    void requestMissingCards();
    void releaseLater(const FolderListNotifier* held);

    platform::ProviderScope& m_scope;
    ReviewPageUi m_ui;
    ReviewPageFields m_fields;
    // Raised whenever a queue opens or closes, so that a grade finishing
    // late never marks a task of another queue.
    std::uint64_t m_queueGeneration = 0;
    std::vector<std::shared_ptr<FolderListNotifier>> m_heldFolderLists; // deletes under way
};

} // namespace bw

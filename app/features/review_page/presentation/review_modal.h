#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/review/domain/review_task_vo.h"

class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace bw {

class GradeBar;
class StructuredAnswerView;

// The note type the review lays a note out by, from its cards alone.
[[nodiscard]] NoteType noteTypeOf(const QList<NoteCard>& cards);
// The first card that is no supplement, else the first card.
[[nodiscard]] std::optional<NoteCard> mainCardOf(const QList<NoteCard>& cards);

struct ReviewModalInput
{
    ReviewTaskVO task;
    QList<NoteCard> cards;
    int index = 0;
    int total = 0;
    bool revealed = false;
    bool graded = false;
    bool grading = false;
    std::optional<int> lastGrade;

    bool operator==(const ReviewModalInput&) const = default;
};

struct ReviewModalActions
{
    std::function<void()> reveal;
    std::function<void(int)> grade;
    std::function<void()> next;
    std::function<void()> closeModal;
};

// The overlay in which one note of the queue is reviewed: a dimmed, blurred
// picture of the page behind, and the card with header, sections and grade
// bar. It owns no review state; every control calls one of the actions.
class ReviewModal final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxCardWidth = 760;
    static constexpr int maxCardHeight = 900;

    explicit ReviewModal(ReviewModalActions actions, QWidget* parent = nullptr);

    // Shows the given task; rebuilds the body only when what it shows changed.
    void buildReviewModal(const ReviewModalInput& input);
    // The picture of the page behind, taken once and blurred: the live page
    // is never drawn through the modal.
    void setBackdrop(const QImage& pageSnapshot);
    // The page's picture shrunk as the backdrop blurs it; safe on any thread.
    [[nodiscard]] static QImage shrinkForBackdrop(const QImage& pageSnapshot);
    // The backdrop from a picture shrunk already, of a page of pageSize.
    void setShrunkBackdrop(const QImage& small, QSize pageSize);
    // The entrance, played when the modal opens (not between tasks).
    void playEntrance();

    [[nodiscard]] QWidget* card() const { return m_card; }
    [[nodiscard]] double progress() const { return m_targetProgress; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeCard(double entrance);
    void rebuildBody();
    [[nodiscard]] QWidget* buildBanner(QWidget* body);
    void updateHeader();
    void addSection(QVBoxLayout* into, const QString& title, quint32 colour, int glyph, int minHeight, QWidget* child,
                    bool hidesAnswer);

    ReviewModalActions m_actions;
    ReviewModalInput m_input;
    bool m_hasInput = false;
    bool m_revealing = false; // this build is the reveal of the task shown
    QPixmap m_backdrop;
    QImage m_smallBackdrop;       // drawn larger until m_backdrop is made
    quint64 m_backdropTicket = 0; // the snapshot m_backdrop is to be made of
    QWidget* m_card;
    QLabel* m_subtitle;
    QLabel* m_counter;
    QWidget* m_progressBar;
    QScrollArea* m_scroll;
    QWidget* m_body = nullptr;
    QLabel* m_hint;
    GradeBar* m_gradeBar;
    QPointer<StructuredAnswerView> m_structured;
    QString m_structuredKey;
    double m_entrance = 1;
    double m_targetProgress = 0;
    double m_shownProgress = 0;
    QVariantAnimation* m_entranceAnimation;
    QVariantAnimation* m_progressAnimation;
};

} // namespace bw

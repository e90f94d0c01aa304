#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QWidget>

#include "app/features/review/domain/review_task_vo.h"

class QScrollArea;

namespace bw::platform {
class Transition;
}

namespace bw {

class DesktopReviewPageState;
class ReviewListCard;

// What the list shows: the loaded tasks and the pending list's flags.
struct ReviewListInput
{
    QList<ReviewTaskVO> tasks;
    bool loading = false;
    bool hasMore = false;
    // The whole list's counts, loaded or not; none: count the loaded tasks.
    struct Counts
    {
        qint64 total = 0;
        qint64 due = 0;
        qint64 today = 0;
        qint64 soon = 0;
        bool operator==(const Counts&) const = default;
    };
    std::optional<Counts> counts;
};

// The review list: a card per loaded task with its status tag, schedule and
// metrics, and the next page loaded when the end comes near.
class ReviewListView final : public QWidget
{
    Q_OBJECT
public:
    ReviewListView(DesktopReviewPageState& state, std::function<ReviewListInput()> input,
                   std::function<QDateTime()> now, std::function<void()> loadMore, QWidget* parent = nullptr);

    // Re-reads the tasks; rebuilds the cards only when they changed.
    void refresh();
    // Loads the next page, just after the current event, when the end of the
    // list is within 300 px.
    void onReviewListScroll();

    [[nodiscard]] QScrollArea* scrollArea() const { return m_scroll; }
    [[nodiscard]] QString countsLine() const { return m_counts; }
    [[nodiscard]] QRectF toggleButtonRect(bool list) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] bool nearTheEnd() const;
    // Builds the contents of the cards near the view and releases the rest.
    void placeContents();
    // Title, counts line and view toggle, all within the header's height.
    void paintHeader(QPainter& p) const;

    DesktopReviewPageState& m_state;
    std::function<ReviewListInput()> m_input;
    std::function<QDateTime()> m_now;
    std::function<void()> m_loadMore;
    ReviewListInput m_shown;
    bool m_built = false;
    bool m_loadMoreQueued = false;
    QString m_counts;
    QScrollArea* m_scroll = nullptr;
    QList<ReviewListCard*> m_cards; // owned by the scroll area's content
    QImage m_backdrop;
    QImage m_header; // the backdrop's top band with the header drawn over it
    QString m_headerCounts;
    double m_headerToggle = -1;
    platform::Transition* m_toggle = nullptr; // 1 while the list is chosen
    bool m_listMode = false;
};

} // namespace bw

#pragma once

#include <cstdint>
#include <optional>

#include <QList>

#include "app/features/review/application/review_state_access.h"
#include "app/features/review/domain/review_task_vo.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

inline constexpr int pendingPageSize = 50;

struct PendingTasksState
{
    QList<ReviewTaskVO> items;
    bool hasMore = false;
    bool isLoading = true;
    qint64 overdueCount = 0;
    qint64 todayCount = 0;
    qint64 laterCount = 0;
    qint64 soonCount = 0; // part of laterCount: due after today, within 72 hours

    // isLoading is always given; the counts are always kept.
    struct Changes
    {
        std::optional<QList<ReviewTaskVO>> items = {};
        std::optional<bool> hasMore = {};
        bool isLoading = false;
    };
    [[nodiscard]] PendingTasksState copyWith(const Changes& c) const;
    bool operator==(const PendingTasksState&) const = default;
};

// The pending-review list with its paging and the three due-group counts.
// A full load takes a ticket; a result whose ticket is no longer the latest
// is dropped, so a slow older load never overwrites a newer one.
class PendingTasksNotifier final : public platform::StateNotifier<PendingTasksState>
{
    Q_OBJECT
public:
    explicit PendingTasksNotifier(ReviewStateAccess access, QObject* parent = nullptr);

    // Reads the list afresh, as far down as it was loaded (at least one
    // page), so a reload never takes a scrolled list back to its top; with
    // through, at least as far as that row too. A failure clears isLoading
    // (when still current) and reaches failed.
    void loadPendingTasks(ReviewDone done = {}, ReviewFailed failed = {});
    void loadPendingTasksThrough(const PendingPageCursor& through, ReviewDone done = {}, ReviewFailed failed = {});
    // Does nothing while any load runs or when the last page was not full.
    void loadMorePendingTasks(ReviewDone done = {}, ReviewFailed failed = {});

private:
    void startFullLoad(const std::optional<PendingPageCursor>& through, const ReviewDone& done,
                       const ReviewFailed& failed);
    void failLoad(std::uint64_t ticket, const AppException& e, const ReviewFailed& failed);

    ReviewStateAccess m_access;
    std::uint64_t m_generation = 0;
    // The last row of the last page read: the next page starts after it.
    std::optional<PendingPageCursor> m_cursor;
};

extern const platform::Provider<PendingTasksNotifier> pendingTasksProvider;

} // namespace bw

/*
 * Loads the pending-review list in pages and publishes it with its group counts. A full load reads
 * the counts and as many pages as were already shown, then replaces the whole state; a further
 * load appends one page after the stored cursor. Both hand their work to runThen and compare a
 * generation ticket before they touch the state, so an outdated result changes nothing though its
 * caller still hears back. Rows are matched by id, because the order can shift between two reads.
 */
#include "app/features/review/application/pending_tasks_notifier.h"

#include <QSet>
#include <QTimer>

#include "app/features/review/domain/review_group_counts.h"
#include "app/features/review/domain/review_repository.h"
#include "platform/state/run_then.h"

namespace bw {

namespace {

struct FirstPage
{
    ReviewGroupCounts counts;
    QList<ReviewTaskVO> page;
    bool hasMore = false;
    std::optional<PendingPageCursor> cursor; // after the last row read
};

// Gives the position to read on from. An empty page, or a last row without an id, has no such
// position, and callers treat that differently from a short page.
std::optional<PendingPageCursor> cursorAfter(const QList<ReviewTaskVO>& page)
{
    if (page.isEmpty() || !page.back().id)
        return std::nullopt;
    return PendingPageCursor{page.back().nextReviewTime, *page.back().id};
}

// The pending list's order: scheduled rows by due time, then unscheduled, each by id.
bool comesBefore(const PendingPageCursor& a, const PendingPageCursor& b)
{
    // Exactly one side has a due time here, and that side comes first.
    if (a.nextReviewTime.has_value() != b.nextReviewTime.has_value())
        return a.nextReviewTime.has_value();
    // Both sides now either have a time or lack one, so differing values mean both are set and can
    // be dereferenced.
    if (a.nextReviewTime != b.nextReviewTime)
        return *a.nextReviewTime < *b.nextReviewTime;
    return a.id < b.id;
}

void finish(const ReviewDone& done)
{
    if (done)
        done();
}

} // namespace

PendingTasksState PendingTasksState::copyWith(const Changes& c) const
{
    PendingTasksState next = *this;
    if (c.items)
        next.items = *c.items;
    if (c.hasMore)
        next.hasMore = *c.hasMore;
    // Unlike the optional fields this is copied every time: a Changes that leaves it out ends the
    // loading state.
    next.isLoading = c.isLoading;
    return next;
}

PendingTasksNotifier::PendingTasksNotifier(ReviewStateAccess access, QObject* parent)
    : StateNotifier(PendingTasksState{}, parent)
    , m_access(std::move(access))
{
}

void PendingTasksNotifier::loadPendingTasks(ReviewDone done, ReviewFailed failed)
{
    // Let the caller's own state change settle before this load starts.
    QTimer::singleShot(0, this, [this, done = std::move(done), failed = std::move(failed)] {
        startFullLoad(std::nullopt, done, failed);
    });
}

void PendingTasksNotifier::loadPendingTasksThrough(const PendingPageCursor& through, ReviewDone done,
                                                   ReviewFailed failed)
{
    QTimer::singleShot(0, this, [this, through, done = std::move(done), failed = std::move(failed)] {
        startFullLoad(through, done, failed);
    });
}

void PendingTasksNotifier::startFullLoad(const std::optional<PendingPageCursor>& through, const ReviewDone& done,
                                         const ReviewFailed& failed)
{
    // The ticket is taken when the queued call runs, not when the load was requested. Raising it
    // also outdates a further page still being read, which could otherwise append rows to the new
    // list.
    const auto ticket = ++m_generation;
    const auto loaded = static_cast<int>(state().items.size());
    setState(state().copyWith({.isLoading = true}));
    platform::runThen(
        this,
        [repository = m_access.repository(), userId = m_access.currentUserId(), loaded, through] {
            FirstPage first;
            first.counts = repository->getReviewGroupCounts(userId);
            first.page = repository->getPendingTasksWithNotes(userId, pendingPageSize, 0);
            // A full page is taken as a sign of more. With exactly 50 rows in total, one further
            // read comes back empty and settles it.
            first.hasMore = first.page.size() >= pendingPageSize;
            QSet<QString> known;
            for (const ReviewTaskVO& item : first.page)
                if (item.id)
                    known.insert(*item.id);
            first.cursor = cursorAfter(first.page);
            auto shortOfTheRow = [&first, &through] {
                return through && first.cursor && comesBefore(*first.cursor, *through);
            };
            // With 120 rows shown and full pages without repeats, this reads on from 50 to 100 to
            // 150 and stops. The through row is compared by position, not looked up, so the loop
            // also ends when that row has gone.
            while (first.hasMore && first.cursor && (first.page.size() < loaded || shortOfTheRow())) {
                const QList<ReviewTaskVO> page = repository->getPendingTasksAfter(
                    userId, pendingPageSize, static_cast<int>(first.page.size()), *first.cursor);
                first.hasMore = page.size() >= pendingPageSize;
                // Without a new position the same page would be read again and again, so paging
                // ends here. The rows of this page are still added below.
                if (const auto next = cursorAfter(page))
                    first.cursor = next;
                else
                    first.hasMore = false;
                for (const ReviewTaskVO& item : page) {
                    // Rows without an id are skipped here, as they cannot be checked for repeats;
                    // the first page keeps them.
                    if (item.id && !known.contains(*item.id)) {
                        known.insert(*item.id);
                        first.page.append(item);
                    }
                }
            }
            return first;
        },
        [this, ticket, done](const FirstPage& first) {
            if (ticket == m_generation) {
                // Built from scratch, since copyWith has no way to change the counts.
                PendingTasksState next;
                next.items = first.page;
                next.hasMore = first.hasMore;
                next.isLoading = false;
                next.overdueCount = first.counts.overdueCount;
                next.todayCount = first.counts.todayCount;
                next.laterCount = first.counts.laterCount;
                next.soonCount = first.counts.soonCount;
                m_cursor = first.cursor;
                setState(std::move(next));
            }
            // Outside the ticket check, so the caller of an outdated load is answered as well.
            finish(done);
        },
        [this, ticket, failed](const AppException& e) { failLoad(ticket, e, failed); });
}

void PendingTasksNotifier::loadMorePendingTasks(ReviewDone done, ReviewFailed failed)
{
    // A fresh state counts as loading, so a call before the first full load ends here too. The
    // caller gets done, not failed.
    if (state().isLoading || !state().hasMore) {
        finish(done);
        return;
    }
    // The ticket is read without raising it: a further page never outdates a full load, and
    // isLoading keeps two further pages from overlapping.
    const auto ticket = m_generation;
    const auto offset = static_cast<int>(state().items.size());
    const std::optional<PendingPageCursor> cursor = m_cursor;
    QSet<QString> known;
    for (const ReviewTaskVO& item : state().items) {
        if (item.id)
            known.insert(*item.id);
    }
    setState(state().copyWith({.isLoading = true}));
    platform::runThen(
        this,
        [repository = m_access.repository(), userId = m_access.currentUserId(), offset, cursor] {
            if (cursor)
                return repository->getPendingTasksAfter(userId, pendingPageSize, offset, *cursor);
            return repository->getPendingTasksWithNotes(userId, pendingPageSize, offset);
        },
        [this, ticket, known = std::move(known), done](const QList<ReviewTaskVO>& page) mutable {
            if (ticket == m_generation) {
                // An empty page keeps the old cursor.
                if (const auto next = cursorAfter(page))
                    m_cursor = next;
                QList<ReviewTaskVO> items = state().items;
                for (const ReviewTaskVO& item : page) {
                    // The order may have shifted since the last page: list each task once.
                    if (item.id && !known.contains(*item.id)) {
                        known.insert(*item.id);
                        items.append(item);
                    }
                }
                setState(state().copyWith(
                    {.items = std::move(items), .hasMore = page.size() >= pendingPageSize, .isLoading = false}));
            }
            finish(done);
        },
        [this, ticket, failed](const AppException& e) { failLoad(ticket, e, failed); });
}

void PendingTasksNotifier::failLoad(std::uint64_t ticket, const AppException& e, const ReviewFailed& failed)
{
    // An outdated failure leaves isLoading alone, because it now belongs to the newer load.
    if (ticket == m_generation)
        setState(state().copyWith({.isLoading = false}));
    if (failed)
        failed(e);
}

} // namespace bw

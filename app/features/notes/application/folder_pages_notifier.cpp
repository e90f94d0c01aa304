/*
 * Shows a long folder as an order of keys for all its rows, plus the loaded pages near the view.
 * With nothing on display, load publishes the first pages early and then reads the whole order;
 * otherwise it goes straight to the whole order. showRows records the visible positions and
 * fetches missing pages, and publish drops those far from the view. m_generation decides which
 * load may touch the state, m_pageRequest which page fetch is the newest. A change of the notes
 * data version starts build again.
 */
#include "app/features/notes/application/folder_pages_notifier.h"

#include <algorithm>
#include <exception>
#include <limits>

#include <QHash>
#include <QPointer>

#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_state_messages.h"
#include "app/features/notes/application/notes_user.h"
#include "app/features/notes/domain/note_repository.h"
#include "app/features/review/domain/review_task.h"
#include "app/utils/logging/app_logger.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// A row gone between the read of the order and of its page stands as its
// key until the reload that its change brings.
FolderPlanTaskVo standIn(const FolderChildKey& key)
{
    // Only what the key knows is filled in. The row still takes its place, so the page keeps its
    // length and the rows after it keep their positions.
    FolderPlanTaskVo vo;
    vo.id = key.id;
    vo.type = key.type;
    vo.createTime = key.createTime;
    vo.updateTime = key.updateTime;
    vo.lastReviewTime = key.lastReviewTime;
    vo.nextReviewTime = key.nextReviewTime;
    return vo;
}

QMap<int, QList<FolderPlanTaskVo>> readPages(NoteRepository& repository, const QString& userId, const QString& parentId,
                                             const QList<FolderChildKey>& order, int pageSize, const QList<int>& pages)
{
    const auto rangeOf = [&](int page) {
        // With 50 rows a page and an order of 120, page 2 runs from 100 to 120. The cast comes
        // before the multiplication so that it is not done in int. Each page asked for must start
        // inside the order, as those from pagesCovering do.
        const qsizetype first = qsizetype(page) * pageSize;
        return std::pair{first, std::min(order.size(), first + pageSize)};
    };
    QStringList ids;
    for (const int page : pages) {
        const auto [first, end] = rangeOf(page);
        for (qsizetype i = first; i < end; ++i)
            ids << order[i].id;
    }
    // All pages are read with one call, and the rows are then placed by id, so neither the
    // sequence of the reply nor a gap in it can shift them.
    QHash<QString, FolderPlanTaskVo> byId;
    for (FolderPlanTaskVo& row : repository.childrenByIds(userId, parentId, ids)) {
        if (row.id)
            byId.insert(*row.id, std::move(row));
    }
    QMap<int, QList<FolderPlanTaskVo>> out;
    for (const int page : pages) {
        const auto [first, end] = rangeOf(page);
        QList<FolderPlanTaskVo> rows;
        rows.reserve(end - first);
        for (qsizetype i = first; i < end; ++i) {
            const auto it = byId.constFind(order[i].id);
            rows.append(it != byId.cend() ? *it : standIn(order[i]));
        }
        out.insert(page, std::move(rows));
    }
    return out;
}

// The pages that hold positions first..last (inclusive) of an order.
QList<int> pagesCovering(qsizetype first, qsizetype last, qsizetype orderSize, int pageSize)
{
    QList<int> pages;
    // With 50 rows a page, positions 30 to 70 of a long order give pages 0 and 1. Positions past
    // the end fall back to the last page: 120 to 130 in an order of 60 gives page 1. An empty
    // order makes end -1 and gives no pages.
    const qsizetype end = std::min(last, orderSize - 1);
    for (qsizetype p = std::min(first, end) / pageSize; end >= 0 && p * pageSize <= end; ++p)
        pages << int(p);
    return pages;
}

} // namespace

// What a job brings back for the whole folder. folderOrder holds the keys as the repository gave
// them, so a change of sort needs no new read of the keys; pages is built on the sorted order.
struct FolderPagesNotifier::LoadedOrder
{
    QList<FolderChildKey> folderOrder;
    FolderPages pages;
};

// The first job sets exactly one of the two: early when the head of the order could be read, whole
// when it could not.
struct FolderPagesNotifier::Opening
{
    std::optional<FolderPages> early;
    std::optional<LoadedOrder> whole;
};

FolderPagesNotifier::LoadedOrder FolderPagesNotifier::readWhole(NoteRepository& repository, const QString& userId,
                                                                const QString& parentId,
                                                                const std::optional<QList<FolderChildKey>>& keys,
                                                                bool byReviewTime, int pageSize, qsizetype first,
                                                                qsizetype last)
{
    LoadedOrder loaded;
    // Keys handed in are only sorted again, which saves reading them. The function is static and
    // works on its arguments alone, so it can run in a job whatever happens to the notifier.
    loaded.folderOrder = keys ? *keys : repository.childKeys(userId, parentId);
    FolderPages& pages = loaded.pages;
    // The order must be sorted before the pages are read, because pages are cut by position in it.
    pages.order = shownOrder(loaded.folderOrder, byReviewTime);
    pages.byReviewTime = byReviewTime;
    pages.pageSize = pageSize;
    // The same positions as before: a reload keeps the list's place.
    pages.pages = readPages(repository, userId, parentId, pages.order, pageSize,
                            pagesCovering(first, last, pages.order.size(), pageSize));
    return loaded;
}

const FolderPlanTaskVo* FolderPages::rowAt(qsizetype index) const
{
    if (index < 0 || index >= order.size())
        return nullptr;
    // With 50 rows a page, index 120 is row 20 of page 2. The result is null when that page is not
    // loaded, and otherwise points into this object, so it holds only while the pages stay
    // unchanged.
    const auto page = pages.constFind(int(index / pageSize));
    if (page == pages.cend() || index % pageSize >= page->size())
        return nullptr;
    return &page->at(index % pageSize);
}

QList<FolderPlanTaskVo> FolderPages::loadedRows() const
{
    // The map runs in page order, but pages that are not loaded leave no gap: with pages 0 and 2
    // loaded, a row's place in this list is not its index in the order.
    QList<FolderPlanTaskVo> rows;
    for (const QList<FolderPlanTaskVo>& page : pages)
        rows += page;
    return rows;
}

// The page size is raised to at least 1 because rowAt and pagesCovering divide by it. Without a
// startOfToday function, the start of the current local day is used.
FolderPagesNotifier::FolderPagesNotifier(std::shared_ptr<NoteRepository> repository, QString userId,
                                         std::optional<QString> parentId, std::shared_ptr<NotesDataVersion> version,
                                         int pageSize, std::chrono::milliseconds loadTimeout,
                                         std::function<qint64()> startOfToday, QObject* parent)
    : StateNotifier(FolderPagesState::loading(), parent)
    , m_repository(std::move(repository))
    , m_userId(std::move(userId))
    , m_parentId(std::move(parentId))
    , m_version(std::move(version))
    , m_actions(m_repository, m_userId, m_version)
    , m_pageSize(std::max(1, pageSize))
    , m_startOfToday(startOfToday ? std::move(startOfToday)
                                  : [] { return startOfLocalDay(QDateTime::currentDateTime()); })
{
    m_loadTimeout.setSingleShot(true);
    m_loadTimeout.setInterval(loadTimeout);
    m_loadTimeout.callOnTimeout(this, &FolderPagesNotifier::onLoadTimeout);
    connect(m_version.get(), &platform::StateNotifierBase::stateChanged, this, &FolderPagesNotifier::build);
    build();
}

void FolderPagesNotifier::build()
{
    const auto ticket = ++m_generation;
    // A reload keeps the rows on screen until the new ones are there.
    FolderPagesState loading = FolderPagesState::loading();
    loading.value = state().value;
    setState(std::move(loading));
    // The timer covers both stages of a load: publishing the early pages does not stop it, only
    // the whole order or a failure does.
    m_loadTimeout.start();
    load(ticket, std::nullopt, {}, [](const AppException&) {}); // the error is the state
}

void FolderPagesNotifier::refresh(OnDone onDone, OnFailure onFailure)
{
    const auto ticket = ++m_generation;
    m_loadTimeout.stop();
    // Unlike in build, the rows are dropped, which also sends load down the path that shows the
    // first pages early.
    setState(FolderPagesState::loading());
    load(ticket, std::nullopt, std::move(onDone), std::move(onFailure));
}

void FolderPagesNotifier::setOrder(bool byReviewTime)
{
    if (byReviewTime == m_byReviewTime)
        return;
    m_byReviewTime = byReviewTime;
    // A load on its way sorts again when it is back; starting one here from
    // the keys held would drop its fresher reply.
    if (!state().hasValue())
        return;
    // While the held keys are current, only the sort and the pages in view are done again. After a
    // time-out they are not, and the keys are read anew.
    load(++m_generation, m_folderOrderCurrent ? std::optional(m_folderOrder) : std::nullopt, {},
         [](const AppException&) {});
}

void FolderPagesNotifier::load(std::uint64_t ticket, std::optional<QList<FolderChildKey>> keys, OnDone onDone,
                               OnFailure onFailure)
{
    // A page fetch of an earlier ticket returns without clearing this flag. Left set, it would
    // keep loadMissingPages from ever asking again.
    m_pagesOnTheirWay = false;
    if (keys || state().value) {
        loadWhole(ticket, std::move(keys), std::move(onDone), std::move(onFailure));
        return;
    }
    // Nothing shown yet: the first pages as soon as they are known, then the
    // whole order; the whole order in the same job when they are not.
    QPointer<FolderPagesNotifier> self(this);
    platform::runThen(
        listResultOwner(),
        [repository = m_repository, userId = m_userId, parentId = m_parentId.value_or(QString()),
         byReviewTime = m_byReviewTime, pageSize = m_pageSize, first = m_first, last = m_last,
         today = m_startOfToday()] {
            Opening opening;
            // The size of the folder is not known yet, so the largest number stands in and nothing
            // is clipped. Positions 120 to 130 with 50 rows a page give page 2, so the first 150
            // keys are asked for. back() needs at least one page, which holds because showRows
            // keeps both positions at 0 or above.
            const QList<int> pages = pagesCovering(first, last, std::numeric_limits<qsizetype>::max(), pageSize);
            const qsizetype count = qsizetype(pages.back() + 1) * pageSize;
            std::optional<FolderHead> head;
            try {
                head = repository->firstChildKeys(userId, parentId, byReviewTime, count, today);
            } catch (const std::exception&) {
                // Read with the whole order, which tells what is wrong if anything is.
            }
            if (!head) {
                opening.whole = readWhole(*repository, userId, parentId, std::nullopt, byReviewTime, pageSize, first,
                                          last);
                return opening;
            }
            FolderPages& early = opening.early.emplace();
            early.order = std::move(head->first);
            // The count has to be taken before the resize. With 50 keys read out of 3000,
            // knownKeys is 50 and the order grows to 3000 placeholders included, so the list has
            // its full length from the start.
            early.knownKeys = early.order.size();
            FolderChildKey standIn;
            standIn.type = ContentType::note;
            early.order.resize(head->total, standIn);
            early.byReviewTime = byReviewTime;
            early.pageSize = pageSize;
            early.dueToday = head->dueToday;
            early.dueDay = today;
            // Clipped to the known keys and not to the full order, so no placeholder is looked up
            // as a row.
            early.pages = readPages(*repository, userId, parentId, early.order, pageSize,
                                    pagesCovering(first, last, early.knownKeys, pageSize));
            return opening;
        },
        [self, ticket, onDone, onFailure](Opening opening) {
            if (opening.whole) {
                takeWhole(self, ticket, std::move(*opening.whole), onDone);
                return;
            }
            // A newer load has taken over, so the second stage is not started, but this caller
            // still learns that its wait is over.
            if (!self || ticket != self->m_generation) {
                if (onDone)
                    onDone();
                return;
            }
            // If the sort was switched while the job ran, the early pages are in the wrong order
            // and are skipped; loadWhole below takes the current sort.
            if (!self->state().value && opening.early->byReviewTime == self->m_byReviewTime)
                self->publish(std::move(*opening.early));
            // The ticket is handed on, so both stages count as one load and a newer one cancels
            // whatever is left of it.
            self->loadWhole(ticket, std::nullopt, onDone, onFailure);
        },
        [self, ticket, onFailure](const AppException& e) { failWhole(self, ticket, e, onFailure); });
}

void FolderPagesNotifier::loadWhole(std::uint64_t ticket, std::optional<QList<FolderChildKey>> keys, OnDone onDone,
                                    OnFailure onFailure)
{
    QPointer<FolderPagesNotifier> self(this);
    // The visible positions are those of the moment the job starts. If the view moves meanwhile,
    // takeWhole fetches the rest.
    platform::runThen(
        listResultOwner(),
        [repository = m_repository, userId = m_userId, parentId = m_parentId.value_or(QString()),
         keys = std::move(keys), byReviewTime = m_byReviewTime, pageSize = m_pageSize, first = m_first,
         last = m_last] { return readWhole(*repository, userId, parentId, keys, byReviewTime, pageSize, first, last); },
        [self, ticket, onDone](LoadedOrder loaded) { takeWhole(self, ticket, std::move(loaded), onDone); },
        [self, ticket, onFailure](const AppException& e) { failWhole(self, ticket, e, onFailure); });
}

void FolderPagesNotifier::takeWhole(const QPointer<FolderPagesNotifier>& self, std::uint64_t ticket, LoadedOrder loaded,
                                    const OnDone& onDone)
{
    // Static with a QPointer because the notifier may be gone by now; onDone below runs in that
    // case too.
    if (self && ticket == self->m_generation) {
        self->m_loadTimeout.stop();
        self->m_folderOrder = std::move(loaded.folderOrder);
        self->m_folderOrderCurrent = true;
        if (loaded.pages.byReviewTime == self->m_byReviewTime) {
            // Pages asked for the order this replaces are of no use to it.
            self->m_pagesOnTheirWay = false;
            self->publish(std::move(loaded.pages));
            self->loadMissingPages();
        } else {
            // The sort was switched during the load. The keys just received are fresh, so they are
            // sorted again without another read, under a new ticket. This caller's onDone runs
            // below, before the sorted order is on display.
            self->load(++self->m_generation, self->m_folderOrder, {}, [](const AppException&) {});
        }
    }
    if (onDone)
        onDone();
}

void FolderPagesNotifier::failWhole(const QPointer<FolderPagesNotifier>& self, std::uint64_t ticket,
                                    const AppException& e, const OnFailure& onFailure)
{
    if (self && ticket == self->m_generation) {
        self->m_loadTimeout.stop();
        self->setState(FolderPagesState::failure(e.message()));
    }
    deliverFailure(onFailure, e);
}

void FolderPagesNotifier::showRows(qsizetype first, qsizetype last)
{
    // The range is never empty or negative: -3 to 10 becomes 0 to 10, and 40 to 20 becomes 40 to
    // 40.
    m_first = std::max<qsizetype>(0, first);
    m_last = std::max(m_first, last);
    loadMissingPages();
}

QList<int> FolderPagesNotifier::pagesInView(qsizetype orderSize) const
{
    return pagesCovering(m_first, m_last, orderSize, m_pageSize);
}

// Within one load only one fetch is under way. Calls made meanwhile return at once, and the fetch
// calls again when it is back, so fast scrolling asks for the pages then in view and skips those
// it passed over.
void FolderPagesNotifier::loadMissingPages()
{
    // An early order's pages beyond its first wait for the whole order.
    if (m_pagesOnTheirWay || !state().value || state().value->knownKeys >= 0)
        return;
    const FolderPages& shown = *state().value;
    QList<int> missing;
    for (const int page : pagesInView(shown.order.size())) {
        if (!shown.pages.contains(page))
            missing << page;
    }
    if (missing.isEmpty())
        return;
    m_pagesOnTheirWay = true;
    // The ticket is only read and not raised: a page fetch belongs to the current load and must
    // not make it stale.
    const auto request = ++m_pageRequest;
    const auto ticket = m_generation;
    QPointer<FolderPagesNotifier> self(this);
    // The job and its callback hold their own copy of the order, as the state that shown refers to
    // can be replaced before they run.
    platform::runThen(
        listResultOwner(),
        [repository = m_repository, userId = m_userId, parentId = m_parentId.value_or(QString()), order = shown.order,
         pageSize = m_pageSize, missing] { return readPages(*repository, userId, parentId, order, pageSize, missing); },
        [self, ticket, request, order = shown.order](QMap<int, QList<FolderPlanTaskVo>> pages) {
            if (!self || ticket != self->m_generation || !self->state().value)
                return;
            // During a reload the old rows can still start a fetch under the new ticket. takeWhole
            // then clears the flag and may start a second one, and the first must not clear the
            // flag of the second when it comes back.
            const bool latest = request == self->m_pageRequest;
            if (latest)
                self->m_pagesOnTheirWay = false;
            // Read by the positions of an order a load has since replaced.
            if (self->state().value->order != order) {
                // The newest fetch asks again by the positions of the new order; an older one
                // leaves that to its successor.
                if (latest)
                    self->loadMissingPages();
                return;
            }
            // The new pages are merged into a copy of the shown ones, so those already loaded stay
            // unless publish trims them.
            FolderPages next = *self->state().value;
            next.pages.insert(pages);
            self->publish(std::move(next));
            self->loadMissingPages(); // the view may have moved on meanwhile
        },
        [self, ticket](const AppException& e) {
            if (self && ticket == self->m_generation) {
                self->m_pagesOnTheirWay = false;
                // One page that cannot be read puts the whole list into the failure state, as a
                // failed load does.
                self->setState(FolderPagesState::failure(e.message()));
            }
        });
}

void FolderPagesNotifier::publish(FolderPages pages)
{
    const QList<int> inView = pagesInView(pages.order.size());
    // A view on pages 4 and 5 keeps pages 4 - keptPagesAround to 5 + keptPagesAround, which bounds
    // the rows held however far the list is scrolled. An empty order has no pages in view and
    // nothing to trim.
    if (!inView.isEmpty()) {
        const int low = inView.front() - keptPagesAround;
        const int high = inView.back() + keptPagesAround;
        // erase returns the next entry, so the loop steps forward itself only when a page stays.
        for (auto it = pages.pages.begin(); it != pages.pages.end();)
            it = it.key() < low || it.key() > high ? pages.pages.erase(it) : std::next(it);
    }
    setState(FolderPagesState::data(std::move(pages)));
}

void FolderPagesNotifier::onLoadTimeout()
{
    ++m_generation; // the late result is dropped
    m_pagesOnTheirWay = false;
    m_folderOrderCurrent = false; // the keys the late result was to bring are unknown
    AppLogger::e(notes_state_messages::folderListTimeout + m_parentId.value_or(u"null"_s) + u" userId="_s + m_userId);
    // A time-out shows an empty folder with the current sort and page size, not a failure. The
    // next version change or refresh loads again.
    FolderPages empty;
    empty.byReviewTime = m_byReviewTime;
    empty.pageSize = m_pageSize;
    setState(FolderPagesState::data(std::move(empty)));
}

void FolderPagesNotifier::deleteItems(const QStringList& ids, OnValue<FolderBatchResult> onResult, OnFailure onFailure)
{
    // The shown rows are not edited here; a success raises the version, which reloads them through
    // build.
    m_actions.deleteItems(ids, std::move(onResult), std::move(onFailure));
}

void FolderPagesNotifier::moveItems(const QStringList& ids, const std::optional<QString>& targetId,
                                    OnValue<FolderBatchResult> onResult, OnFailure onFailure)
{
    m_actions.moveItems(ids, targetId, std::move(onResult), std::move(onFailure));
}

void FolderPagesNotifier::renameFolder(const QString& id, const QString& newName, OnDone onDone, OnFailure onFailure)
{
    m_actions.renameFolder(id, newName, std::move(onDone), std::move(onFailure));
}

const platform::ProviderFamily<FolderPagesNotifier, std::optional<QString>> folderPagesProvider(
    [](platform::Ref& ref, const std::optional<QString>& parentId) {
        // This list takes the same notes data version as folderListProvider, so a change made
        // through either kind of list reloads both.
        return std::make_shared<FolderPagesNotifier>(ref.readShared(noteRepositoryProvider), watchCurrentUserId(ref),
                                                     parentId, ref.readShared(notesDataVersionProvider));
    },
    QStringLiteral("folderPagesProvider"), platform::Disposal::autoDispose);

} // namespace bw

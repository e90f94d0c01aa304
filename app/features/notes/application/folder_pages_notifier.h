#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "app/features/notes/application/folder_actions.h"
#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/domain/folder_child_key.h"
#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "platform/state/async_value.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

// The rows of one parent as the note list shows them: the whole order
// (folders, then the notes in the chosen order) and the full rows of the
// pages near the part in view.
struct FolderPages
{
    QList<FolderChildKey> order;
    bool byReviewTime = true;
    int pageSize = 1;
    QMap<int, QList<FolderPlanTaskVo>> pages; // by index; page i holds order[i * pageSize ...]
    // An order read early, before the whole of it: its first knownKeys are
    // the order's and the rest stand for notes; -1 for the whole order.
    qsizetype knownKeys = -1;
    // Early: the notes due on the day from dueDay, of the whole order.
    qint64 dueToday = 0;
    qint64 dueDay = 0;

    // The full row at a position of the order; none while its page is not loaded.
    [[nodiscard]] const FolderPlanTaskVo* rowAt(qsizetype index) const;
    // The loaded rows, in order.
    [[nodiscard]] QList<FolderPlanTaskVo> loadedRows() const;
};

using FolderPagesState = platform::AsyncValue<FolderPages>;

// A large folder opens from its order and a first page: the order is read
// and sorted off the UI thread, and the titles and previews are worked out
// only for the pages the list asks for. An opening shows the first pages
// first when the store can tell them sooner than the whole order, which
// follows them. Reloads whenever the notes data version moves, with the
// pages of the same positions, so the list keeps its place; a newer load
// always wins over an older one.
class FolderPagesNotifier final : public platform::StateNotifier<FolderPagesState>
{
    Q_OBJECT
public:
    static constexpr int defaultPageSize = 120;
    // Pages this far from the part in view are let go.
    static constexpr int keptPagesAround = 6;

    // Starts the first load at once.
    FolderPagesNotifier(std::shared_ptr<NoteRepository> repository, QString userId, std::optional<QString> parentId,
                        std::shared_ptr<NotesDataVersion> version, int pageSize = defaultPageSize,
                        std::chrono::milliseconds loadTimeout = FolderListNotifier::defaultLoadTimeout,
                        std::function<qint64()> startOfToday = {}, QObject* parent = nullptr);

    [[nodiscard]] const std::optional<QString>& parentId() const { return m_parentId; }

    // Notes by next review time, else by update time.
    void setOrder(bool byReviewTime);
    // Positions of the order in view (inclusive): their pages are loaded
    // unless they are there or on their way.
    void showRows(qsizetype first, qsizetype last);
    // Reloads without a time-out; the error reaches the caller.
    void refresh(OnDone onDone = {}, OnFailure onFailure = {});

    void deleteItems(const QStringList& ids, OnValue<FolderBatchResult> onResult, OnFailure onFailure = {});
    void moveItems(const QStringList& ids, const std::optional<QString>& targetId, OnValue<FolderBatchResult> onResult,
                   OnFailure onFailure = {});
    void renameFolder(const QString& id, const QString& newName, OnDone onDone = {}, OnFailure onFailure = {});

private:
    void build();
    // keys none: read them again; with no rows shown, the first pages first
    // when the store tells them early.
    void load(std::uint64_t ticket, std::optional<QList<FolderChildKey>> keys, OnDone onDone, OnFailure onFailure);
    void loadWhole(std::uint64_t ticket, std::optional<QList<FolderChildKey>> keys, OnDone onDone, OnFailure onFailure);
    struct LoadedOrder; // the folder's order as read, and as shown with its pages
    struct Opening;     // the first pages told early, or else the whole order
    [[nodiscard]] static LoadedOrder readWhole(NoteRepository& repository, const QString& userId,
                                               const QString& parentId,
                                               const std::optional<QList<FolderChildKey>>& keys, bool byReviewTime,
                                               int pageSize, qsizetype first, qsizetype last);
    static void takeWhole(const QPointer<FolderPagesNotifier>& self, std::uint64_t ticket, LoadedOrder loaded,
                          const OnDone& onDone);
    static void failWhole(const QPointer<FolderPagesNotifier>& self, std::uint64_t ticket, const AppException& e,
                          const OnFailure& onFailure);
    void loadMissingPages();
    void publish(FolderPages pages);
    void onLoadTimeout();
    [[nodiscard]] QList<int> pagesInView(qsizetype orderSize) const;

    std::shared_ptr<NoteRepository> m_repository;
    QString m_userId;
    std::optional<QString> m_parentId;
    std::shared_ptr<NotesDataVersion> m_version;
    FolderActions m_actions;
    int m_pageSize;
    std::function<qint64()> m_startOfToday;
    QTimer m_loadTimeout;
    std::uint64_t m_generation = 0;
    bool m_byReviewTime = true;
    QList<FolderChildKey> m_folderOrder; // as the folder lists them, before the notes are sorted
    qsizetype m_first = 0;
    qsizetype m_last = 0;
    bool m_pagesOnTheirWay = false;    // one page read at a time: a fast scroll skips what it passed
    std::uint64_t m_pageRequest = 0;   // the latest page read
    bool m_folderOrderCurrent = false; // m_folderOrder is what the last load read
};

// One instance per parent id, disposed when no screen watches it.
extern const platform::ProviderFamily<FolderPagesNotifier, std::optional<QString>> folderPagesProvider;

} // namespace bw

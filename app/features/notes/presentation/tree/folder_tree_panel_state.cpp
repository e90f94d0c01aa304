/*
 * Keeps what the folder tree has open, selected, searched for and current, and carries out drops,
 * moves and deletes. Setters emit changed() only when a value really differs, so listeners can
 * redraw on each signal. A drop leads to moveItems(), while deleteItems() first looks up the open
 * folder's path and then goes on to runDelete(); both end at the notifier of the top list. m_busy
 * is raised before such a request and lowered by whichever callback answers, which holds off a
 * second move or delete and the toggling of selected rows. The callbacks hold a QPointer, since an
 * answer can come after this object is destroyed.
 */
#include "app/features/notes/presentation/tree/folder_tree_panel_state.h"

#include <utility>

#include <QPointer>

#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/presentation/tree/tree_texts.h"
#include "platform/state/provider_scope.h"

namespace bw {

namespace {

// A missing id and an empty one both mean the root, so both give the same key and compare as
// equal.
QString parentKey(const std::optional<QString>& id)
{
    return id.value_or(QString());
}

} // namespace

// The scope is kept by reference and used again by moves and deletes, so it must outlive this
// object.
FolderTreePanelState::FolderTreePanelState(platform::ProviderScope& scope, TreePanelUi ui,
                                           FolderTreeCallbacks callbacks, std::optional<QString> currentFolderId,
                                           QObject* parent)
    : QObject(parent)
    , m_scope(scope)
    , m_ui(std::move(ui))
    , m_callbacks(std::move(callbacks))
    , m_currentFolderId(std::move(currentFolderId))
{
    // The top list runs the moves and deletes; it must outlive every one of
    // them, so its answer comes back.
    m_scope.watch(folderListProvider(std::nullopt), this, [] {});
}

void FolderTreePanelState::setCurrentFolderId(std::optional<QString> id)
{
    // Callers may pass an empty id for the root; storing one form only keeps the comparison below
    // and the root test in deleteItems() simple.
    if (id && id->isEmpty())
        id.reset();
    if (id == m_currentFolderId)
        return;
    m_currentFolderId = std::move(id);
    emit changed();
}

// The order comes from the id list, because the hash has none. Each id in the list must have its
// entry in the hash, or a default item would slip in here.
QList<FolderPlanTaskVo> FolderTreePanelState::selectedItems() const
{
    QList<FolderPlanTaskVo> out;
    out.reserve(m_selectedIds.size());
    for (const QString& id : m_selectedIds)
        out << m_selectedItems.value(id);
    return out;
}

void FolderTreePanelState::setSearchText(const QString& text)
{
    // Typing a space after a word leaves the trimmed text as it was, so the tree is not redrawn
    // for it.
    const QString trimmed = text.trimmed();
    if (trimmed == m_query)
        return;
    m_query = trimmed;
    m_foldedQuery = foldTitle(trimmed);
    emit changed();
}

// Both sides must have gone through foldTitle(), or the match would depend on case. With no query
// each title passes.
bool FolderTreePanelState::matchesFoldedTitle(const QString& foldedTitle) const
{
    return m_foldedQuery.isEmpty() || foldedTitle.contains(m_foldedQuery);
}

// A search only overrides the answer and leaves m_expandedIds alone, so clearing the query brings
// back the folders that were open before.
bool FolderTreePanelState::isExpanded(const QString& folderId) const
{
    return !m_query.isEmpty() || m_expandedIds.contains(folderId);
}

void FolderTreePanelState::toggleExpand(const QString& folderId)
{
    // remove() returns false when the id was not in the set, which is the case where the folder
    // has to be opened.
    if (!m_expandedIds.remove(folderId))
        m_expandedIds.insert(folderId);
    emit changed();
}

void FolderTreePanelState::collapseAll()
{
    if (m_expandedIds.isEmpty())
        return;
    m_expandedIds.clear();
    emit changed();
}

// Toggling a row also turns selection mode on, but taking the last row out does not turn it off;
// exitSelectionMode() does that. Items without an id are ignored, as the list and the hash are
// both keyed by it.
void FolderTreePanelState::toggleItemSelection(const FolderPlanTaskVo& item)
{
    if (m_busy || !item.id || item.id->isEmpty())
        return;
    m_selectionMode = true;
    const QString& id = *item.id;
    if (m_selectedItems.remove(id)) {
        m_selectedIds.removeOne(id);
    } else {
        m_selectedIds << id;
        m_selectedItems.insert(id, item);
    }
    emit changed();
}

void FolderTreePanelState::enterSelectionMode()
{
    if (m_selectionMode)
        return;
    m_selectionMode = true;
    emit changed();
}

void FolderTreePanelState::exitSelectionMode()
{
    if (!m_selectionMode && m_selectedIds.isEmpty())
        return;
    m_selectionMode = false;
    m_selectedIds.clear();
    m_selectedItems.clear();
    emit changed();
}

// Dragging one of several selected rows takes the whole selection along, in selection order. A row
// outside the selection travels alone and leaves the selection as it is.
TreeDragData FolderTreePanelState::createDragData(const FolderPlanTaskVo& item) const
{
    if (m_selectionMode && item.id && isSelected(*item.id))
        return {selectedItems()};
    return {{item}};
}

void FolderTreePanelState::acceptDrop(const TreeDragData& payload, const std::optional<QString>& targetId,
                                      const QString& targetName)
{
    if (payload.items.isEmpty())
        return;
    // Only a single item is checked here. Several items may come from different parents, so they
    // go to moveItems(), which reports from the result when none had to move.
    if (payload.items.size() == 1 && parentKey(payload.items.front().parentId) == parentKey(targetId)) {
        toast(TreeToastKind::info, tree_texts::alreadyIn(targetName));
        return;
    }
    moveItems(payload.ids(), targetId, targetName);
}

void FolderTreePanelState::moveItems(const QStringList& ids, const std::optional<QString>& targetId,
                                     const QString& targetName)
{
    if (m_busy)
        return;
    // Raised before the request, so that a callback that answers at once still finds the flag set
    // and can lower it.
    setBusy(true);
    QPointer<FolderTreePanelState> self(this);
    FolderListNotifier& list = m_scope.read(folderListProvider(std::nullopt));
    const std::optional<QString> target = targetId && !targetId->isEmpty() ? targetId : std::nullopt;
    list.moveItems(
        ids, target,
        [self, count = ids.size(), targetName](const FolderBatchResult& result) {
            if (!self)
                return;
            // A result with a message counts as a failure even though it arrives in the success
            // callback. The selection is then kept, so the user can try again.
            if (result.message) {
                self->toast(TreeToastKind::error, *result.message);
            } else {
                self->exitSelectionMode();
                // A missing total counts as 0, which is reported as nothing having moved.
                if (result.totalUpdated.value_or(0) != 0)
                    self->toast(TreeToastKind::success, tree_texts::moved(count, targetName));
                else
                    self->toast(TreeToastKind::info, tree_texts::allAlreadyIn(targetName));
            }
            self->setBusy(false);
        },
        [self](const AppException& e) {
            if (!self)
                return;
            self->toast(TreeToastKind::error, tree_texts::moveFailed + e.message());
            self->setBusy(false);
        });
}

void FolderTreePanelState::deleteItems(const QStringList& ids, const QString& successText)
{
    if (ids.isEmpty() || m_busy)
        return;
    // Set before the path lookup rather than in runDelete(), so no other move or delete can start
    // while the lookup is under way.
    setBusy(true);
    if (!m_currentFolderId) {
        runDelete(ids, successText, {});
        return;
    }
    // The shown folder goes away too when one of its ancestors is deleted, so
    // its path is read before the rows are gone.
    QPointer<FolderTreePanelState> self(this);
    FolderListNotifier& list = m_scope.read(folderListProvider(std::nullopt));
    const QString current = *m_currentFolderId;
    auto proceed = [self, ids, successText, current](const QStringList& path) {
        if (self)
            self->runDelete(ids, successText, path);
    };
    // When the lookup fails, the delete still goes ahead with the open folder's own id as the
    // whole path; a deleted ancestor then goes unnoticed unless the result lists the open folder
    // too.
    list.resolveBreadcrumbPath(
        current,
        [proceed](const QList<BreadcrumbEntry>& crumbs) {
            QStringList path;
            for (const BreadcrumbEntry& c : crumbs)
                path << c.id;
            proceed(path);
        },
        [proceed, current](const AppException&) { proceed({current}); });
}

// Expects m_busy to be set by deleteItems() and lowers it on both outcomes.
void FolderTreePanelState::runDelete(const QStringList& ids, const QString& successText, const QStringList& currentPath)
{
    QPointer<FolderTreePanelState> self(this);
    FolderListNotifier& list = m_scope.read(folderListProvider(std::nullopt));
    list.deleteItems(
        ids,
        [self, ids, successText, currentPath](const FolderBatchResult& result) {
            if (!self)
                return;
            if (result.message) {
                self->toast(TreeToastKind::error, *result.message);
            } else {
                // Without a list of successes, all requested ids are taken as deleted.
                const QStringList& affected = result.successIds.isEmpty() ? ids : result.successIds;
                // With the path A, B, C and A deleted, the open folder C is gone as well, so the
                // page goes to the root. The current id is tested separately, because the user may
                // have opened another folder since the path was read.
                const bool showsDeleted = std::any_of(currentPath.begin(), currentPath.end(),
                                                      [&](const QString& id) { return affected.contains(id); })
                    || (self->m_currentFolderId && affected.contains(*self->m_currentFolderId));
                if (showsDeleted)
                    self->openFolder(std::nullopt, tree_texts::rootName);
                self->exitSelectionMode();
                self->toast(TreeToastKind::success, successText);
            }
            self->setBusy(false);
        },
        [self](const AppException& e) {
            if (!self)
                return;
            self->toast(TreeToastKind::error, tree_texts::deleteFailed + e.message());
            self->setBusy(false);
        });
}

void FolderTreePanelState::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit changed();
}

void FolderTreePanelState::toast(TreeToastKind kind, const QString& text) const
{
    if (m_ui.toast)
        m_ui.toast(kind, text);
}

void FolderTreePanelState::openFolder(const std::optional<QString>& id, const QString& name) const
{
    if (m_callbacks.onOpenFolder)
        m_callbacks.onOpenFolder(id, name);
}

// Only the step from dragging to not dragging emits dragEnded(); a repeated false stays silent.
void FolderTreePanelState::setDragging(bool dragging)
{
    if (std::exchange(m_dragging, dragging) && !dragging)
        emit dragEnded();
}

} // namespace bw

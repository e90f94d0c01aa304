// The menus of the folder tree and the dialog actions behind them.
#include <QPointer>

#include "app/components/app_menu.h"
#include "app/core/journal/sync_trigger.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/folder_notifier.h"
#include "app/features/notes/application/folder_pages_notifier.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/domain/note_repository.h"
#include "app/features/notes/presentation/list/note_list_texts.h"
#include "app/features/notes/presentation/tree/folder_tree_panel_state.h"
#include "app/features/notes/presentation/tree/tree_texts.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/utils/uuid/uuid_util.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// Both a missing id and an empty one stand for the top level. Folding "" into nullopt gives the
// providers one key for the root, so a row whose parentId is "" refreshes the same list as one
// with none.
std::optional<QString> noneIfEmpty(const std::optional<QString>& id)
{
    return id && !id->isEmpty() ? id : std::nullopt;
}

} // namespace

// The keys are matched as plain text in showBlankMenu. A key changed here and not there falls
// through every branch, and the click then does no more than open the root.
std::vector<platform::MenuEntry> FolderTreePanelState::blankMenuEntries()
{
    return {appMenuItem(u"createFolder"_s, u"添加文件夹"_s, AppIcon::folderAdd),
            appMenuItem(u"createNote"_s, u"添加笔记"_s, AppIcon::noteAdd),
            appMenuItem(u"batch"_s, u"批量处理"_s, AppIcon::checklist),
            appMenuItem(u"sync"_s, u"同步数据"_s, AppIcon::review)};
}

// These keys are answered by showTreeFolderMenu; the two must change together.
std::vector<platform::MenuEntry> FolderTreePanelState::folderMenuEntries()
{
    return {appMenuItem(u"createFolder"_s, u"添加文件夹"_s, AppIcon::folderAdd),
            appMenuItem(u"createNote"_s, u"添加笔记"_s, AppIcon::noteAdd),
            platform::MenuEntry::divider(),
            appMenuItem(u"move"_s, u"移动"_s, AppIcon::moveTo),
            appMenuItem(u"rename"_s, u"重命名"_s, AppIcon::rename),
            appDangerItem(u"delete"_s, u"删除"_s, AppIcon::trash)};
}

// Answered by showTreeNoteMenu, where "edit" opens the note through onOpenNote.
std::vector<platform::MenuEntry> FolderTreePanelState::noteMenuEntries()
{
    return {appMenuItem(u"setPlan"_s, u"设置复习计划"_s, AppIcon::schedule, menuAccentColour),
            platform::MenuEntry::divider(), appMenuItem(u"move"_s, u"移动"_s, AppIcon::moveTo),
            appMenuItem(u"edit"_s, u"修改"_s, AppIcon::pencil), appDangerItem(u"delete"_s, u"删除"_s, AppIcon::trash)};
}

// Uses the same keys as the note menu for plan, move and delete, but showBatchMenu answers them
// for the whole selection.
std::vector<platform::MenuEntry> FolderTreePanelState::batchMenuEntries()
{
    return {appMenuItem(u"setPlan"_s, u"设置复习计划"_s, AppIcon::schedule, menuAccentColour),
            platform::MenuEntry::divider(), appMenuItem(u"move"_s, u"移动所选项目"_s, AppIcon::moveTo),
            appDangerItem(u"delete"_s, u"删除所选项目"_s, AppIcon::trash)};
}

void FolderTreePanelState::showBlankMenu(QPoint pos)
{
    if (!m_ui.menu)
        return;
    // The menu answers through a callback, by which time this object may be gone. QPointer turns
    // null when its QObject is destroyed, so the callback tests it before any use. The other
    // dialogs below follow the same pattern.
    QPointer<FolderTreePanelState> self(this);
    m_ui.menu(pos, blankMenuEntries(), [self](std::optional<QString> key) {
        if (!self || !key)
            return;
        // Runs before the key is looked at, so each choice from the blank area, batch and sync
        // included, first goes to the root.
        self->openFolder(std::nullopt, tree_texts::rootName);
        if (*key == u"createFolder"_s) {
            self->createFolderUnder(std::nullopt);
        } else if (*key == u"createNote"_s) {
            if (self->m_callbacks.onCreateNoteAt)
                self->m_callbacks.onCreateNoteAt(std::nullopt);
        } else if (*key == u"batch"_s) {
            self->enterSelectionMode();
        } else if (*key == u"sync"_s) {
            self->m_scope.read(syncTriggerProvider)();
        }
    });
}

void FolderTreePanelState::showTreeFolderMenu(const FolderPlanTaskVo& folder, QPoint pos)
{
    // A row without an id gets no menu, which is what lets the callback use *folder.id without a
    // further test.
    if (!m_ui.menu || !folder.id)
        return;
    QPointer<FolderTreePanelState> self(this);
    // The folder is captured by value: the caller's reference need not last until the menu
    // answers.
    m_ui.menu(pos, folderMenuEntries(), [self, folder](std::optional<QString> key) {
        if (!self || !key)
            return;
        if (*key == u"createFolder"_s) {
            self->createFolderUnder(folder.id);
        } else if (*key == u"createNote"_s) {
            if (self->m_callbacks.onCreateNoteAt)
                self->m_callbacks.onCreateNoteAt(folder.id);
        } else if (*key == u"move"_s) {
            // A single folder goes as a list of one, so it takes the same road as a batch move.
            self->showMoveDialog({*folder.id});
        } else if (*key == u"rename"_s) {
            self->renameTreeFolder(folder);
        } else if (*key == u"delete"_s) {
            self->deleteTreeFolder(folder);
        }
    });
}

void FolderTreePanelState::showTreeNoteMenu(const FolderPlanTaskVo& note, QPoint pos)
{
    // As with folders, this test covers each *note.id in the callback.
    if (!m_ui.menu || !note.id)
        return;
    QPointer<FolderTreePanelState> self(this);
    m_ui.menu(pos, noteMenuEntries(), [self, note](std::optional<QString> key) {
        if (!self || !key)
            return;
        if (*key == u"setPlan"_s) {
            self->openPlanPickerForNote(note);
        } else if (*key == u"move"_s) {
            self->showMoveDialog({*note.id});
        } else if (*key == u"edit"_s) {
            if (self->m_callbacks.onOpenNote)
                self->m_callbacks.onOpenNote(*note.id);
        } else if (*key == u"delete"_s) {
            self->deleteTreeNote(note);
        }
    });
}

void FolderTreePanelState::showBatchMenu(QPoint pos)
{
    if (!m_ui.menu)
        return;
    QPointer<FolderTreePanelState> self(this);
    // Only self is captured. The selection is read when the key arrives, so the action works on
    // what is selected then, not when the menu opened.
    m_ui.menu(pos, batchMenuEntries(), [self](std::optional<QString> key) {
        if (!self || !key)
            return;
        if (*key == u"setPlan"_s)
            self->openBatchPlanPicker();
        else if (*key == u"move"_s)
            self->showMoveDialog(self->m_selectedIds);
        else if (*key == u"delete"_s)
            self->deleteSelectedItems();
    });
}

// The batch menu needs the clicked row itself to be selected. With A and B selected, a click on A
// offers the batch actions, while a click on C offers the menu of C alone and leaves the selection
// as it is.
void FolderTreePanelState::showRowMenu(const FolderPlanTaskVo& item, QPoint pos)
{
    if (m_selectionMode && item.id && isSelected(*item.id))
        showBatchMenu(pos);
    else if (item.type == ContentType::folder)
        showTreeFolderMenu(item, pos);
    else
        showTreeNoteMenu(item, pos);
}

// Creates in the folder that is open now, or at the top level when none is; the menus name their
// parent themselves instead.
void FolderTreePanelState::createFolder()
{
    createFolderUnder(m_currentFolderId);
}

// Works in a chain: ask for the name, look up the parent's level, store the folder, then refresh
// the parent's list. Each step starts from the callback of the one before, and reply tells the
// name dialog whether to close.
void FolderTreePanelState::createFolderUnder(const std::optional<QString>& parentId)
{
    if (!m_ui.askName)
        return;
    QPointer<FolderTreePanelState> self(this);
    const std::optional<QString> parent = noneIfEmpty(parentId);
    m_ui.askName(tree_texts::createFolderTitle, tree_texts::createLabel, QString(),
                 [self, parent](std::optional<QString> answer, NameReply reply) {
                     // A cancelled dialog (no answer) and a name of blanks such as "  " both end
                     // up as an empty string here, and close the dialog without writing.
                     const QString name = answer.value_or(QString()).trimmed();
                     if (!self || name.isEmpty()) {
                         reply(NameOutcome::close);
                         return;
                     }
                     // A failed write leaves the dialog open with the name, and says why.
                     auto failed = [self, reply](const AppException& e) {
                         if (self)
                             self->toast(TreeToastKind::error, tree_texts::createFolderFailed + e.message());
                         reply(NameOutcome::keepOpen);
                     };
                     // The new level follows the parent's stored one.
                     const QString userId = self->m_scope.read(currentUserProvider).userId();
                     // The repository, the user id and the parent are copied into the first
                     // lambda, so the lookup touches nothing of this panel.
                     auto repository = self->m_scope.readShared(noteRepositoryProvider);
                     platform::runThen(
                         self.data(),
                         [repository, userId, parent]() -> qint64 {
                             // Top-level folders have level 1. A parent stored at level 2 gives 3,
                             // and a parent that can't be found gives 1 again.
                             if (!parent)
                                 return 1;
                             const std::optional<Folder> stored = repository->folderById(userId, *parent);
                             return stored ? stored->level + 1 : 1;
                         },
                         [self, parent, name, reply, failed](qint64 level) {
                             // Without a clock in m_ui both times are stored as 0.
                             const qint64 now = self->m_ui.nowMs ? self->m_ui.nowMs() : 0;
                             Folder folder;
                             // The id is made here and not by the store, so the folder is complete
                             // before it is written.
                             folder.id = UuidUtil::generateUuid();
                             folder.parentId = parent;
                             folder.folderName = name;
                             folder.level = level;
                             folder.type = ContentType::folder;
                             folder.noteType = NoteType::qa;
                             folder.version = 1;
                             folder.createTime = now;
                             folder.updateTime = now;
                             self->m_scope.read(folderProvider)
                                 .addFolder(
                                     folder,
                                     [self, parent, reply] {
                                         // Replied before the test of self, so the dialog closes
                                         // even when the panel has gone in the meantime.
                                         reply(NameOutcome::close);
                                         if (!self)
                                             return;
                                         // Opens the parent so that the new folder can be seen.
                                         // The contains test avoids a needless changed signal, and
                                         // the root has no entry to expand.
                                         if (parent && !self->m_expandedIds.contains(*parent)) {
                                             self->m_expandedIds.insert(*parent);
                                             emit self->changed();
                                         }
                                         FolderListNotifier& list = self->m_scope.read(folderListProvider(parent));
                                         // Serves as both the success and the error callback of
                                         // the refresh: the folder is already stored by then, so a
                                         // failed reload still redraws the tree and is not
                                         // reported as a failed creation.
                                         auto done = [self] {
                                             if (self)
                                                 emit self->changed();
                                         };
                                         list.refresh(done, [done](const AppException&) { done(); });
                                     },
                                     failed);
                         },
                         failed);
                 });
}

void FolderTreePanelState::renameTreeFolder(const FolderPlanTaskVo& folder)
{
    if (!m_ui.askName || !folder.id)
        return;
    QPointer<FolderTreePanelState> self(this);
    m_ui.askName(tree_texts::renameFolderTitle, tree_texts::saveLabel, folder.title,
                 [self, folder](std::optional<QString> answer, NameReply reply) {
                     const QString name = answer.value_or(QString()).trimmed();
                     // An unchanged name closes the dialog without a write. The comparison uses
                     // the trimmed answer, so "Maths " for a folder titled "Maths" counts as
                     // unchanged.
                     if (!self || name.isEmpty() || name == folder.title) {
                         reply(NameOutcome::close);
                         return;
                     }
                     // The folder is a row in its parent's list, so the rename goes through that
                     // list and not through the list of the folder's own children.
                     FolderListNotifier& list = self->m_scope.read(folderListProvider(noneIfEmpty(folder.parentId)));
                     list.renameFolder(
                         *folder.id, name,
                         [self, folder, name, reply] {
                             reply(NameOutcome::close);
                             if (!self)
                                 return;
                             // When the renamed folder is the open one, it is opened again to pass
                             // the new name on. folder.id has a value here, so an open root never
                             // matches.
                             if (self->m_currentFolderId == folder.id)
                                 self->openFolder(folder.id, name);
                             self->toast(TreeToastKind::success, tree_texts::renamed);
                         },
                         [self, reply](const AppException& e) {
                             if (self)
                                 self->toast(TreeToastKind::error, tree_texts::renameFailed + e.message());
                             // Keeps the typed name in the dialog for another try, also when there
                             // is no panel left to show the toast.
                             reply(NameOutcome::keepOpen);
                         });
                 });
}

void FolderTreePanelState::deleteTreeFolder(const FolderPlanTaskVo& folder)
{
    if (!m_ui.confirmDelete || !folder.id)
        return;
    QPointer<FolderTreePanelState> self(this);
    m_ui.confirmDelete(tree_texts::deleteFolderTitle, tree_texts::deleteFolderText(folder.title),
                       [self, folder](std::optional<bool> yes) {
                           // Only an explicit yes deletes; a dialog closed without an answer
                           // arrives as nullopt and counts as no.
                           if (self && yes.value_or(false))
                               self->deleteItems({*folder.id}, tree_texts::deletedOne(folder.title));
                       });
}

void FolderTreePanelState::deleteTreeNote(const FolderPlanTaskVo& note)
{
    if (!m_ui.confirmDelete || !note.id)
        return;
    QPointer<FolderTreePanelState> self(this);
    m_ui.confirmDelete(tree_texts::deleteNoteTitle, tree_texts::deleteNoteText(note.title),
                       [self, note](std::optional<bool> yes) {
                           // Shares deleteItems with the folder and batch deletes; only the list
                           // of ids and the success text differ.
                           if (self && yes.value_or(false))
                               self->deleteItems({*note.id}, tree_texts::deletedOne(note.title));
                       });
}

void FolderTreePanelState::deleteSelectedItems()
{
    // A copy, so that the number in the question, the ids deleted and the number in the success
    // text agree even if the selection changes while the dialog is open.
    const QStringList ids = m_selectedIds;
    if (ids.isEmpty() || m_busy || !m_ui.confirmDelete)
        return;
    QPointer<FolderTreePanelState> self(this);
    m_ui.confirmDelete(tree_texts::deleteSelectionTitle, tree_texts::deleteSelectionText(ids.size()),
                       [self, ids](std::optional<bool> yes) {
                           if (self && yes.value_or(false))
                               self->deleteItems(ids, tree_texts::deletedMany(ids.size()));
                       });
}

// Loads the possible targets first and opens the picker only when they have arrived. An empty list
// of ids, or a panel that is already busy, ends it at once.
void FolderTreePanelState::showMoveDialog(const QStringList& ids)
{
    if (ids.isEmpty() || m_busy)
        return;
    // Covers the loading of the targets only: it blocks a second move or batch delete meanwhile.
    // Both the success and the error callback must clear it, or the toolbar buttons stay disabled.
    setBusy(true);
    QPointer<FolderTreePanelState> self(this);
    FolderListNotifier& list = m_scope.read(folderListProvider(std::nullopt));
    list.getMoveTargets(
        ids,
        [self, ids](QList<Folder> targets) {
            if (!self)
                return;
            // Cleared before the picker is tested or opened, so the early return below can't leave
            // the panel busy.
            self->setBusy(false);
            if (!self->m_ui.pickMoveTarget)
                return;
            // Needed because an empty folder already means the root. made false is a cancelled
            // picker, made with no folder is a move to the top level, and made with a folder is a
            // move into that folder.
            struct Choice
            {
                bool made = false;
                std::optional<Folder> folder;
            };
            // Shared between two callbacks: the first records the choice, the second runs the
            // move. Nothing moves until the second one is called.
            auto choice = std::make_shared<Choice>();
            self->m_ui.pickMoveTarget(
                std::move(targets), int(ids.size()),
                [choice](std::optional<Folder> folder) {
                    choice->made = true;
                    choice->folder = std::move(folder);
                },
                [self, choice, ids] {
                    if (!self || !choice->made)
                        return;
                    if (choice->folder)
                        self->moveItems(ids, choice->folder->id, choice->folder->folderName);
                    else
                        self->moveItems(ids, std::nullopt, tree_texts::rootName);
                });
        },
        [self](const AppException& e) {
            if (!self)
                return;
            self->toast(TreeToastKind::error, tree_texts::moveTargetsFailed + e.message());
            self->setBusy(false);
        });
}

void FolderTreePanelState::openPicker(std::function<void(const ReviewPlan&)> onChosen)
{
    if (!m_ui.pickPlan)
        return;
    QPointer<FolderTreePanelState> self(this);
    // The first callback passes the chosen plan on, the second leaves for the plan list page.
    m_ui.pickPlan(
        [self, onChosen = std::move(onChosen)](const ReviewPlan& plan) {
            // This test stands in for one in the callers: their onChosen lambdas use self directly
            // and rely on being called only while the panel lives.
            if (self)
                onChosen(plan);
        },
        [self] {
            if (self)
                self->m_scope.read(desktopNavIndexProvider).setState(navIndex::planList);
        });
}

void FolderTreePanelState::openPlanPickerForNote(const FolderPlanTaskVo& note)
{
    if (!note.id)
        return;
    QPointer<FolderTreePanelState> self(this);
    // One note takes the road of several, so an SM-19 note is scheduled at
    // the save time instead of being left without a next review.
    openPicker([self, note](const ReviewPlan& plan) {
        self->setPlan(plan, {*note.id}, [self, note] {
            // The note's parent has both a list and a paged view, and each may show the old plan,
            // so both are dropped. An empty parentId is folded to the root's key first.
            self->m_scope.invalidate(folderListProvider(noneIfEmpty(note.parentId)));
            self->m_scope.invalidate(folderPagesProvider(noneIfEmpty(note.parentId)));
            self->toast(TreeToastKind::success, tree_texts::planSet);
        });
    });
}

// Resolves the selection to note ids before the picker opens, so a selection of empty folders gets
// an error toast instead of a picker whose result would apply to nothing.
void FolderTreePanelState::openBatchPlanPicker()
{
    QPointer<FolderTreePanelState> self(this);
    collectSelectedNoteIds([self](const QStringList& noteIds) {
        if (!self)
            return;
        if (noteIds.isEmpty()) {
            self->toast(TreeToastKind::error, tree_texts::noNotesSelected);
            return;
        }
        self->openPicker([self, noteIds](const ReviewPlan& plan) { self->applyPlanToNotes(plan, noteIds); });
    });
}

void FolderTreePanelState::applyPlanToNotes(const ReviewPlan& plan, const QStringList& noteIds)
{
    QPointer<FolderTreePanelState> self(this);
    // Worked out before the save starts, because the callback below runs later and the selection
    // may have changed by then.
    const QSet<QString> affected = getAffectedFolderIds();
    setPlan(plan, noteIds, [self, affected, count = noteIds.size()] {
        // The root is dropped in any case: getAffectedFolderIds leaves it out, as a top-level item
        // has no parent id to add.
        self->m_scope.invalidate(folderListProvider(std::nullopt));
        self->m_scope.invalidate(folderPagesProvider(std::nullopt));
        for (const QString& id : affected) {
            self->m_scope.invalidate(folderListProvider(std::optional<QString>(id)));
            self->m_scope.invalidate(folderPagesProvider(std::optional<QString>(id)));
        }
        self->toast(TreeToastKind::success, tree_texts::planSetFor(count));
    });
}

// The common end of the single and the batch road. afterSave runs only after a successful save and
// only while the panel lives, so callers may use self in it unchecked; a failure shows a toast and
// skips it.
void FolderTreePanelState::setPlan(const ReviewPlan& plan, const QStringList& noteIds, std::function<void()> afterSave)
{
    // notePlanArguments gets the present time from the m_ui clock, or 0 when there is none.
    const NotePlanArguments args = notePlanArguments(plan, m_ui.nowMs ? m_ui.nowMs() : 0);
    QPointer<FolderTreePanelState> self(this);
    m_scope.read(reviewTaskGatewayProvider)
        .saveOrUpdateByFolderIds(
            noteIds, args.algorithmType, args.nextReviewTime, args.planId,
            [self, afterSave = std::move(afterSave)] {
                if (self)
                    afterSave();
            },
            [self](const AppException& e) {
                if (self)
                    self->toast(TreeToastKind::error, tree_texts::setPlanFailed + e.message());
            });
}

// Gathers the parent of each selected item, and for a folder also its own id, since its rows
// change too. A selected note in folder A and a selected top-level folder B give {A, B}.
QSet<QString> FolderTreePanelState::getAffectedFolderIds() const
{
    QSet<QString> out;
    for (const QString& id : m_selectedIds) {
        const FolderPlanTaskVo& item = m_selectedItems[id];
        if (const std::optional<QString> parent = noneIfEmpty(item.parentId))
            out.insert(*parent);
        if (item.type == ContentType::folder)
            out.insert(id);
    }
    return out;
}

// The result of one walk, shared by all its steps. noteIds keeps the order of first discovery,
// while seenNotes stops doubles: a note selected together with its folder is added once.
struct FolderTreePanelState::NoteWalk
{
    QStringList noteIds;
    QSet<QString> seenNotes;
    QSet<QString> seenFolders; // a parent cycle in downloaded rows must not loop
    void add(const QString& id)
    {
        if (!seenNotes.contains(id)) {
            seenNotes.insert(id);
            noteIds << id;
        }
    }
};

// done may run before this returns, when the lists needed are already loaded, or later from a
// watch. It is not called at all if the panel goes away first.
void FolderTreePanelState::collectSelectedNoteIds(std::function<void(QStringList)> done)
{
    auto walk = std::make_shared<NoteWalk>();
    QPointer<FolderTreePanelState> self(this);
    walkRows(walk, selectedItems(), 0, [self, walk, done = std::move(done)] {
        if (self)
            done(walk->noteIds);
    });
}

// Handles notes in a plain loop, but a folder may have to load. The rest of the rows then becomes
// the callback of that folder, and this call ends. For rows n1, F, n2 with n3 inside F, the result
// is n1, n3, n2. from is the row to resume at.
void FolderTreePanelState::walkRows(std::shared_ptr<NoteWalk> walk, QList<FolderPlanTaskVo> rows, qsizetype from,
                                    std::function<void()> done)
{
    for (qsizetype i = from; i < rows.size(); ++i) {
        const FolderPlanTaskVo& row = rows[i];
        // Rows without a usable id are skipped; an empty id would otherwise be taken for a folder
        // key.
        if (!row.id || row.id->isEmpty())
            continue;
        if (row.type == ContentType::note) {
            walk->add(*row.id);
            continue;
        }
        QPointer<FolderTreePanelState> self(this);
        // walk, rows and done are held by value, so they last until the folder has answered.
        // Resuming at i + 1 keeps F from being entered again.
        collectFolderNoteIds(*row.id, walk, [self, walk, rows, i, done] {
            if (self)
                self->walkRows(walk, rows, i + 1, done);
        });
        // Must leave the loop here: the callback goes on with the remaining rows, and carrying on
        // would visit them twice and call done twice.
        return;
    }
    done();
}

void FolderTreePanelState::collectFolderNoteIds(const QString& folderId, std::shared_ptr<NoteWalk> walk,
                                                std::function<void()> done)
{
    // done is called even for a folder seen before, as the outer walk waits for it to go on with
    // its next row.
    if (walk->seenFolders.contains(folderId)) {
        done();
        return;
    }
    // Marked before its rows are read, not after. If A holds B and B holds A, the second visit to
    // A finds the mark and returns at once.
    walk->seenFolders.insert(folderId);
    QPointer<FolderTreePanelState> self(this);
    whenListLoaded(folderId, [self, walk, done](QList<FolderPlanTaskVo> rows) {
        if (self)
            self->walkRows(walk, std::move(rows), 0, done);
    });
}

// Calls done a single time with the rows of one level: at once if the list is not loading,
// otherwise at the first state that is no longer loading.
void FolderTreePanelState::whenListLoaded(const std::optional<QString>& parentId,
                                          std::function<void(QList<FolderPlanTaskVo>)> done)
{
    const platform::Provider<FolderListNotifier>& provider = folderListProvider(parentId);
    FolderListNotifier& list = m_scope.read(provider);
    if (!list.state().isLoading()) {
        // A list that failed has no value and yields no rows, so one unreadable folder doesn't
        // stop the walk.
        const QList<FolderPlanTaskVo> rows = list.state().value.value_or(QList<FolderPlanTaskVo>());
        done(rows);
        return;
    }
    // The watch keeps the list alive until it has answered (a failed or
    // timed-out list answers as empty).
    auto* waiter = new QObject(this);
    // The waiter lives until the event loop deletes it, so the watch could fire again after the
    // answer. This flag keeps a second state change from calling done twice.
    auto answered = std::make_shared<bool>(false);
    m_scope.watch(provider, waiter, [this, &provider, waiter, answered, done] {
        const FolderListState& state = m_scope.read(provider).state();
        if (state.isLoading() || *answered)
            return;
        *answered = true;
        // Deleted later, not at once, because this code runs inside the callback that is tied to
        // the waiter.
        waiter->deleteLater();
        done(state.value.value_or(QList<FolderPlanTaskVo>()));
    });
}

} // namespace bw

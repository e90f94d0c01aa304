/*
 * Runs the folder tree's menus, dialogs, drops and toolbar against a real database. The fixture
 * stands in for the dialogs: the panel leaves a callback in m_ui, the test answers it through a
 * helper, and the outcome is read from the toasts, the recorded page openings and the stored rows.
 * Writes run on the worker pool, so a test waits for a row, a toast or an idle panel before it
 * looks. Where nothing should be written, it drains the pool instead.
 */
#include <functional>

#include <QPushButton>

#include "app/components/navigation/desktop_nav_index.h"
#include "app/features/notes/presentation/list/note_drag_payload.h"
#include "platform/state/worker_pool.h"
#include "tests/support/sqlite/full_disk.h"
#include "tests/unit/notes/presentation/tree/tree_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

class FolderTreeActionsTest : public test::TreePanelTest
{
protected:
    // Turns a menu into short texts that can be compared at once. A divider becomes a dash, and a
    // dangerous entry gets an exclamation mark, so a lost warning style fails the test too.
    static QStringList labels(const std::vector<platform::MenuEntry>& entries)
    {
        QStringList out;
        for (const platform::MenuEntry& e : entries)
            out << (e.kind == platform::MenuEntry::Kind::divider ? u"—"_s : e.text + (e.isDanger ? u"!"_s : u""_s));
        return out;
    }
    void choose(const QString& key)
    {
        ASSERT_TRUE(m_ui.menuDone);
        // The callback is taken out before it runs, so one menu is answered once and a menu opened
        // by the choice can store its own callback.
        auto done = std::exchange(m_ui.menuDone, nullptr);
        done(key);
    }
    // As the dialog answers: a dialog kept open can be answered again.
    void answerName(std::optional<QString> name)
    {
        ASSERT_TRUE(m_ui.nameAnswer);
        NameAnswer answer = std::exchange(m_ui.nameAnswer, nullptr);
        // The lambda keeps a copy of the answer function. If the panel wants the dialog kept open
        // the copy is put back, and the next answerName goes to the same dialog; otherwise the
        // slot stays empty.
        answer(std::move(name), [this, answer](NameOutcome outcome) {
            m_ui.nameOutcomes << outcome;
            if (outcome == NameOutcome::keepOpen)
                m_ui.nameAnswer = answer;
        });
    }
    // An empty value stands for a question closed without an answer, as distinct from a no.
    void answerQuestion(std::optional<bool> yes)
    {
        ASSERT_TRUE(m_ui.questionDone);
        auto done = std::exchange(m_ui.questionDone, nullptr);
        done(yes);
    }
    // The stored row of the only folder named name.
    static nlohmann::ordered_json folderNamed(const QString& name)
    {
        // Deleted rows are not filtered out, so a deleted folder of the same name would count as
        // well.
        const auto rows = DatabaseService::query(u"folders"_s,
                                                 {.where = u"folder_name = ?"_s, .whereArgs = {name.toStdString()}});
        // A function that returns a value cannot use ASSERT, so a missing row is reported here and
        // null is returned.
        EXPECT_EQ(rows.size(), 1u) << name.toStdString();
        return rows.empty() ? nlohmann::ordered_json() : rows.front();
    }
    // The folder_id column of a plan task holds the note's id here. Tasks marked as deleted are
    // skipped, and null means that the note has no plan.
    static nlohmann::ordered_json taskOf(const QString& noteId)
    {
        const auto rows = DatabaseService::query(
            u"user_plan_task"_s,
            {.where = u"folder_id = ? AND delete_time IS NULL"_s, .whereArgs = {noteId.toStdString()}});
        return rows.empty() ? nlohmann::ordered_json() : rows.front();
    }
    // A folder row as another writer may leave it.
    static void insertRow(const QString& id, const std::optional<QString>& parent,
                          const std::optional<QString>& ancestors)
    {
        using nlohmann::ordered_json;
        // Writes straight to the table without telling anyone, so the test has to bump the data
        // version before the tree shows the row. The level is only 1 or 2, depending on whether a
        // parent is given.
        DatabaseService::insert(
            u"folders"_s,
            ordered_json{{"id", id.toStdString()},
                         {"user_id", "u1"},
                         {"folder_name", id.toStdString()},
                         {"parent_id", parent ? ordered_json(parent->toStdString()) : nullptr},
                         {"ancestors", ancestors ? ordered_json(ancestors->toStdString()) : nullptr},
                         {"level", parent ? 2 : 1},
                         {"type", 0},
                         {"create_time", 500},
                         {"update_time", 500}});
    }
    static ReviewPlan plan(const char* id, const char* type)
    {
        ReviewPlan p;
        p.id = QString::fromUtf8(id);
        p.planType = QString::fromUtf8(type);
        return p;
    }
};

// The disk is there before the database opens, so it can fill under it.
class FolderTreeActionsFullDiskTest : public FolderTreeActionsTest
{
protected:
    test::FullDisk m_disk;
};

TEST_F(FolderTreeActionsTest, MenusListTheirEntriesAndRouteTheChoice)
{
    add(u"f1"_s, std::nullopt, u"文件夹"_s);
    addNote(u"n1"_s, u"f1"_s, u"笔记"_s);
    makePanel(u"f1"_s);
    state().toggleExpand(u"f1"_s);
    // The note's row is available only after the folder's children have loaded, so its item must
    // not be fetched earlier.
    waitForLevel(nodeOf(u"f1"_s)->childLevel());
    const FolderPlanTaskVo folder = itemOf(u"f1"_s);
    const FolderPlanTaskVo note = itemOf(u"n1"_s);

    state().showRowMenu(folder, {});
    EXPECT_EQ(labels(m_ui.menuEntries),
              (QStringList{u"添加文件夹"_s, u"添加笔记"_s, u"—"_s, u"移动"_s, u"重命名"_s, u"删除!"_s}));
    // The menu entry reaches the page as a request that names the folder, recorded as createAt and
    // the id.
    choose(u"createNote"_s);
    state().showRowMenu(note, {});
    EXPECT_EQ(labels(m_ui.menuEntries), (QStringList{u"设置复习计划"_s, u"—"_s, u"移动"_s, u"修改"_s, u"删除!"_s}));
    choose(u"edit"_s);
    EXPECT_EQ(m_opened, (QStringList{u"createAt|f1"_s, u"note|n1"_s}));

    state().showBlankMenu({});
    EXPECT_EQ(labels(m_ui.menuEntries), (QStringList{u"添加文件夹"_s, u"添加笔记"_s, u"批量处理"_s, u"同步数据"_s}));
    choose(u"sync"_s);
    EXPECT_EQ(m_sync->syncRequests, 1);
    state().showBlankMenu({});
    choose(u"batch"_s);
    EXPECT_TRUE(state().selectionMode());
    // Batch mode opens with nothing selected, unlike the mode reached by toggling a row.
    EXPECT_TRUE(state().selectedIds().isEmpty());
    EXPECT_EQ(m_opened.mid(2), (QStringList{u"<root>|我的笔记"_s, u"<root>|我的笔记"_s}))
        << "every blank-menu choice first returns the page to the root";

    // In selection mode a selected row opens the selection's menu; others keep their own.
    state().toggleItemSelection(note);
    state().showRowMenu(note, {});
    EXPECT_EQ(labels(m_ui.menuEntries),
              (QStringList{u"设置复习计划"_s, u"—"_s, u"移动所选项目"_s, u"删除所选项目!"_s}));
    // The deletion is only asked about here. The question is left unanswered, so the note stays
    // for the steps below.
    choose(u"delete"_s);
    EXPECT_EQ(m_ui.questions.back(),
              u"删除所选项目|确定删除选中的 1 个项目吗？选中文件夹中的全部子文件夹、笔记、复习任务将一并删除。"_s);
    state().showRowMenu(folder, {});
    // The folder is not selected, so it gets its own six entries even while selection mode is on.
    EXPECT_EQ(m_ui.menuEntries.size(), 6u);

    // Closed without a choice: nothing happens.
    const QStringList before = m_opened;
    auto done = std::exchange(m_ui.menuDone, nullptr);
    done(std::nullopt);
    EXPECT_EQ(m_opened, before);
}

TEST_F(FolderTreeActionsTest, NewFoldersTakeTheirLevelAndAncestorsFromTheParent)
{
    add(u"a"_s, std::nullopt, u"一级"_s);
    add(u"b"_s, u"a"_s, u"二级"_s);
    makePanel(u"b"_s);

    // The head row's button creates inside the shown folder and opens it.
    m_panel->findChild<QWidget*>(u"treeNewFolder"_s)->setFocus();
    state().createFolder();
    // The recorded request joins the title, the button text and the initial name, which is empty
    // for a new folder.
    EXPECT_EQ(m_ui.nameRequests.back(), u"新建文件夹|创建|"_s);
    answerName(u"  三级  "_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return !DatabaseService::query(u"folders"_s, {.where = u"folder_name = '三级'"_s}).empty(); }, 30000));
    // The shown folder b has level 2 and the ancestor a. Its child therefore gets level 3, and its
    // ancestors are those of b followed by b itself. The spaces around the typed name are gone, or
    // the lookup by name would find nothing.
    const auto third = folderNamed(u"三级"_s);
    EXPECT_EQ(third["level"], 3);
    EXPECT_EQ(third["parent_id"], "b");
    EXPECT_EQ(third["ancestors"], R"(["a","b"])");
    ASSERT_TRUE(QTest::qWaitFor([this] { return state().expandedIds().contains(u"b"_s); }, 30000));
    EXPECT_TRUE(m_opened.isEmpty()) << "the page stays where it was";

    // The blank menu returns to the root and creates at the top.
    state().showBlankMenu({});
    choose(u"createFolder"_s);
    // Without this return to the root the new folder would be expected inside b, the folder the
    // page was showing.
    EXPECT_EQ(m_opened, QStringList{u"<root>|我的笔记"_s});
    answerName(u"顶层"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return !DatabaseService::query(u"folders"_s, {.where = u"folder_name = '顶层'"_s}).empty(); }, 30000));
    const auto top = folderNamed(u"顶层"_s);
    EXPECT_EQ(top["level"], 1);
    EXPECT_TRUE(top["parent_id"].is_null());
    // The application makes the id itself, so it has to be read back from the row before the tree
    // can be searched for it.
    const QString topId = QString::fromStdString(top["id"].get<std::string>());
    ASSERT_TRUE(QTest::qWaitFor([this, topId] { return rowOf(topId) != nullptr; }, 30000));

    // Names of only spaces, or no answer, create nothing.
    const size_t count = DatabaseService::query(u"folders"_s, {}).size();
    state().createFolderUnder(std::nullopt);
    answerName(u"   "_s);
    state().createFolderUnder(std::nullopt);
    answerName(std::nullopt);
    // Both dialogs have been answered, so a write that was started by mistake has finished when
    // the count is taken.
    platform::workerPool().waitForDone();
    EXPECT_EQ(DatabaseService::query(u"folders"_s, {}).size(), count);
}

TEST_F(FolderTreeActionsTest, TreeAndListShareOneDropRuleOverFoldersTheApplicationMade)
{
    makePanel();
    // Folders made the way the user makes them: top, top > inner > deep, and other.
    const auto create = [this](const std::optional<QString>& parent, const QString& name) {
        state().createFolderUnder(parent);
        answerName(name);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !DatabaseService::query(u"folders"_s,
                                               {.where = u"folder_name = ?"_s, .whereArgs = {name.toStdString()}})
                            .empty();
            },
            30000));
        return QString::fromStdString(folderNamed(name)["id"].get<std::string>());
    };
    const QString top = create(std::nullopt, u"顶层"_s);
    const QString other = create(std::nullopt, u"另一个"_s);
    const QString inner = create(top, u"内层"_s);
    const QString deep = create(inner, u"深层"_s);
    // The first case below rests on this: the application stores no ancestors for a top-level
    // folder, whereas other writers may store an empty array.
    ASSERT_TRUE(folderNamed(u"顶层"_s)["ancestors"].is_null());
    // Rows written elsewhere: a top-level row with "[]", and a nested row whose ancestors are unknown.
    insertRow(u"listed"_s, std::nullopt, u"[]"_s);
    insertRow(u"unknown"_s, top, std::nullopt);
    bumpNotesDataVersion(*m_version);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().isExpanded(top) && state().isExpanded(inner); }, 30000))
        << "creating inside opens the parent";
    // The items in the table are taken from the tree's rows, so each row must have been loaded
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(deep) && rowOf(u"unknown"_s) && rowOf(u"listed"_s); }, 30000))
        << bool(rowOf(deep)) << bool(rowOf(u"unknown"_s)) << bool(rowOf(u"listed"_s));
    const auto item = [this](const QString& id) { return itemOf(id); };

    // A folder may not go into itself or into a folder that has it among its ancestors. The
    // ancestors of deep are top and inner, so dragging top onto deep is refused, while inner may
    // go up to top. A missing list under a parent is refused for folders, because a loop cannot be
    // ruled out. A missing list without a parent just means the top.
    const struct
    {
        const char* name;
        QString target;
        QString dragged;
        bool accepted;
    } cases[] = {
        {"top-level, no ancestors stored", top, other, true},
        {"top-level, stored as []", u"listed"_s, other, true},
        {"nested", inner, other, true},
        {"nested, its own ancestor dragged", deep, top, false},
        {"unknown ancestors under a parent", u"unknown"_s, other, false},
        {"itself", top, top, false},
        {"its own descendant", top, inner, true}, // moving a child up is fine
        {"into its own descendant", inner, top, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderPlanTaskVo target = item(c.target);
        const FolderPlanTaskVo dragged = item(c.dragged);
        EXPECT_EQ(folderAcceptsDrop(target, dragged), c.accepted) << "the list's folder card";
        TreeNode* node = nodeOf(c.target);
        ASSERT_NE(node, nullptr);
        // The same pair is put to the tree's node as to the list's function, so the two cannot
        // drift apart unnoticed.
        EXPECT_EQ(node->canDrop(dragged), c.accepted) << "the tree's folder row";
    }
    // A note goes anywhere but onto nothing.
    addNote(u"n1"_s, other, u"笔记"_s);
    // The drop rule gets a note with just an id and a type. A note cannot contain a folder, so the
    // unknown ancestors that stop a folder do not stop it.
    FolderPlanTaskVo note;
    note.id = u"n1"_s;
    note.type = ContentType::note;
    EXPECT_TRUE(folderAcceptsDrop(item(u"unknown"_s), note));
    EXPECT_TRUE(nodeOf(u"unknown"_s)->canDrop(note));
}

TEST_F(FolderTreeActionsTest, RenamingToTheSameNameDoesNothing)
{
    add(u"a"_s, std::nullopt, u"旧名"_s);
    makePanel(u"a"_s);
    int writes = 0;
    // The lookup by id is counted along with the save, so zero means that not even the first step
    // of a rename was started.
    m_repository->setHook([&writes](const char* op) {
        if (QByteArray(op) == "saveFolder" || QByteArray(op) == "folderById")
            ++writes;
    });
    state().renameTreeFolder(itemOf(u"a"_s));
    EXPECT_EQ(m_ui.nameRequests.back(), u"重命名文件夹|保存|旧名"_s);
    // The name is trimmed before it is compared, so spaces around the old name do not make it a
    // new one. A name of nothing but spaces is ignored in the same way.
    answerName(u" 旧名 "_s);
    state().renameTreeFolder(itemOf(u"a"_s));
    answerName(u"  "_s);
    platform::workerPool().waitForDone();
    // Results come back through the event loop, so a toast would appear only after this call.
    QCoreApplication::processEvents();
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(m_ui.toasts.isEmpty());

    state().renameTreeFolder(itemOf(u"a"_s));
    answerName(u"新名"_s);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_ui.toasts.isEmpty(); }, 30000));
    EXPECT_EQ(m_ui.lastToast(), u"已重命名"_s);
    EXPECT_EQ(m_opened, QStringList{u"a|新名"_s}) << "the shown folder's name follows";
    EXPECT_EQ(folderRow(u"a"_s)["folder_name"], "新名");
}

TEST_F(FolderTreeActionsTest, DeletingTheShownFolderOrAnAncestorReturnsToTheRoot)
{
    add(u"a"_s, std::nullopt, u"甲"_s);
    add(u"b"_s, u"a"_s, u"乙"_s);
    add(u"c"_s, std::nullopt, u"丙"_s);
    // The page shows b, which lies in a. That makes c a folder beside the path and a an ancestor.
    makePanel(u"b"_s);

    state().deleteTreeFolder(itemOf(u"c"_s));
    EXPECT_EQ(m_ui.questions.back(),
              u"删除文件夹|确定删除文件夹「丙」吗？其中全部子文件夹、笔记、复习任务将一并删除。"_s);
    answerQuestion(false);
    state().deleteTreeFolder(itemOf(u"c"_s));
    answerQuestion(std::nullopt);
    platform::workerPool().waitForDone();
    // Deleting sets a time on the row and keeps the row, so the test looks at delete_time and not
    // at whether the row exists.
    EXPECT_TRUE(folderRow(u"c"_s)["delete_time"].is_null()) << "only a yes deletes";
    state().deleteTreeFolder(itemOf(u"c"_s));
    answerQuestion(true);
    waitUntilIdle();
    EXPECT_EQ(m_ui.lastToast(), u"已删除「丙」"_s);
    EXPECT_TRUE(m_opened.isEmpty()) << "a folder beside the shown one leaves the page alone";

    state().deleteTreeFolder(itemOf(u"a"_s));
    answerQuestion(true);
    waitUntilIdle();
    EXPECT_EQ(m_ui.lastToast(), u"已删除「甲」"_s);
    EXPECT_EQ(m_opened, QStringList{u"<root>|我的笔记"_s});
    // Only a was named in the question, but b was in it and is marked as deleted too.
    EXPECT_FALSE(folderRow(u"b"_s)["delete_time"].is_null());
}

TEST_F(FolderTreeActionsTest, TheToolbarDeletesTheSelectionAfterAsking)
{
    for (const QString& id : {u"n1"_s, u"n2"_s, u"n3"_s})
        addNote(id, std::nullopt, u"笔记 "_s + id);
    makePanel();
    // Toggling the rows one by one is enough to start selection mode; the blank menu is not needed
    // for it.
    for (const QString& id : {u"n1"_s, u"n2"_s, u"n3"_s})
        state().toggleItemSelection(itemOf(id));
    m_panel->findChild<QPushButton*>(u"treeSelectionDelete"_s)->click();
    EXPECT_EQ(m_ui.questions.back(),
              u"删除所选项目|确定删除选中的 3 个项目吗？选中文件夹中的全部子文件夹、笔记、复习任务将一并删除。"_s);
    answerQuestion(true);
    waitUntilIdle();
    EXPECT_EQ(m_ui.lastToast(), u"已删除 3 个项目"_s);
    // A finished deletion ends selection mode, whereas setting a plan for a selection keeps it.
    EXPECT_FALSE(state().selectionMode());
    for (const QString& id : {u"n1"_s, u"n2"_s, u"n3"_s})
        EXPECT_FALSE(folderRow(id)["delete_time"].is_null());
}

TEST_F(FolderTreeActionsTest, MovingAFolderIntoItsOwnParentIsMadeInPlace)
{
    add(u"a"_s, std::nullopt, u"甲"_s);
    add(u"b"_s, u"a"_s, u"乙"_s);
    makePanel();
    state().toggleExpand(u"a"_s);
    waitForLevel(nodeOf(u"a"_s)->childLevel());

    state().showRowMenu(itemOf(u"b"_s), {});
    choose(u"move"_s);
    // The targets are loaded first, and the dialog leaves its close callback only when it opens.
    // Waiting for that callback is therefore waiting for the dialog.
    ASSERT_TRUE(QTest::qWaitFor([this] { return bool(m_ui.moveClosed); }, 30000));
    EXPECT_FALSE(state().busy());
    EXPECT_EQ(m_ui.moveCount, 1);
    // The one target is a, the folder b already lies in. The moved folder itself is not offered.
    ASSERT_EQ(m_ui.moveTargets.size(), 1);
    m_ui.moveConfirm(m_ui.moveTargets.front());
    // Confirming and closing are separate calls, so the test makes both, in this order.
    m_ui.moveClosed();
    waitUntilIdle();
    EXPECT_EQ(m_ui.lastToast(), u"已移动 1 个项目到「甲」"_s);

    // Closed without a choice: nothing moves.
    const auto toasts = m_ui.toasts.size();
    state().showMoveDialog({u"b"_s});
    // Once the panel is idle again the targets are loaded. Closing without a confirm then has to
    // end the action without a move or a toast.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state().busy(); }, 30000));
    m_ui.moveClosed();
    platform::workerPool().waitForDone();
    EXPECT_EQ(m_ui.toasts.size(), toasts);
}

TEST_F(FolderTreeActionsTest, MoveTargetsThatFailToLoadSaySoAndMoveNothing)
{
    add(u"a"_s, std::nullopt, u"甲"_s);
    makePanel();
    // Only the lookup that loads the targets fails. The toast carries the text of the exception
    // after the words for the failed step.
    m_repository->setHook([](const char* op) {
        if (QByteArray(op) == "foldersByIds")
            throw AppException(u"读不出"_s);
    });
    state().showMoveDialog({u"a"_s});
    waitUntilIdle();
    EXPECT_EQ(m_ui.lastToast(), u"加载目标文件夹失败：读不出"_s);
    EXPECT_FALSE(m_ui.moveClosed);
}

TEST_F(FolderTreeActionsTest, PlansFollowTheirTypeAndOneNoteTakesTheBatchRoad)
{
    add(u"f"_s, std::nullopt, u"文件夹"_s);
    addNote(u"n1"_s, u"f"_s, u"一"_s);
    addNote(u"n2"_s, u"f"_s, u"二"_s);
    add(u"empty"_s, std::nullopt, u"空"_s);
    makePanel();
    state().toggleExpand(u"f"_s);
    waitForLevel(nodeOf(u"f"_s)->childLevel());

    state().openPlanPickerForNote(itemOf(u"n1"_s));
    // The picker for one note is ready at once, so its callback can be called without a wait. For
    // a selection the notes inside it have to be found first, and the test waits below.
    m_ui.planChosen(plan("p6", "sm19"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_ui.lastToast() == u"已设置复习计划"_s; }, 30000));
    const auto sm19 = taskOf(u"n1"_s);
    // The stored number follows the plan's type: 0 for sm19 here and 1 for fsrs7 in the batch
    // below.
    EXPECT_EQ(sm19["algorithm_type"], 0);
    EXPECT_EQ(sm19["plan_id"], "p6");
    ASSERT_FALSE(sm19["next_review_time"].is_null()) << "an SM-19 note is scheduled, not left without a time";
    EXPECT_NE(sm19["next_review_time"], test::deviceNow) << "SM-19 passes no time of its own";

    // A note and the folder that holds it count the note once.
    state().toggleItemSelection(itemOf(u"n2"_s));
    // The folder holds n1 and n2, and n2 is also selected by itself. The notes are gathered as a
    // set, so the toast says 2 and not 3.
    state().toggleItemSelection(itemOf(u"f"_s));
    // The callback of the first picker is still stored. Without this reset the wait below would
    // end before the second picker had opened.
    m_ui.planChosen = nullptr;
    state().openBatchPlanPicker();
    ASSERT_TRUE(QTest::qWaitFor([this] { return bool(m_ui.planChosen); }, 30000));
    m_ui.planChosen(plan("p4", "fsrs7"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_ui.lastToast() == u"已为 2 个笔记设置复习计划"_s; }, 30000));
    for (const QString& id : {u"n1"_s, u"n2"_s}) {
        SCOPED_TRACE(id.toStdString());
        const auto task = taskOf(id);
        EXPECT_EQ(task["algorithm_type"], 1);
        EXPECT_EQ(task["plan_id"], "p4");
        // An fsrs7 plan makes the note due at the device's current time, unlike the sm19 plan
        // above. The first plan of n1 is replaced by this one.
        EXPECT_EQ(task["next_review_time"], test::deviceNow);
    }
    EXPECT_TRUE(state().selectionMode()) << "the selection stays";
    EXPECT_EQ(state().getAffectedFolderIds(), (QSet<QString>{u"f"_s}));

    // The old selection still holds notes, so it is dropped before the empty folder is tried
    // alone.
    state().exitSelectionMode();
    state().toggleItemSelection(itemOf(u"empty"_s));
    m_ui.planChosen = nullptr;
    state().openBatchPlanPicker();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_ui.lastToast() == u"所选项目中没有笔记"_s; }, 30000));
    // The search for notes came back empty, so the picker was not opened at all.
    EXPECT_FALSE(m_ui.planChosen);

    // "管理计划" switches the shell to the plan list.
    state().openPlanPickerForNote(itemOf(u"n1"_s));
    m_ui.planManage();
    EXPECT_EQ(m_scope.read(desktopNavIndexProvider).state(), navIndex::planList);
}

// Each write of the tree that meets a full disk says why, after its action
// word, and a naming dialog stays open with what was typed.
TEST_F(FolderTreeActionsFullDiskTest, WritesOnAFullDiskSayWhyAndNamingDialogsKeepTheName)
{
    add(u"a"_s, std::nullopt, u"甲"_s);
    add(u"b"_s, std::nullopt, u"乙"_s);
    addNote(u"n1"_s, u"a"_s, u"笔记"_s);
    makePanel();
    state().toggleExpand(u"a"_s);
    waitForLevel(nodeOf(u"a"_s)->childLevel());
    const QString full = u"磁盘空间不足，请清理磁盘后重试"_s;

    struct Case
    {
        const char* kind;
        std::function<void()> write;
        QString toast;
        bool asksName;
    };
    // Each write opens its own dialog where it needs one and answers it, so the cases do not
    // depend on each other. The expected toast is the words for the action followed by the shared
    // reason.
    const Case cases[] = {
        {"create",
         [this] {
             state().createFolderUnder(std::nullopt);
             answerName(u"新文件夹"_s);
         },
         u"新建文件夹失败："_s + full, true},
        {"rename",
         [this] {
             state().renameTreeFolder(itemOf(u"a"_s));
             answerName(u"新名字"_s);
         },
         u"重命名失败："_s + full, true},
        {"delete",
         [this] {
             state().deleteTreeFolder(itemOf(u"b"_s));
             answerQuestion(true);
         },
         u"删除失败："_s + full, false},
        {"move", [this] { state().moveItems({u"n1"_s}, u"b"_s, u"乙"_s); }, u"移动失败："_s + full, false},
        {"plan",
         [this] {
             state().openPlanPickerForNote(itemOf(u"n1"_s));
             m_ui.planChosen(plan("p4", "fsrs7"));
         },
         u"设置复习计划失败："_s + full, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A failed naming case leaves its open dialog in the record, which would make the check
        // below pass for the next one.
        m_ui.nameAnswer = nullptr;
        m_ui.nameOutcomes.clear();
        const auto before = m_ui.toasts.size();
        test::FullDisk::setFull(true);
        c.write();
        // The disk must stay full until the failure has been reported. The write runs on the
        // worker pool, so freeing space right after starting it could let it succeed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_ui.toasts.size() > before; }, 30000));
        test::FullDisk::setFull(false);
        EXPECT_EQ(m_ui.toasts.back(), (std::pair{TreeToastKind::error, c.toast}));
        if (c.asksName) {
            // There is one outcome for one confirm, and it asks for the dialog to stay. The other
            // three actions have no name to keep and are judged by the toast alone.
            EXPECT_EQ(m_ui.nameOutcomes, QList<NameOutcome>{NameOutcome::keepOpen});
            EXPECT_TRUE(m_ui.nameAnswer) << "the dialog is still open";
        }
    }
    // A failed write must leave no trace, so the rows are read back once after the whole round:
    // old name, not deleted, old parent, no plan and no new folder.
    EXPECT_EQ(folderRow(u"a"_s)["folder_name"], "甲");
    EXPECT_TRUE(folderRow(u"b"_s)["delete_time"].is_null());
    EXPECT_EQ(folderRow(u"n1"_s)["parent_id"], "a");
    EXPECT_TRUE(taskOf(u"n1"_s).is_null());
    EXPECT_TRUE(DatabaseService::query(u"folders"_s, {.where = u"folder_name = '新文件夹'"_s}).empty());

    // With room again the kept dialog's second confirm creates the folder and closes it.
    state().createFolderUnder(std::nullopt);
    test::FullDisk::setFull(true);
    answerName(u"新文件夹"_s);
    // Waiting for the outcome makes sure that the first confirm has failed before there is room
    // again. It also means that the helper has put the answer function back for the second
    // confirm.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_ui.nameOutcomes.isEmpty(); }, 30000));
    test::FullDisk::setFull(false);
    m_ui.nameOutcomes.clear();
    answerName(u"新文件夹"_s);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_ui.nameOutcomes.isEmpty(); }, 30000));
    EXPECT_EQ(m_ui.nameOutcomes, QList<NameOutcome>{NameOutcome::close});
    // The lookup also checks that exactly one row has this name, so the failed first confirm left
    // none behind.
    EXPECT_EQ(folderNamed(u"新文件夹"_s)["level"], 1);
}

} // namespace
} // namespace bw

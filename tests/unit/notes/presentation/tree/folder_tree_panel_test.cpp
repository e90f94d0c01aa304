/*
 * Exercises the folder tree panel's behaviour: which rows its levels show, searching, widget reuse
 * while scrolling, clicks and selection, drags and drops, moves, and failing or slow loads. Tests
 * put folders and notes into the store first, then call makePanel(), and after that act through
 * the search field, mouse events or the shared state(). Level contents and moves finish
 * asynchronously, so a check on their outcome follows a wait such as waitForLevel(),
 * waitUntilIdle() or QTest::qWaitFor(). Outcomes are read back from the level objects, the row
 * widgets, the recorded toasts and opened items, and hooks that see the repository operations by
 * name.
 */
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>

#include "app/core/database/database_service.h"
#include "app/features/notes/presentation/list/note_list_view.h"
#include "app/features/notes/presentation/tree/tree_parts.h"
#include "app/features/notes/presentation/tree/tree_texts.h"
#include "platform/state/worker_pool.h"
#include "tests/unit/notes/presentation/tree/tree_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

// Adds two helpers to the shared fixture: one flattens a level into titles that can be compared as
// a list, the other enters a search.
class FolderTreePanelTest : public test::TreePanelTest
{
protected:
    // What a level shows, top to bottom: the titles of its shown rows.
    static QStringList shownTitles(const TreeLevel* level)
    {
        // Folders are appended before notes, so a comparison with the result checks which rows
        // pass the filter and their order within each group. Rows of deeper levels are not
        // included.
        QStringList out;
        for (const TreeNode* n : level->shownFolders())
            out << n->item().title;
        for (const FolderPlanTaskVo* r : level->shownNotes())
            out << r->title;
        return out;
    }
    // Replaces the whole field text rather than appending to it, then handles pending events, so
    // callers can check the query and the top level at once. Notes of a folder that the search
    // opens still need a wait.
    void type(const QString& text)
    {
        m_panel->searchField()->setText(text);
        QCoreApplication::processEvents();
    }
};

TEST(FolderTreePanelWidth, IsThreeHundredFromAWindowOf1280)
{
    // 1279 and 1280 sit on either side of the switch, so an off-by-one in the comparison fails
    // here; 1024 and 1920 show that the width stays flat away from it.
    const std::pair<int, int> cases[] = {{1279, 250}, {1280, 300}, {1920, 300}, {1024, 250}};
    for (const auto& [window, width] : cases) {
        SCOPED_TRACE(window);
        EXPECT_EQ(FolderTreePanel::panelWidth(window), width);
    }
}

TEST_F(FolderTreePanelTest, LevelsShowFoldersFirstAndOpenOnTheChevron)
{
    // The last argument decides the order among folders, larger first: f2 with 2000 is added later
    // and still shows above f1 with 1000.
    add(u"f1"_s, std::nullopt, u"旧文件夹"_s, ContentType::folder, 1000);
    addNote(u"n1"_s, std::nullopt, u"顶层笔记"_s);
    add(u"f2"_s, std::nullopt, u"新文件夹"_s, ContentType::folder, 2000);
    addNote(u"c1"_s, u"f1"_s, u"子笔记"_s);
    makePanel();
    EXPECT_EQ(shownTitles(m_panel->topLevel()), (QStringList{u"新文件夹"_s, u"旧文件夹"_s, u"顶层笔记"_s}));
    EXPECT_EQ(nodeOf(u"f1"_s)->childLevel(), nullptr); // nothing below is read while closed

    // The child level object exists as soon as the toggle returns, but its rows are read later,
    // hence the wait before its titles are compared.
    state().toggleExpand(u"f1"_s);
    ASSERT_NE(nodeOf(u"f1"_s)->childLevel(), nullptr);
    waitForLevel(nodeOf(u"f1"_s)->childLevel());
    EXPECT_EQ(shownTitles(nodeOf(u"f1"_s)->childLevel()), QStringList{u"子笔记"_s});

    // Collapsing makes childLevel() null again, so a level pointer taken while the folder was open
    // must not be used after this.
    state().collapseAll();
    EXPECT_TRUE(state().expandedIds().isEmpty());
    EXPECT_EQ(nodeOf(u"f1"_s)->childLevel(), nullptr);
}

TEST_F(FolderTreePanelTest, SearchKeepsMatchesOnEveryLevelAndOpensShownFolders)
{
    // Folder x does not match while its note does; folder abc1 matches and holds one note that
    // matches and one that does not. Together they show that a note is reachable only when its
    // folder matches too.
    add(u"x"_s, std::nullopt, u"x"_s);
    addNote(u"hidden"_s, u"x"_s, u"abc"_s);
    add(u"abc1"_s, std::nullopt, u"ABC-1"_s);
    addNote(u"m1"_s, u"abc1"_s, u"my abc note"_s);
    addNote(u"m2"_s, u"abc1"_s, u"zzz"_s);
    makePanel();

    // The query is trimmed before it is stored, and matching ignores case: "  abc " becomes "abc"
    // and finds "ABC-1".
    type(u"  abc "_s);
    EXPECT_EQ(state().query(), u"abc"_s);
    EXPECT_EQ(shownTitles(m_panel->topLevel()), QStringList{u"ABC-1"_s});
    TreeNode* abc = nodeOf(u"abc1"_s);
    ASSERT_NE(abc->childLevel(), nullptr); // searching opens it without the user
    waitForLevel(abc->childLevel());
    EXPECT_EQ(shownTitles(abc->childLevel()), QStringList{u"my abc note"_s});
    EXPECT_EQ(nodeOf(u"x"_s)->childLevel(), nullptr) << "a folder that does not match hides its subtree";
    EXPECT_EQ(m_panel->topLevel()->messageText(), QString());

    // The message appears when a query leaves the level with no rows; the earlier query that kept
    // a row left it empty.
    type(u"qqq"_s);
    EXPECT_EQ(shownTitles(m_panel->topLevel()), QStringList());
    EXPECT_EQ(m_panel->topLevel()->messageText(), u"无匹配结果"_s);

    // Blanks alone trim to an empty query, which means no filter: both top folders return, and
    // abc1 closes again because its expansion belonged to the search.
    type(u"   "_s);
    EXPECT_EQ(state().query(), QString());
    EXPECT_EQ(shownTitles(m_panel->topLevel()).size(), 2);
    EXPECT_EQ(m_panel->topLevel()->messageText(), QString());
    EXPECT_EQ(nodeOf(u"abc1"_s)->childLevel(), nullptr) << "the search opened it, the user did not";
}

// A level that is empty without a query shows neither the no-match message nor a loading sign.
TEST_F(FolderTreePanelTest, AnEmptyTreeShowsNothing)
{
    makePanel();
    EXPECT_TRUE(m_panel->topLevel()->folderNodes().empty());
    EXPECT_EQ(m_panel->topLevel()->messageText(), QString());
    EXPECT_FALSE(m_panel->topLevel()->isLoadingShown());
}

// A level of thousands of notes has its titles folded away from the UI
// thread; its notes show and a search matches them, without case, as it
// matches a short level's.
TEST_F(FolderTreePanelTest, ALevelOfThousandsOfNotesIsSearchedAsAShortOne)
{
    // The folder's own title has to contain the later query "NOTE 599", since a folder that does
    // not match hides everything under it.
    add(u"big"_s, std::nullopt, u"Note 599 合集"_s);
    // One statement inserts all 6000 notes, with k running from 0 to 5999. The times rise with k,
    // so the highest number shows first.
    DatabaseService::database().execute(
        uR"(WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < 6000)
            INSERT INTO folders (id, user_id, folder_name, parent_id, ancestors, type, level, create_time,
                update_time)
            SELECT 'n' || k, 'u1', 'Note ' || k, 'big', '["big"]', 1, 2, 1000 + k, 1000 + k FROM n)"_s);
    makePanel();
    state().toggleExpand(u"big"_s);
    // Looks the level up on every call and counts a missing one as 0, so the wait can poll it
    // without holding a pointer.
    const auto notesShown = [this] {
        const TreeLevel* level = nodeOf(u"big"_s)->childLevel();
        return level ? level->shownNotes().size() : 0;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return notesShown() == 6000; }, 30'000));

    // Eleven titles contain the query: Note 5999 down to Note 5990, then Note 599, which has the
    // oldest time of them. A title such as "Note 1599" does not, because the match covers the word
    // and the number together.
    type(u"NOTE 599"_s);
    QStringList expected;
    for (int k = 5999; k >= 5990; --k)
        expected << u"Note %1"_s.arg(k);
    expected << u"Note 599"_s;
    EXPECT_EQ(shownTitles(nodeOf(u"big"_s)->childLevel()), expected);

    // Renamed elsewhere, a note of it shows under its new title once the level is read again.
    DatabaseService::database().execute(u"UPDATE folders SET folder_name = 'note 5995 改过' WHERE id = 'n5995'"_s);
    // The update above goes straight to the database, so the raised version is what tells the
    // level to read again.
    bumpNotesDataVersion(*m_version);
    // Index 4 is 5999 - 4 = 5995. The row keeps its place because its times are unchanged, and it
    // stays in the filtered list because the new title still contains the query.
    expected[4] = u"note 5995 改过"_s;
    // Waits for the complete list rather than for a loading state, as the old titles may still be
    // shown while the new read runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTitles(nodeOf(u"big"_s)->childLevel()) == expected; }, 30'000))
        << shownTitles(nodeOf(u"big"_s)->childLevel()).join(u", "_s).toStdString();
}

// A tree of hundreds of rows gives widgets to the rows in sight only; the
// widgets scrolled to show their own row, selection and all.
TEST_F(FolderTreePanelTest, ALongLevelHasWidgetsOnlyForTheRowsInSight)
{
    constexpr int rows = 400;
    for (int i = 0; i < rows; ++i) {
        // The number in the title repeats the one in the id, which lets the loop below derive a
        // row's expected name from id.mid(1).
        add(u"f%1"_s.arg(i), std::nullopt, u"文件夹 %1"_s.arg(i), ContentType::folder, 1000 + i);
        add(u"n%1"_s.arg(i), std::nullopt, u"笔记 %1"_s.arg(i), ContentType::note, 1000 + i);
    }
    addNote(u"inner"_s, u"f7"_s, u"里面的笔记"_s);
    makePanel();
    QWidget* area = m_panel->treeArea();
    // isVisibleTo() ignores scrolling, so a row widget left outside the view without being hidden
    // is counted as well and breaks the limit.
    const auto widgetsShown = [area] {
        int n = 0;
        for (TreeRowBase* row : area->findChildren<TreeRowBase*>())
            n += row->isVisibleTo(area) ? 1 : 0;
        return n;
    };
    constexpr int inSight = 900 / TreeNoteRow::rowHeight + 12; // the view and a few rows around it
    EXPECT_LE(widgetsShown(), inSight);
    // The area is as tall as all 800 rows together although few of them have widgets, so scrolling
    // covers the whole tree.
    EXPECT_GE(area->height(), rows * (TreeFolderRow::rowHeight + TreeNoteRow::rowHeight));

    // The selection is made on the item in the state, not on a checkbox, so whichever widget later
    // shows n300 has to take its check from there.
    state().toggleItemSelection(itemOf(u"n300"_s));
    const QWidget* view = area->parentWidget();
    // The order jumps between distant rows so that widgets get reused. n300 is visited twice, and
    // its neighbour n299 just before the second visit, to catch a check mark that stays with a
    // widget instead of its row.
    for (const QString& id : {u"n0"_s, u"f399"_s, u"n300"_s, u"f0"_s, u"n299"_s, u"n300"_s}) {
        SCOPED_TRACE(id.toStdString());
        TreeRowBase* row = rowOf(id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->item().id, id);
        EXPECT_EQ(row->accessibleName(), (id.startsWith(u'f') ? u"文件夹 "_s : u"笔记 "_s) + id.mid(1));
        // Maps the row into the view's coordinates; contains() then requires the entire row to be
        // inside, not just an edge of it.
        const QRect onView(row->mapTo(view, QPoint()), row->size());
        EXPECT_TRUE(view->rect().contains(onView)) << "scrolled into sight";
        EXPECT_EQ(row->checkbox()->isChecked(), id == u"n300"_s) << "a reused widget shows its own row's check";
        EXPECT_LE(widgetsShown(), inSight);
    }

    state().toggleExpand(u"f7"_s);
    waitForLevel(nodeOf(u"f7"_s)->childLevel());
    TreeRowBase* inner = rowOf(u"inner"_s);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->item().title, u"里面的笔记"_s);
    EXPECT_EQ(rowOf(u"f7"_s)->y() + TreeFolderRow::rowHeight, inner->y()) << "right under its folder";
}

// A search opens every shown folder, but loads what is under one only once
// the view comes to it.
TEST_F(FolderTreePanelTest, ASearchLoadsTheFoldersItOpensAsTheyComeIntoSight)
{
    // Every folder and every note matches the query, so the filter hides nothing and what limits
    // the loading is the view alone.
    constexpr int folders = 200;
    for (int i = 0; i < folders; ++i) {
        add(u"f%1"_s.arg(i), std::nullopt, u"匹配 %1"_s.arg(i), ContentType::folder, 1000 + i);
        addNote(u"n%1"_s.arg(i), u"f%1"_s.arg(i), u"匹配的笔记 %1"_s.arg(i));
    }
    makePanel();
    m_panel->searchField()->setText(u"匹配"_s);
    QCoreApplication::processEvents();
    // Keeps the first folder that has no child level yet. Nothing is awaited before this count, so
    // it reflects what the search opened right away.
    const TreeNode* unseen = nullptr;
    int opened = 0;
    for (const std::unique_ptr<TreeNode>& node : m_panel->topLevel()->folderNodes()) {
        if (node->childLevel())
            ++opened;
        else if (!unseen)
            unseen = node.get();
    }
    EXPECT_GT(opened, 0);
    EXPECT_LT(opened, 40) << "only the folders in sight are read";
    ASSERT_NE(unseen, nullptr);
    const QString id = *unseen->item().id;

    // Asking for the row scrolls it into sight, which triggers the load. The node is read again
    // afterwards, so it has to stay the same object while the view moves.
    ASSERT_NE(rowOf(id), nullptr);
    ASSERT_NE(unseen->childLevel(), nullptr) << "opened once in sight";
    waitForLevel(unseen->childLevel());
    // Ids pair up by number: the folder "f57" holds the note "n57".
    const QString note = u"n"_s + id.mid(1);
    ASSERT_NE(rowOf(note), nullptr);
    EXPECT_EQ(rowOf(note)->item().title, u"匹配的笔记 "_s + id.mid(1));
}

TEST_F(FolderTreePanelTest, ClicksOpenAndCtrlClicksSelect)
{
    add(u"f1"_s, std::nullopt, u"文件夹"_s);
    addNote(u"n1"_s, std::nullopt, u"笔记"_s);
    makePanel();
    TreeRowBase* folder = rowOf(u"f1"_s);
    TreeRowBase* note = rowOf(u"n1"_s);
    const QPoint middle(150, folder->height() / 2);

    QTest::mouseClick(folder, Qt::LeftButton, Qt::NoModifier, middle);
    QTest::mouseClick(note, Qt::LeftButton, Qt::NoModifier, middle);
    // The fixture records an opened folder as "id|title" and an opened note as "note|id", in click
    // order.
    EXPECT_EQ(m_opened, (QStringList{u"f1|文件夹"_s, u"note|n1"_s}));
    EXPECT_FALSE(state().selectionMode());

    QTest::mouseClick(folder, Qt::LeftButton, Qt::ControlModifier, middle);
    EXPECT_EQ(m_opened.size(), 2) << "a Ctrl+click opens nothing";
    EXPECT_TRUE(state().selectionMode());
    EXPECT_EQ(state().selectedIds(), QStringList{u"f1"_s});
    EXPECT_TRUE(folder->checkbox()->isVisible());

    // In selection mode a plain click selects too, and a second one deselects.
    QTest::mouseClick(note, Qt::LeftButton, Qt::NoModifier, middle);
    // The selection goes from f1 (the Ctrl+click) to f1 and n1, and this click on f1 leaves n1
    // alone.
    QTest::mouseClick(folder, Qt::LeftButton, Qt::NoModifier, middle);
    EXPECT_EQ(state().selectedIds(), QStringList{u"n1"_s});
    EXPECT_EQ(state().selectedItems().front().title, u"笔记"_s);
    auto* count = m_panel->findChild<QLabel*>(u"treeSelectedCount"_s);
    EXPECT_EQ(count->text(), u"已选 1 项"_s);

    // Leaving selection mode also drops the selection and hides the toolbar; a selection that
    // survived would reappear the next time the mode starts.
    m_panel->findChild<QPushButton*>(u"treeSelectionExit"_s)->click();
    EXPECT_FALSE(state().selectionMode());
    EXPECT_TRUE(state().selectedIds().isEmpty());
    EXPECT_FALSE(m_panel->findChild<QWidget*>(u"treeSelectionToolbar"_s)->isVisible());
}

// The tree opens folders of a dozen notes and of two in the real list beside
// it: the list's counts change width each time, under fresh crumbs.
TEST_F(FolderTreePanelTest, ClicksOpenFoldersOfManyNotesInTheListBesideIt)
{
    add(u"big"_s, std::nullopt, u"大文件夹"_s);
    add(u"small"_s, std::nullopt, u"小文件夹"_s);
    for (int i = 0; i < 12; ++i)
        addNote(u"b%1"_s.arg(i), u"big"_s, u"笔记 %1"_s.arg(i));
    addNote(u"s1"_s, u"small"_s, u"笔记甲"_s);
    addNote(u"s2"_s, u"small"_s, u"笔记乙"_s);
    m_window->resize(1100, 900);
    auto* list = new NoteListView(
        std::nullopt, u"我的笔记"_s, {{QString(), u"我的笔记"_s}}, [](QString, QString) {}, [](QString) {}, [] {},
        [] {}, m_window.get());
    // Adding the list to the window's layout makes the window its parent, which deletes it, so the
    // test does not.
    m_window->layout()->addWidget(list);
    // Connects the two halves: a folder opened in the tree becomes the list's folder, with a root
    // crumb of empty id in front. A missing id is passed on as an empty string.
    m_onOpenFolder = [list](std::optional<QString> id, const QString& name) {
        list->setFolder(id, name, {{QString(), u"我的笔记"_s}, {id.value_or(QString()), name}});
    };
    makePanel();
    // Alternating the folders covers both directions twice, from many notes to few and back.
    const struct
    {
        QString id;
        QString name;
        int rows;
    } steps[] = {{u"big"_s, u"大文件夹"_s, 12},
                 {u"small"_s, u"小文件夹"_s, 2},
                 {u"big"_s, u"大文件夹"_s, 12},
                 {u"small"_s, u"小文件夹"_s, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name.toStdString());
        TreeRowBase* row = rowOf(step.id);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(150, row->height() / 2));
        // Neighbouring steps have different row counts, 12 and 2, so rows left from the previous
        // folder cannot satisfy this wait. Two equal counts in a row would let it pass too early.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->shownRows().size() == step.rows; }, 30000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Looked up anew in each step, because the crumbs are replaced when the folder changes and
        // an earlier label may be gone.
        auto* current = list->findChild<QLabel*>(u"crumbCurrent"_s);
        ASSERT_NE(current, nullptr);
        EXPECT_TRUE(current->isVisible());
        EXPECT_EQ(current->text(), step.name);
    }
}

TEST_F(FolderTreePanelTest, DraggingOneOfThreeSelectedDragsThree)
{
    add(u"f1"_s, std::nullopt, u"甲"_s);
    addNote(u"n1"_s, std::nullopt, u"乙"_s);
    addNote(u"n2"_s, std::nullopt, u"丙"_s);
    addNote(u"n3"_s, std::nullopt, u"丁"_s);
    makePanel();
    // Selected in an order that differs from the tree's, so the check below shows that a drag
    // carries the items in the order they were selected.
    for (const QString& id : {u"n2"_s, u"f1"_s, u"n1"_s})
        state().toggleItemSelection(itemOf(id));

    const TreeDragData selected = state().createDragData(itemOf(u"f1"_s));
    EXPECT_EQ(selected.ids(), (QStringList{u"n2"_s, u"f1"_s, u"n1"_s}));
    EXPECT_EQ(selected.feedbackLabel(), u"移动 3 个项目"_s);
    EXPECT_EQ(TreeDragFeedback(selected).label(), u"移动 3 个项目"_s);

    // n3 is outside the selection, so dragging it takes n3 alone and leaves the three selected
    // items out; a single item is labelled with its title instead of a count.
    const TreeDragData alone = state().createDragData(itemOf(u"n3"_s));
    EXPECT_EQ(alone.ids(), QStringList{u"n3"_s});
    EXPECT_EQ(alone.feedbackLabel(), u"丁"_s);
}

TEST_F(FolderTreePanelTest, DropsOnWhereTheItemIsReportWithoutAMove)
{
    add(u"a"_s, std::nullopt, u"甲"_s);
    addNote(u"inA"_s, u"a"_s, u"乙"_s);
    addNote(u"inA2"_s, u"a"_s, u"丙"_s);
    addNote(u"top"_s, std::nullopt, u"丁"_s);
    makePanel();
    state().toggleExpand(u"a"_s);
    waitForLevel(nodeOf(u"a"_s)->childLevel());
    int moves = 0;
    // Counts the moves that reach the repository. Wrapping the name in a QByteArray compares its
    // text, where comparing two char pointers would compare addresses.
    m_repository->setHook([&moves](const char* op) {
        if (QByteArray(op) == "batchMoveFolders")
            ++moves;
    });

    // A single note dropped on its own folder, through the row's drop handling.
    std::unique_ptr<QMimeData> mime(mimeDataFor(state().createDragData(itemOf(u"inA"_s))));
    QWidget* target = rowOf(u"a"_s);
    // The events borrow the mime data without owning it, so the unique_ptr above must outlive
    // both. sendEvent() returns after the row has handled the event, which is why the toast can be
    // checked without a wait.
    QDragEnterEvent enter(QPoint(20, 10), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 10), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    ASSERT_EQ(m_ui.toasts.size(), 1);
    EXPECT_EQ(m_ui.lastToast(), u"已在「甲」中"_s);
    EXPECT_EQ(m_ui.toasts.back().first, TreeToastKind::info);

    // A null target is the top level, which the toast calls by the name passed here.
    state().acceptDrop({{itemOf(u"top"_s)}}, std::nullopt, u"我的笔记"_s);
    EXPECT_EQ(m_ui.lastToast(), u"已在「我的笔记」中"_s);
    // Lets queued work finish first, so a move started by mistake on a worker would be counted
    // before the check.
    platform::workerPool().waitForDone();
    EXPECT_EQ(moves, 0);

    // Two selected notes already there are written again in place.
    state().toggleItemSelection(itemOf(u"inA"_s));
    state().toggleItemSelection(itemOf(u"inA2"_s));
    // inA is part of the selection, so its drag data holds both notes and the toast reports 2
    // items. With more than one item the move goes ahead even though nothing changes place.
    state().acceptDrop(state().createDragData(itemOf(u"inA"_s)), u"a"_s, u"甲"_s);
    waitUntilIdle();
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(m_ui.lastToast(), u"已移动 2 个项目到「甲」"_s);
    EXPECT_EQ(m_ui.toasts.back().first, TreeToastKind::success);
    EXPECT_FALSE(state().selectionMode()) << "a move ends selection mode";
}

TEST_F(FolderTreePanelTest, AMoveOfItemsThatAreGoneIsNoSuccess)
{
    add(u"a"_s, std::nullopt, u"甲"_s);
    makePanel();
    // Neither id was added to the store, so the move runs without changing a row and is reported
    // as information, not as success.
    state().moveItems({u"gone1"_s, u"gone2"_s}, u"a"_s, u"甲"_s);
    waitUntilIdle();
    EXPECT_EQ(m_ui.lastToast(), u"所选项目已在「甲」中"_s);
    EXPECT_EQ(m_ui.toasts.back().first, TreeToastKind::info);

    // The folder is its own target here, and the refusal has to surface as an error toast.
    state().moveItems({u"a"_s}, u"a"_s, u"甲"_s); // refused by the notes data with its message
    waitUntilIdle();
    EXPECT_EQ(m_ui.toasts.back().first, TreeToastKind::error);
}

TEST_F(FolderTreePanelTest, BusyHoldsOffMovesDeletesAndSelection)
{
    add(u"a"_s, std::nullopt, u"甲"_s);
    addNote(u"n1"_s, std::nullopt, u"乙"_s);
    addNote(u"n2"_s, std::nullopt, u"丙"_s);
    makePanel();
    test::Gate gate;
    const auto release = qScopeGuard([&gate] { gate.open(); }); // a failed check must not leave a worker waiting
    int moves = 0;
    int deletes = 0;
    // Holds the first move inside the repository until the gate opens, which keeps the panel busy
    // for all the checks in between.
    m_repository->setHook([&](const char* op) {
        if (QByteArray(op) == "batchMoveFolders") {
            ++moves;
            gate.pass();
        }
        if (QByteArray(op) == "batchDeleteFolders")
            ++deletes;
    });
    state().toggleItemSelection(itemOf(u"n1"_s));
    state().moveItems({u"n1"_s}, u"a"_s, u"甲"_s);
    ASSERT_TRUE(state().busy());
    EXPECT_FALSE(m_panel->findChild<QPushButton*>(u"treeSelectionMove"_s)->isEnabled());
    EXPECT_FALSE(m_panel->findChild<QPushButton*>(u"treeSelectionExit"_s)->isEnabled());

    // Each of these calls must be ignored while busy: n2 does not join the selection, no question
    // is asked, and nothing is queued for later.
    state().toggleItemSelection(itemOf(u"n2"_s));
    state().moveItems({u"n2"_s}, u"a"_s, u"甲"_s);
    state().deleteItems({u"n2"_s}, u"x"_s);
    state().showMoveDialog({u"n2"_s});
    state().deleteSelectedItems();
    EXPECT_EQ(state().selectedIds(), QStringList{u"n1"_s});
    EXPECT_TRUE(m_ui.questions.isEmpty());

    gate.open();
    waitUntilIdle();
    // Waits for the workers as well, so that a second move or a delete that slipped through would
    // show in the counts.
    platform::workerPool().waitForDone();
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(m_ui.lastToast(), u"已移动 1 个项目到「甲」"_s);
}

TEST_F(FolderTreePanelTest, AFailedLevelSaysSoAndASlowOneEndsEmpty)
{
    add(u"bad"_s, std::nullopt, u"坏"_s);
    add(u"slow"_s, std::nullopt, u"慢"_s);
    addNote(u"s1"_s, u"slow"_s, u"迟到"_s);
    // Replaces the notifier of this one folder with one that stops waiting after 50 ms; the other
    // folders keep theirs.
    m_scope.overrideWith(folderListProvider(std::optional<QString>(u"slow"_s)), [this](platform::Ref&) {
        return std::make_shared<FolderListNotifier>(m_repository, u"u1"_s, u"slow"_s, m_version,
                                                    std::chrono::milliseconds(50));
    });
    makePanel();
    // Shared with the hook, which copies the pointer, so the gate lives as long as the hook that
    // may still be waiting on it.
    auto gate = std::make_shared<test::Gate>();
    const auto release = qScopeGuard([gate] { gate->open(); });
    // Atomic because the hook can run on worker threads.
    std::atomic<int> calls = 0;
    m_repository->setHook([&calls, gate](const char* op) {
        if (QByteArray(op) != "childrenWithPlanTask")
            return;
        // The counter's old value picks the case: 0, the read for "bad", throws, and 1, the read
        // for "slow", goes on to wait at the gate. This holds because "bad" is expanded first and
        // its failure awaited before "slow" is touched.
        if (calls++ == 0)
            throw AppException(u"磁盘坏了"_s);
        gate->pass();
    });
    state().toggleExpand(u"bad"_s);
    TreeLevel* bad = nodeOf(u"bad"_s)->childLevel();
    ASSERT_TRUE(QTest::qWaitFor([bad] { return bad->messageText() == u"加载失败"_s; }, 30000));

    state().toggleExpand(u"slow"_s);
    TreeLevel* slow = nodeOf(u"slow"_s)->childLevel();
    EXPECT_TRUE(slow->isLoadingShown());
    // The gate is still closed, so loading ends through the time limit and not because the notes
    // arrived. The level then has no rows although a note is stored, and no message, unlike the
    // failed one.
    ASSERT_TRUE(QTest::qWaitFor([slow] { return !slow->isLoadingShown(); }, 30000));
    EXPECT_TRUE(slow->noteRows().empty());
    EXPECT_EQ(slow->messageText(), QString());
    EXPECT_EQ(bad->messageText(), u"加载失败"_s) << "the other level is unaffected";
}

} // namespace
} // namespace bw

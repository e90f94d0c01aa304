/*
 * Drives the signed-in home page with keys, clicks, resizes and drop events, and checks the
 * widgets on screen as well as the rows in the folders table. The fixture installs the fakes,
 * shows a router window at /home and waits for the notes page; the tests then reach the editor,
 * list and tree through that page. Dialogs belong to the window's overlay host, so a test finds
 * them through the top layer. Loading and storing finish later than the action that starts them,
 * so the tests wait up to 30 seconds for a result before they go on.
 */
#include <algorithm>
#include <string_view>

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/notes/presentation/editor/desktop_editor_view.h"
#include "app/features/notes/presentation/list/note_drag_payload.h"
#include "app/features/notes/presentation/list/note_list_cards.h"
#include "app/features/notes/presentation/list/note_list_view.h"
#include "app/features/notes/presentation/page/desktop_notes_page.h"
#include "app/features/notes/presentation/tree/folder_tree_panel.h"
#include "app/features/notes/presentation/tree/folder_tree_panel_state.h"
#include "app/features/notes/presentation/tree/tree_rows.h"
#include "app/features/shell/presentation/desktop_home_page.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/features/shell/presentation/desktop_status_bar.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/overlay_host.h"
#include "tests/support/ai/ai_workflow_scope.h"
#include "tests/support/gate.h"
#include "tests/support/local_database_test.h"
#include "tests/support/shell/shell_fakes.h"
#include "tests/support/toast_text.h"

using namespace bw;
using namespace Qt::StringLiterals;

namespace {

// The signed-in shell over a database file and the fake service, with the
// real notes page and its real pieces.
class NotesPageShellTest : public test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        test::LocalDatabaseTest::SetUp();
        platform::AnimationScale::setFactor(0);
        test::installShellFakes(m_scope, std::make_shared<test::ScriptedAuth>(), std::make_shared<test::ScriptedSync>(),
                                m_channels);
        // Built on m_scope after the shell fakes are installed in it, and released in TearDown
        // before the base fixture closes down.
        m_notes = std::make_unique<test::AiWorkflowScope>(m_service, m_model, &m_scope);
        m_router = std::make_unique<platform::Router>(
            std::vector<platform::RouteDefinition>{
                {u"/home"_s, [] { return static_cast<QWidget*>(new DesktopHomePage); }, platform::Transition::none}},
            u"/home"_s, nullptr);
        m_window = test::showRouterWindow(m_scope, *m_router, &m_view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        QApplication::processEvents();
        m_home = qobject_cast<DesktopHomePage*>(m_view->currentPage());
        ASSERT_NE(m_home, nullptr);
        // The notes page may not be there as soon as the home page is. A failed ASSERT in SetUp
        // skips the test body, so the tests can use page() without a null check.
        ASSERT_TRUE(QTest::qWaitFor([this] { return page() != nullptr; }, 30000));
    }
    void TearDown() override
    {
        // The order matters: the widgets go first so that they start no more work, then the pool
        // is drained, and then m_notes and the database go, with no worker still using them.
        // TearDown also runs after a failed SetUp; m_window may then be null, which delete
        // accepts.
        delete m_window;
        ToastUtils::hideLoading();
        platform::workerPool().waitForDone();
        m_notes.reset();
        test::LocalDatabaseTest::TearDown();
    }

    // Null until index 0 holds a DesktopNotesPage, because qobject_cast gives null for a null
    // pointer or another type. SetUp polls this.
    [[nodiscard]] DesktopNotesPage* page() const { return qobject_cast<DesktopNotesPage*>(m_home->page(0)); }
    // Null while no editor is open. It reads through page(), so the notes page must exist.
    [[nodiscard]] DesktopEditorView* editor() const { return qobject_cast<DesktopEditorView*>(page()->editor()); }
    [[nodiscard]] QWidget* topLayer() const { return platform::OverlayHost::of(m_window).topContent(); }

    void click(QWidget* w)
    {
        // The click goes to the native window at the widget's centre, so Qt finds the receiver by
        // position: a layer lying over the widget would get the click instead. The widget must be
        // a descendant of m_window for mapTo to work.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, w->mapTo(m_window, w->rect().center()));
    }
    // Ctrl+N, then the "问答" tile of the type dialog; waits for the editor to load.
    void startQaNote()
    {
        QTest::keyClick(m_home, Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return topLayer() && topLayer()->objectName() == u"noteTypeDialog"_s; }, 30000));
        QWidget* qa = nullptr;
        // The tiles share one object name, so the noteType property tells them apart.
        for (QWidget* option : topLayer()->findChildren<QWidget*>(u"noteTypeOption"_s))
            if (option->property("noteType").toInt() == int(NoteType::qa))
                qa = option;
        ASSERT_NE(qa, nullptr);
        click(qa);
        // Loading can end in an error too, so the end of loading is not enough and the error text
        // is checked next.
        ASSERT_TRUE(QTest::qWaitFor([this] { return editor() && !editor()->isLoading(); }, 30000));
        ASSERT_FALSE(editor()->errorText()) << editor()->errorText()->toStdString();
    }
    void press(const char* name)
    {
        auto* b = editor()->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        click(b);
    }
    [[nodiscard]] static platform::Rows storedNotes()
    {
        // Notes and folders share this table: the folders inserted by the tests below have type 0,
        // notes have type 1. Deleted rows stay in the table with a delete_time, so they have to be
        // filtered out.
        return DatabaseService::query(u"folders"_s, {.where = u"type = 1 AND delete_time IS NULL"_s});
    }
    // The list shows a row of this title.
    [[nodiscard]] bool listShows(const QString& title) const
    {
        // A hidden list counts as showing nothing, whatever rows it still holds.
        const auto* list = qobject_cast<NoteListView*>(page()->list());
        if (!list || !list->isVisible())
            return false;
        const QList<FolderPlanTaskVo> rows = list->shownRows();
        return std::any_of(rows.begin(), rows.end(), [&](const FolderPlanTaskVo& r) { return r.title == title; });
    }

    // Members are destroyed in reverse order, so the service, the model and the channels, declared
    // first, outlive the scope and m_notes, which use them.
    test::FakeService m_service;
    test::FakeModelServer m_model;
    std::shared_ptr<test::RecordingChannels> m_channels = std::make_shared<test::RecordingChannels>();
    platform::ProviderScope m_scope;
    std::unique_ptr<test::AiWorkflowScope> m_notes;
    std::unique_ptr<platform::Router> m_router;
    // Deleted by TearDown. m_view and m_home point to widgets shown inside this window and are not
    // deleted on their own.
    QWidget* m_window = nullptr;
    platform::RouterView* m_view = nullptr;
    DesktopHomePage* m_home = nullptr;
};

// Typed as a user types, without a click first: the keys go wherever the
// window's focus is.
TEST_F(NotesPageShellTest, CtrlNMakesAQaNoteThatTakesTypingAtOnceAndIsStoredAndListed)
{
    // Starts on another section, so that the check after startQaNote proves that Ctrl+N itself
    // switches to the notes.
    m_scope.read(desktopNavIndexProvider).setState(navIndex::review);
    startQaNote();
    EXPECT_EQ(m_scope.read(desktopNavIndexProvider).state(), navIndex::notes);
    EXPECT_FALSE(m_home->statusBar()->isVisible());

    // Ctrl+N while the editor is open starts nothing.
    QTest::keyClick(m_home, Qt::Key_N, Qt::ControlModifier);
    // There is no event to wait for when nothing should happen, so pending events are run once
    // before the layers are counted.
    QApplication::processEvents();
    EXPECT_EQ(platform::OverlayHost::of(m_window).layerCount(), 0);

    // Untouched, "完成" stores nothing and keeps the editor for the content.
    press("editorDone");
    ASSERT_TRUE(QTest::qWaitFor([this] { return test::toastText() == u"请输入笔记内容"_s; }, 30000));
    EXPECT_NE(page()->editor(), nullptr);
    EXPECT_TRUE(storedNotes().empty());
    ToastUtils::hideLoading();

    // The keys below are sent to the native window and not to a chosen widget, so the window must
    // be active for its focus widget to receive them.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    for (const char c : std::string_view("Photosynthesis"))
        QTest::keyClick(m_window->windowHandle(), c);
    // "Photosynthesis" has 14 letters, and all of them must land in the question field: the answer
    // stays at 0 although no field was clicked.
    EXPECT_EQ(editor()->countsText(), u"问题 14 字 · 答案 0 字"_s);
    press("editorDone");
    // With content, the same button that kept the empty editor open now closes it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page()->editor(); }, 30000));
    EXPECT_TRUE(m_home->statusBar()->isVisible());
    const platform::Rows notes = storedNotes();
    ASSERT_EQ(notes.size(), 1u);
    // The question text serves as the stored title, and the parent is null because the note was
    // started at the top level.
    EXPECT_EQ(notes.front()["folder_name"], "Photosynthesis");
    EXPECT_TRUE(notes.front()["parent_id"].is_null());
    EXPECT_EQ(notes.front()["note_type"], "qa");
    EXPECT_TRUE(QTest::qWaitFor([this] { return listShows(u"Photosynthesis"_s); }, 30000));
}

// Holds the save request inside the fake service, leaves the editor meanwhile, and then lets the
// request finish to see who reports it.
TEST_F(NotesPageShellTest, ASaveStillRunningWhenTheUserLeavesReportsAsAToastOfThePage)
{
    startQaNote();
    QTest::keyClicks(QApplication::focusWidget(), u"q"_s);
    auto gate = std::make_shared<test::Gate>();
    // Opens the gate on any way out of the test. Without it, a failed ASSERT would leave the
    // service's handler waiting in the hook.
    const auto release = qScopeGuard([gate] { gate->open(); });
    // The hook runs while the service handles the card upload and blocks there until the gate
    // opens, which keeps the save in flight for as long as the test needs.
    m_service.addFault({
        .kind = test::FakeFault::Kind::hook,
        .method = "POST",
        .pathPattern = "^/api/cards/batch",
        .action = [gate] { gate->pass(); },
    });
    press("editorSave");
    // Checked at once, without waiting: the save must be running before the back button is
    // pressed, or the test would not cover leaving in the middle of it.
    ASSERT_TRUE(editor()->isSaving());
    press("editorBack");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page()->editor(); }, 30000));
    EXPECT_FALSE(page()->state().isEditing());

    gate->open();
    // The editor is gone by now, so this toast shows that the result of the save reaches the user
    // without it.
    EXPECT_TRUE(QTest::qWaitFor([] { return test::toastText() == u"已保存"_s; }, 30000))
        << test::toastText().toStdString();
    // Exactly one row: leaving early neither loses the note nor stores it twice.
    EXPECT_EQ(storedNotes().size(), 1u);
}

} // namespace

namespace {

// The page shows B, which lies inside A. Deleting A from the tree must carry the page back to the
// root, since the folder it shows is deleted along with A.
TEST_F(NotesPageShellTest, DeletingTheShownFoldersParentFromTheTreeReturnsThePageToTheTop)
{
    const std::string user = m_notes->userId().toStdString();
    // Each tuple holds id, parent, ancestors and level. The ancestors column is JSON text listing
    // the ids from the top down to the parent, so B under A has ["A"] and level 2.
    for (auto [id, parent, ancestors, level] : {std::tuple{"A", "", "", 1}, std::tuple{"B", "A", R"(["A"])", 2}}) {
        DatabaseService::insert(
            u"folders"_s,
            nlohmann::ordered_json{
                {"id", id},
                {"user_id", user},
                {"folder_name", std::string("name ") + id},
                {"parent_id", *parent ? nlohmann::ordered_json(parent) : nlohmann::ordered_json(nullptr)},
                {"ancestors", *ancestors ? nlohmann::ordered_json(ancestors) : nlohmann::ordered_json(nullptr)},
                {"level", level},
                {"type", 0},
                {"create_time", 1000},
                {"update_time", 1000}});
    }
    auto* tree = qobject_cast<FolderTreePanel*>(page()->tree());
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(page()->isTreeShown());
    page()->state().createNoteAt(u"B"_s); // shows root, A, B, then asks for the type
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return topLayer() && topLayer()->objectName() == u"noteTypeDialog"_s; }, 30000));
    // Closes the dialog without choosing a type: no editor opens, and the page stays at B with its
    // three crumbs.
    click(topLayer()->findChild<QWidget*>(u"noteTypeClose"_s));
    ASSERT_EQ(page()->state().crumbNames(), (QStringList{u"我的笔记"_s, u"name A"_s, u"name B"_s}));

    // The deletion is started on the panel's state with a row holding just an id and a title, in
    // place of a click in the tree.
    FolderPlanTaskVo a;
    a.id = u"A"_s;
    a.title = u"name A"_s;
    tree->state().deleteTreeFolder(a);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return topLayer() && topLayer()->findChild<QPushButton*>(u"confirmAccept"_s); }, 30000));
    click(topLayer()->findChild<QPushButton*>(u"confirmAccept"_s));
    // One crumb left means that the page is back at the root.
    EXPECT_TRUE(QTest::qWaitFor([this] { return page()->state().crumbs().size() == 1; }, 30000));
    // Only A was named in the request, but B must be marked as well. Deletion sets delete_time and
    // keeps the row, so the query still finds it.
    EXPECT_FALSE(DatabaseService::query(u"folders"_s, {.where = u"id = 'B'"_s}).front()["delete_time"].is_null());
    // The return to the root must also end in a loaded list, not in one that stays in its loading
    // phase.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return qobject_cast<NoteListView*>(page()->list())->phase() != NoteListView::Phase::loading; },
        30000));
}

} // namespace

namespace {

// Makes three top-level folders through the dialog and moves two of them into the first, one by a
// card in the list and one by a row in the tree. The target has null ancestors, the case in which
// a move has no stored path to build on.
TEST_F(NotesPageShellTest, AFolderMadeAtTheTopTakesADropFromTheListAndFromTheTree)
{
    auto* tree = qobject_cast<FolderTreePanel*>(page()->tree());
    ASSERT_NE(tree, nullptr);
    QHash<QString, QString> ids; // name -> id, as the application made them
    for (const QString& name : {u"目标"_s, u"来源"_s, u"另一个"_s}) {
        tree->state().createFolderUnder(std::nullopt);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return topLayer() && topLayer()->objectName() == u"renameDialog"_s; }, 30000));
        topLayer()->findChild<QLineEdit*>(u"renameField"_s)->setText(name);
        click(topLayer()->findChild<QWidget*>(u"renameConfirm"_s));
        // The dialog's confirm button does not promise a finished write, so the row is polled for
        // before its id is read.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !DatabaseService::query(u"folders"_s,
                                               {.where = u"folder_name = ?"_s, .whereArgs = {name.toStdString()}})
                            .empty();
            },
            30000));
        const auto row = DatabaseService::query(u"folders"_s,
                                                {.where = u"folder_name = ?"_s, .whereArgs = {name.toStdString()}})
                             .front();
        EXPECT_TRUE(row["ancestors"].is_null()) << "a top-level folder is stored without ancestors";
        ids.insert(name, QString::fromStdString(row["id"].get<std::string>()));
    }
    // Returns the raw JSON value: a null parent simply compares unequal to an id, so the waits
    // below can poll it before the move is stored.
    const auto parentOf = [](const QString& id) {
        return DatabaseService::query(u"folders"_s, {.where = u"id = ?"_s, .whereArgs = {id.toStdString()}})
            .front()["parent_id"];
    };
    auto* list = qobject_cast<NoteListView*>(page()->list());
    // Looks the card up again on each call and skips hidden ones, so the result is the card now on
    // screen, or null.
    const auto cardOf = [list](const QString& id) -> FolderCard* {
        for (FolderCard* card : list->findChildren<FolderCard*>())
            if (card->row().id == id && card->isVisible())
                return card;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardOf(ids[u"目标"_s]) && cardOf(ids[u"来源"_s]); }, 30000));

    // From the list: the source's card dropped on the target's card.
    FolderCard* target = cardOf(ids[u"目标"_s]);
    // The drag is imitated by sending the enter and drop events directly, so no real drag loop has
    // to run. The events only point to the mime data, so this owner must outlive both of them.
    std::unique_ptr<QMimeData> fromList(createRowDragData(cardOf(ids[u"来源"_s])->row()));
    QDragEnterEvent enter(QPoint(20, 20), Qt::MoveAction, fromList.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Qt delivers a drop only where the drag was accepted, so a drop sent after a refused enter
    // would prove nothing.
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_TRUE(target->isHighlighted());
    QDropEvent drop(QPointF(20, 20), Qt::MoveAction, fromList.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return parentOf(ids[u"来源"_s]) == ids[u"目标"_s].toStdString(); }, 30000));

    // From the tree: another top folder's row dropped on the target's row.
    const auto treeRowOf = [tree](const QString& id) -> TreeRowBase* {
        for (TreeRowBase* row : tree->findChildren<TreeRowBase*>())
            if (row->item().id == id && row->isVisible())
                return row;
        return nullptr;
    };
    // The rows are looked up after the first move is stored, and waited for, since the tree may be
    // loading again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return treeRowOf(ids[u"目标"_s]) && treeRowOf(ids[u"另一个"_s]); }, 30000));
    // The tree builds its payload by its own path, through the state's drag data, so this covers a
    // different source from the list's payload.
    std::unique_ptr<QMimeData> fromTree(mimeDataFor(tree->state().createDragData(treeRowOf(ids[u"另一个"_s])->item())));
    QWidget* targetRow = treeRowOf(ids[u"目标"_s]);
    QDragEnterEvent treeEnter(QPoint(40, 10), Qt::MoveAction, fromTree.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(targetRow, &treeEnter);
    ASSERT_TRUE(treeEnter.isAccepted());
    QDropEvent treeDrop(QPointF(40, 10), Qt::MoveAction, fromTree.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(targetRow, &treeDrop);
    EXPECT_TRUE(QTest::qWaitFor([&] { return parentOf(ids[u"另一个"_s]) == ids[u"目标"_s].toStdString(); }, 30000));
}

} // namespace

namespace {

// Changes the view settings of both panels, then checks which of them survive two events: opening
// and closing the editor, and narrowing the window.
TEST_F(NotesPageShellTest, TheListAndTheTreeStartAfreshAfterTheEditorAndANarrowWindow)
{
    DatabaseService::insert(u"folders"_s,
                            nlohmann::ordered_json{{"id", "A"},
                                                   {"user_id", m_notes->userId().toStdString()},
                                                   {"folder_name", "name A"},
                                                   {"level", 1},
                                                   {"type", 0},
                                                   {"create_time", 1000},
                                                   {"update_time", 1000}});
    // Both panels are looked up at each use, because the page may have replaced them and a pointer
    // kept from earlier could dangle.
    const auto tree = [this] { return qobject_cast<FolderTreePanel*>(page()->tree()); };
    const auto list = [this] { return qobject_cast<NoteListView*>(page()->list()); };
    // Moves every setting that expectFresh checks away from its starting value; one left untouched
    // would pass that check without proving anything.
    const auto changeBoth = [&] {
        list()->setViewMode(NoteViewMode::list);
        list()->toggleSort();
        list()->toggleDetail();
        FolderTreePanelState& s = tree()->state();
        s.toggleExpand(u"A"_s);
        // Typed into the field and not set on the state, so that the field's text and the state's
        // query are both in play.
        tree()->searchField()->setText(u"name"_s);
        FolderPlanTaskVo a;
        a.id = u"A"_s;
        // Selecting a single item is enough to turn selection mode on.
        s.toggleItemSelection(a);
        ASSERT_TRUE(s.selectionMode());
    };
    // The trace names the step in a failure message, and the null checks come first because the
    // panels are used right after them.
    const auto expectFresh = [&](const char* after) {
        SCOPED_TRACE(after);
        ASSERT_NE(list(), nullptr);
        ASSERT_NE(tree(), nullptr);
        EXPECT_EQ(list()->viewMode(), NoteViewMode::grid);
        EXPECT_TRUE(list()->sortByReviewTime());
        EXPECT_FALSE(list()->showDetail());
        const FolderTreePanelState& s = tree()->state();
        EXPECT_TRUE(s.expandedIds().isEmpty());
        EXPECT_TRUE(s.query().isEmpty());
        EXPECT_TRUE(tree()->searchField()->text().isEmpty());
        EXPECT_TRUE(s.selectedIds().isEmpty());
        EXPECT_FALSE(s.selectionMode());
    };

    changeBoth();
    startQaNote();
    press("editorBack");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page()->editor(); }, 30000));
    expectFresh("the editor closed");

    // Below 1024 the tree goes; the list stays as it was.
    changeBoth();
    // 1000 lies below the limit of 1024 and 1280 above it, so the two resizes take the tree away
    // and bring it back.
    m_window->resize(1000, m_window->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->isTreeShown(); }, 30000));
    EXPECT_EQ(list()->viewMode(), NoteViewMode::list);
    m_window->resize(1280, m_window->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page()->isTreeShown(); }, 30000));
    // expectFresh does not fit here: the tree must be fresh, while the list was just shown to keep
    // its changed view mode.
    EXPECT_TRUE(tree()->state().expandedIds().isEmpty());
    EXPECT_FALSE(tree()->state().selectionMode());
    EXPECT_TRUE(tree()->searchField()->text().isEmpty());
}

} // namespace

/*
 * Drives the notes page through the actions it gave its recording tree, list and editor, then
 * checks both the page's state and what those pieces were handed in return. List clicks take
 * effect at once, while a tree click on a folder first reads the stored path on the worker pool,
 * so tests wait after the second kind and not after the first. Where nothing is expected to
 * happen, the pool is drained and the event loop run before the check. Tests call makePage first,
 * since the recorded actions do not exist before the page has built its pieces.
 */
#include <QApplication>

#include "app/features/notes/application/folder_list_notifier.h"
#include "platform/state/worker_pool.h"
#include "tests/unit/notes/presentation/page/notes_page_fixture.h"

using namespace bw;
using namespace Qt::StringLiterals;

namespace {

using test::NotesPageTest;

const QString root = u"我的笔记"_s;

TEST_F(NotesPageTest, ListCrumbsCutOrAppendAndTreeCrumbsFollowTheStoredPath)
{
    makePage();
    ASSERT_EQ(m_record.registered.size(), 1);
    EXPECT_EQ(state().crumbs(), (QList<BreadcrumbEntry>{{QString(), root}}));
    EXPECT_EQ(m_record.listFolder, (NotesListFolder{std::nullopt, root, {{QString(), root}}}));
    // A single entry means the tree got its folder when it was built and was not told again.
    EXPECT_EQ(m_record.treeFolders, (QList<std::optional<QString>>{std::nullopt}));

    struct Step
    {
        const char* from; // "tree" or "list"
        std::optional<QString> id;
        QString name;
        QStringList crumbs;
        QString lastName;
    };
    // The steps form one walk: each starts from the crumbs the step before it left, so reordering
    // them changes the expected values. For example the fourth step appends C to root, A and gives
    // root, A, C although C is stored at the top, and the sixth opens C from the tree and gives
    // root, C from the stored path.
    const Step steps[] = {
        {"list", u"A"_s, u"A"_s, {"", "A"}, u"A"_s},
        {"list", u"B"_s, u"B"_s, {"", "A", "B"}, u"B"_s},
        {"tree", u"A"_s, u"A"_s, {"", "A"}, u"A"_s},
        {"list", u"C"_s, u"C"_s, {"", "A", "C"}, u"C"_s}, // the list appends what it is given
        {"tree", u"B"_s, u"B"_s, {"", "A", "B"}, u"B"_s},
        {"tree", u"C"_s, u"C"_s, {"", "C"}, u"C"_s},                  // a top folder after a nested one
        {"tree", u"C"_s, u"C renamed"_s, {"", "C"}, u"C renamed"_s},  // the tree's rename of the shown folder
        {"tree", u"gone"_s, u"gone"_s, {"", "C", "gone"}, u"gone"_s}, // no stored path: appended
        {"tree", std::nullopt, root, {""}, root},
        {"list", u"A"_s, u"<b>A</b>"_s, {"", "A"}, u"<b>A</b>"_s},
        {"list", u""_s, root, {""}, root},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.lastName.toStdString() + " from " + s.from);
        // The two pieces name the top differently: the tree passes no id, the list an empty
        // string.
        if (QByteArray(s.from) == "tree")
            m_record.tree->openFolder(s.id, s.name);
        else
            m_record.list->openFolder(s.id.value_or(QString()), s.name);
        // Both conditions are needed. The rename step expects the same ids as the step before it,
        // so a wait on ids alone would end before the new name had arrived.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return crumbIds() == s.crumbs && state().crumbs().back().name == s.lastName; }, 30000))
            << crumbIds().join(u',').toStdString();
        EXPECT_EQ(m_record.listFolder.crumbs, state().crumbs());
        EXPECT_EQ(m_record.listFolder.folderName, s.lastName);
        EXPECT_EQ(m_record.listFolder.folderId, state().shownFolderId());
        // A click in the list must reach the tree as well, so this holds for steps from either
        // side.
        EXPECT_EQ(m_record.treeFolders.back(), state().shownFolderId());
    }
    m_record.tree->openFolder(u"B"_s, u"B"_s);
    ASSERT_TRUE(crumbsBecome({"", "A", "B"}));
    // The click supplied a name for B alone, so the name of A can only come from its stored row.
    EXPECT_EQ(state().crumbs()[1].name, u"name A"_s) << "the stored names of the path";

    // A click in the list while the tree's path is read wins.
    m_record.tree->openFolder(u"C"_s, u"C"_s);
    m_record.list->openFolder(QString(), root);
    // Draining the pool finishes the path read for C, and the short wait lets its result be
    // delivered. A late result that replaced the list's choice would show up in the crumbs by
    // then.
    platform::workerPool().waitForDone();
    QTest::qWait(20);
    EXPECT_EQ(crumbIds(), QStringList{""});
    // The same tree was told of each new folder through setTreeFolder during the whole walk. A
    // rebuild would have raised this count.
    EXPECT_EQ(m_record.treesBuilt, 1);
    EXPECT_EQ(m_record.registered.size(), 1);
    EXPECT_TRUE(m_record.editing.isEmpty());
}

TEST_F(NotesPageTest, OpeningANoteEditsItAndClosingShowsTheSameFolder)
{
    makePage();
    m_record.list->openFolder(u"A"_s, u"A"_s);
    m_record.list->openFolder(u"B"_s, u"B"_s);
    // No wait comes between the clicks and this call, so the editor gets folder B only if both
    // list clicks were applied at once.
    m_record.list->openNote(u"n1"_s);

    ASSERT_EQ(m_record.editors.size(), 1);
    // This refers to an element of the record's list, so it must not be used after another editor
    // has been appended.
    const NotesEditorArgs& args = m_record.editors.front();
    EXPECT_EQ(args.folderId, u"B"_s);
    EXPECT_EQ(args.noteId, u"n1"_s);
    EXPECT_EQ(args.noteType, std::nullopt);
    EXPECT_EQ(args.crumbNames, (QStringList{root, u"A"_s, u"B"_s}));
    EXPECT_EQ(m_record.editing, QList<bool>{true});
    EXPECT_TRUE(m_page->editor()->isVisible());
    EXPECT_EQ(m_page->list(), nullptr) << "the editor replaces the list";
    EXPECT_FALSE(m_page->isTreeShown());
    EXPECT_EQ(state().currentFolderId(), u"B"_s);

    // While a note is open, every way of starting a new one does nothing.
    m_record.registered.front()();
    m_record.tree->createNote();
    m_record.list->createNote();
    // This call names another folder, so it could also move the page. The crumbs are checked below
    // for that reason, along with the absence of a type question.
    m_record.tree->createNoteAt(u"C"_s);
    QApplication::processEvents();
    EXPECT_TRUE(m_record.typeQuestions.isEmpty());
    EXPECT_EQ(crumbIds(), (QStringList{"", "A", "B"}));

    // The record holds its own copy of the arguments, so the callback can be called while the page
    // is letting go of the editor it belongs to.
    m_record.editors.front().onClose();
    EXPECT_EQ(m_record.editing, (QList<bool>{true, false}));
    EXPECT_EQ(m_page->editor(), nullptr);
    ASSERT_NE(m_page->list(), nullptr);
    EXPECT_TRUE(m_page->list()->isVisible());
    EXPECT_TRUE(m_page->isTreeShown());
    EXPECT_EQ(m_record.listsBuilt, 2) << "a new list, from its initial view";
    EXPECT_EQ(m_record.treesBuilt, 2) << "a new tree, nothing expanded or selected";
    EXPECT_EQ(m_record.listFolder.folderId, u"B"_s);
    EXPECT_EQ(crumbIds(), (QStringList{"", "A", "B"}));
    QTest::qWait(0); // the closed editor is deleted once its own call has returned
    // A null editor() shows only that the page dropped its pointer. Searching the children by
    // object name shows that the widget itself is gone.
    EXPECT_EQ(m_page->findChild<QWidget*>(u"recordedEditor"_s), nullptr);
}

TEST_F(NotesPageTest, ANewNoteTakesTheChosenTypeAndADismissedDialogChangesNothing)
{
    makePage();
    m_record.list->openFolder(u"C"_s, u"C"_s);
    m_record.registered.front()();
    m_record.registered.front()(); // a second Ctrl+N while asking opens no second dialog
    ASSERT_EQ(m_record.typeQuestions.size(), 1);
    // Answering takes the question out of the record, so the next answerType call meets the
    // question of the next createNote.
    m_record.answerType(std::nullopt);
    EXPECT_TRUE(m_record.editors.isEmpty());
    EXPECT_TRUE(m_record.editing.isEmpty());

    m_record.list->createNote();
    m_record.answerType(NoteType::fillBlank);
    ASSERT_EQ(m_record.editors.size(), 1);
    EXPECT_EQ(m_record.editors.front().folderId, u"C"_s);
    EXPECT_EQ(m_record.editors.front().noteId, std::nullopt);
    EXPECT_EQ(m_record.editors.front().noteType, NoteType::fillBlank);
    // A new note has no id yet. The editor is told so by an absent id, while the state holds an
    // empty one and still counts as editing.
    EXPECT_EQ(state().fields().editingNoteId, QString());
    // One entry for the whole test so far: the dismissed dialog reported nothing to the screen.
    EXPECT_EQ(m_record.editing, QList<bool>{true});

    m_record.editors.front().onClose();
    // Nothing waits between this and createNote, so going to the top from the tree has to take
    // effect at once. Otherwise the note would land in C, the folder shown before.
    m_record.tree->openFolder(std::nullopt, root);
    m_record.tree->createNote();
    m_record.answerType(NoteType::qa);
    ASSERT_EQ(m_record.editors.size(), 2);
    EXPECT_EQ(m_record.editors.back().folderId, QString()); // the top
    EXPECT_EQ(m_record.editors.back().crumbNames, QStringList{root});
}

TEST_F(NotesPageTest, AddingANoteAtAFolderShowsItsWholePathFirst)
{
    makePage();
    m_record.tree->openFolder(u"C"_s, u"C"_s);
    ASSERT_TRUE(crumbsBecome({"", "C"}));
    m_record.tree->createNoteAt(u"B"_s);
    // The path of B is read before the question is asked, so the question appears only later. Once
    // it is there the crumbs must already be those of B.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_record.typeQuestions.isEmpty(); }, 30000));
    EXPECT_EQ(crumbIds(), (QStringList{"", "A", "B"}));
    EXPECT_EQ(state().crumbs()[1].name, u"name A"_s); // the stored names
    EXPECT_EQ(m_record.editing, QList<bool>{false});
    // Dismissing the question makes no note, but the page stays at B and does not go back to C.
    m_record.answerType(std::nullopt);
    EXPECT_FALSE(state().isEditing());
    EXPECT_EQ(m_record.listFolder.folderId, u"B"_s);

    // A folder that has gone leaves the top, where the note is then made.
    m_record.tree->createNoteAt(u"gone"_s);
    // The earlier question was removed when it was answered, so this wait cannot end on a
    // leftover.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_record.typeQuestions.isEmpty(); }, 30000));
    EXPECT_EQ(crumbIds(), QStringList{""});
    m_record.answerType(NoteType::item);
    ASSERT_EQ(m_record.editors.size(), 1);
    EXPECT_EQ(m_record.editors.front().folderId, QString());
    m_record.editors.front().onClose();

    // A failing path read ends the action where it was.
    m_record.tree->openFolder(u"C"_s, u"C"_s);
    ASSERT_TRUE(crumbsBecome({"", "C"}));
    // The hook makes the repository throw when a folder is looked up by id, which the path of B
    // needs. The page was brought to C beforehand so that a half-finished change would be visible.
    m_repository->setHook([](const char* op) {
        if (QByteArray(op) == "folderById")
            throw AppException(u"disk"_s);
    });
    m_record.tree->createNoteAt(u"B"_s);
    platform::workerPool().waitForDone();
    QTest::qWait(20);
    EXPECT_EQ(crumbIds(), (QStringList{"", "C"}));
    EXPECT_TRUE(m_record.typeQuestions.isEmpty());
}

TEST_F(NotesPageTest, TheTreeShowsFromAWindow1024WideAndStartsAfreshWhenItComesBack)
{
    makePage(1023, 800);
    EXPECT_FALSE(m_page->isTreeShown());
    EXPECT_EQ(m_record.treesBuilt, 0);
    struct Case
    {
        int width;
        bool shown;
        int treeWidth;
    };
    // The order matters: 1024 builds the first tree, 1023 drops it, 1279 builds the second and
    // 1280 only widens it from 250 to 300. The list takes the rest, so it is 774 wide at 1024 and
    // 980 at 1280.
    for (const Case& c : {Case{1024, true, 250}, Case{1023, false, 0}, Case{1279, true, 250}, Case{1280, true, 300}}) {
        SCOPED_TRACE(c.width);
        m_page->resize(c.width, 800);
        QApplication::processEvents();
        EXPECT_EQ(m_page->isTreeShown(), c.shown);
        if (c.shown) {
            EXPECT_EQ(m_page->tree()->width(), c.treeWidth);
            EXPECT_EQ(m_page->list()->x(), c.treeWidth);
        } else {
            EXPECT_EQ(m_page->list()->x(), 0);
        }
        EXPECT_EQ(m_page->list()->width() + (c.shown ? c.treeWidth : 0), c.width);
    }
    EXPECT_EQ(m_record.treesBuilt, 2) << "built at 1024 and again after 1023";
    // The list, unlike the tree, lives through each change of width.
    EXPECT_EQ(m_record.listsBuilt, 1);
}

TEST_F(NotesPageTest, AShownFolderThatGoesSendsThePageToTheTopAndARenameReachesTheCrumbs)
{
    makePage();
    m_record.list->openFolder(u"A"_s, u"A"_s);
    m_record.list->openFolder(u"B"_s, u"B"_s);
    // The changes below go through the notifier of the top-level list and not through the page's
    // own actions, so the page has to learn of them from the data.
    auto top = m_scope.readShared(folderListProvider(std::nullopt));

    test::awaitDone([&](auto done) { top->renameFolder(u"B"_s, u"Bee"_s, done); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().crumbs().back().name == u"Bee"_s; }, 30000));
    // The click had named this crumb A. Now it bears its stored name, so the rename led to a fresh
    // read of the whole path and not just of the last crumb.
    EXPECT_EQ(state().crumbs()[1].name, u"name A"_s);

    // Deleting a folder elsewhere leaves the path alone.
    test::awaitValue<FolderBatchResult>([&](auto done) { top->deleteItems({u"C"_s}, done); });
    platform::workerPool().waitForDone();
    QTest::qWait(20);
    EXPECT_EQ(crumbIds(), (QStringList{"", "A", "B"}));

    // Deleting an ancestor of the shown folder does not.
    test::awaitValue<FolderBatchResult>([&](auto done) { top->deleteItems({u"A"_s}, done); });
    EXPECT_TRUE(crumbsBecome({""}));
    EXPECT_EQ(m_record.listFolder.folderId, std::nullopt);
}

TEST_F(NotesPageTest, AShownFolderThatMovesShowsItsNewPathAndOneThatGoesItsNearestAncestor)
{
    makePage();
    m_record.list->openFolder(u"A"_s, u"A"_s);
    m_record.list->openFolder(u"B"_s, u"B"_s);
    auto top = m_scope.readShared(folderListProvider(std::nullopt));

    test::awaitValue<FolderBatchResult>([&](auto done) { top->moveItems({u"B"_s}, u"C"_s, done); });
    ASSERT_TRUE(crumbsBecome({"", "C", "B"}));
    EXPECT_EQ(m_record.listFolder.crumbs, state().crumbs());
    EXPECT_EQ(m_record.listFolder.folderId, u"B"_s);

    // B now lies in C, so deleting it leads to C and not to the top. The name shown afterwards is
    // the stored one, as no click supplied it.
    test::awaitValue<FolderBatchResult>([&](auto done) { top->deleteItems({u"B"_s}, done); });
    ASSERT_TRUE(crumbsBecome({"", "C"}));
    EXPECT_EQ(m_record.listFolder.folderId, u"C"_s);
    EXPECT_EQ(m_record.listFolder.folderName, u"name C"_s);
}

TEST_F(NotesPageTest, TheGenerationDialogGetsTheShownFoldersStoredLevel)
{
    makePage();
    m_record.list->aiGenerate();
    ASSERT_EQ(m_record.aiDialogs.size(), 1);
    // At the top the level is 0 and the dialog opens without a wait, while a folder's level is
    // read first.
    EXPECT_EQ(m_record.aiDialogs.back(), (std::pair<std::optional<QString>, int>{std::nullopt, 0}));

    // root, A, B, C: C lies at the top however long the path in front of it.
    m_record.list->openFolder(u"A"_s, u"A"_s);
    m_record.list->openFolder(u"B"_s, u"B"_s);
    m_record.list->openFolder(u"C"_s, u"C"_s);
    m_record.list->aiGenerate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_record.aiDialogs.size() == 2; }, 30000));
    EXPECT_EQ(m_record.aiDialogs.back(), (std::pair<std::optional<QString>, int>{u"C"_s, 1}));

    // B is already on the path, so the crumbs are cut back to root, A, B. Opening C again below
    // then gives root, A, B, C.
    m_record.list->openFolder(u"B"_s, u"B"_s);
    m_record.list->aiGenerate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_record.aiDialogs.size() == 3; }, 30000));
    EXPECT_EQ(m_record.aiDialogs.back(), (std::pair<std::optional<QString>, int>{u"B"_s, 2}));

    // A level that cannot be read still opens the dialog, at the path's depth.
    m_record.list->openFolder(u"C"_s, u"C"_s);
    m_repository->setHook([](const char* op) {
        if (QByteArray(op) == "folderById")
            throw AppException(u"disk"_s);
    });
    m_record.list->aiGenerate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_record.aiDialogs.size() == 4; }, 30000));
    // The fallback counts the crumbs after the root: A, B and C give 3, where the stored level of
    // C would have been 1.
    EXPECT_EQ(m_record.aiDialogs.back(), (std::pair<std::optional<QString>, int>{u"C"_s, 3}));
}

} // namespace

/*
 * Tests the state holders of the notes feature on rows written straight into the database: folder
 * lists, the folder notifier, the recent theme and the providers that hand them out. Holders load
 * through the repository on worker threads and get their results back on the event loop, so the
 * tests wait for a state or a callback. A shared data version links them: an action that changes
 * something bumps it, and live lists then reload. Hooks in the repository hold up or fail chosen
 * operations, which lets a test fix the order in which loads end.
 */
#include <atomic>
#include <chrono>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/storage/storage_service.h"
#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/folder_notifier.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/recent_theme_notifier.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/ids_of.h"
#include "tests/support/notes/notes_rows.h"
#include "tests/support/notes/notes_state_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test::FolderRow;
using test::insertFolder;

using test::idsOf;

// A state without a value reads as an empty list, so a test that must tell the two apart has to
// look at the state itself. The call inside picks the overload for a QList that the
// using-declaration brings in.
QStringList idsOf(const FolderListState& state)
{
    return idsOf(state.value.value_or(QList<FolderPlanTaskVo>{}));
}

// R ─ F ─ G        T        D (deleted)
//   │   └ N (note)
//   └ S
// Later rows are updated later, so the folder list runs T, S, G, F, R.
class FolderListTest : public test::NotesStateTest
{
protected:
    void SetUp() override
    {
        test::NotesStateTest::SetUp();
        insertFolder({.id = "R", .createTime = 1000});
        // ancestors holds the ids from the top down to the parent as JSON text, and level is their
        // number plus one: F has ["R"] and 2, G has ["R","F"] and 3. The rows bypass the
        // repository, so nothing corrects values that don't agree.
        insertFolder({.id = "F", .parentId = "R", .ancestors = R"(["R"])", .createTime = 2000, .level = 2});
        insertFolder({.id = "G", .parentId = "F", .ancestors = R"(["R","F"])", .createTime = 3000, .level = 3});
        // type 1 makes this row a note. It shares G's parent and path, so a test can tell folders
        // and notes apart at the same place.
        insertFolder(
            {.id = "N", .parentId = "F", .ancestors = R"(["R","F"])", .type = 1, .createTime = 3500, .level = 3});
        insertFolder({.id = "S", .parentId = "R", .ancestors = R"(["R"])", .createTime = 4000, .level = 2});
        insertFolder({.id = "T", .createTime = 5000});
        // The newest row, but deleted: it would come first in the top-level list if deleted rows
        // were not left out.
        insertFolder({.id = "D", .createTime = 6000, .deleteTime = 6500});
    }

    // No parent means the top level. The lists made here share m_version, so a bump caused through
    // one reaches the others.
    std::unique_ptr<FolderListNotifier> list(std::optional<QString> parentId = std::nullopt,
                                             std::chrono::milliseconds timeout = FolderListNotifier::defaultLoadTimeout)
    {
        return std::make_unique<FolderListNotifier>(m_repository, u"u1"_s, std::move(parentId), m_version, timeout);
    }
    static void waitForData(const FolderListNotifier& n)
    {
        // Both conditions are needed. A reload keeps the old rows while it is loading, so
        // hasValue() alone would be true at once and a test would read stale rows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return n.state().hasValue() && !n.state().isLoading(); }, 30000));
    }
};

TEST_F(FolderListTest, BatchActionsTakeEachIdOnceAndBumpOnlyWhenSomethingChanged)
{
    auto top = list();
    auto remove = [&](const QStringList& ids) {
        return test::awaitValue<FolderBatchResult>([&](auto done) { top->deleteItems(ids, done); });
    };
    auto move = [&](const QStringList& ids, std::optional<QString> target) {
        return test::awaitValue<FolderBatchResult>([&](auto done) { top->moveItems(ids, target, done); });
    };

    // The empty id is dropped and the second S merged with the first, so three entries count as
    // one success and the version goes from 0 to 1.
    const FolderBatchResult deleted = remove({u""_s, u"S"_s, u"S"_s});
    EXPECT_EQ(deleted.successIds, QStringList{u"S"_s});
    EXPECT_EQ(deleted.totalSuccess, 1);
    EXPECT_EQ(m_version->state(), 1);

    // With nothing left after the empty ids are dropped, the batch ends with a message for the
    // user and without a bump.
    const FolderBatchResult noDelete = remove({u""_s, u""_s});
    EXPECT_EQ(noDelete.totalSuccess, 0);
    EXPECT_EQ(noDelete.message, u"请选择要删除的项目"_s);
    EXPECT_TRUE(noDelete.successIds.isEmpty());
    EXPECT_EQ(move({}, u"T"_s).message, u"请选择要移动的项目"_s);
    EXPECT_EQ(move({u"F"_s}, u"G"_s).totalSuccess, 0); // into its own subtree: refused
    // The three calls above changed nothing, so the version is still the 1 from the first
    // deletion.
    EXPECT_EQ(m_version->state(), 1);

    // The version rises once for the batch, from 1 to 2, though the id was given twice.
    EXPECT_EQ(move({u"T"_s, u"T"_s}, u"R"_s).totalSuccess, 1);
    EXPECT_EQ(m_version->state(), 2);
    EXPECT_EQ(test::rowOf("folders", "T")["parent_id"], "R");
}

TEST_F(FolderListTest, MoveTargetsLeaveOutTheSelectionAndEverythingBelowIt)
{
    auto top = list();
    struct Case
    {
        const char* name;
        QStringList selection;
        QStringList targets;
    };
    // Targets keep the list's order T, S, G, F, R, with the excluded folders taken out: for F,
    // both F and G go and T, S, R remain. A note has nothing below it, so nothing is excluded.
    // Adding the deleted D to F empties the result, although F alone has three targets.
    const Case cases[] = {
        {"a folder: not itself nor below it, but its parent and siblings", {u"F"_s}, {u"T"_s, u"S"_s, u"R"_s}},
        {"notes only: every folder, their own included", {u"N"_s}, {u"T"_s, u"S"_s, u"G"_s, u"F"_s, u"R"_s}},
        {"a deleted item in the selection: nothing", {u"F"_s, u"D"_s}, {}},
        {"empty ids only: nothing", {u""_s}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Folder> targets = test::awaitValue<QList<Folder>>(
            [&](auto done) { top->getMoveTargets(c.selection, done); });
        EXPECT_EQ(idsOf(targets), c.targets);
    }
}

TEST_F(FolderListTest, BreadcrumbRunsFromTheTopDownAndEndsAtAGapOrACycle)
{
    // X names a parent that has no row, and C1 and C2 name each other. None of the four gives
    // ancestors, so the paths expected below follow from parentId.
    insertFolder({.id = "X", .parentId = "gone", .createTime = 7000});
    insertFolder({.id = "Y", .parentId = "X", .createTime = 7000});
    insertFolder({.id = "C1", .parentId = "C2", .createTime = 7000});
    insertFolder({.id = "C2", .parentId = "C1", .createTime = 7000});
    auto top = list();
    struct Case
    {
        const char* id;
        QStringList path;
    };
    // The walk goes upwards and the result is turned round. From Y it takes Y and X, finds no
    // "gone" and stops: X, Y. From C1 it takes C1 and C2, meets C1 again and stops: C2, C1. A
    // start that does not exist gives an empty path.
    const Case cases[] = {
        {"R", {u"R"_s}}, {"G", {u"R"_s, u"F"_s, u"G"_s}}, {"Y", {u"X"_s, u"Y"_s}}, {"C1", {u"C2"_s, u"C1"_s}},
        {"gone", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QList<BreadcrumbEntry> path = test::awaitValue<QList<BreadcrumbEntry>>(
            [&](auto done) { top->resolveBreadcrumbPath(QString::fromLatin1(c.id), done); });
        QStringList ids;
        for (const BreadcrumbEntry& e : path) {
            ids << e.id;
            EXPECT_EQ(e.name, u"name "_s + e.id);
        }
        EXPECT_EQ(ids, c.path);
    }
}

TEST_F(FolderListTest, RenameRaisesTheVersionAndBumpsOnlyForALiveItem)
{
    auto top = list();
    // An unknown id is no error: done is still called, but as no row changed there is no bump.
    test::awaitDone([&](auto done) { top->renameFolder(u"gone"_s, u"新名"_s, done); });
    EXPECT_EQ(m_version->state(), 0);

    test::awaitDone([&](auto done) { top->renameFolder(u"S"_s, u"新名"_s, done); });
    const ordered_json row = test::rowOf("folders", "S");
    EXPECT_EQ(row["folder_name"], "新名");
    // This is the row's own counter, kept apart from m_version: one rename takes the row to 2 and
    // m_version from 0 to 1.
    EXPECT_EQ(row["version"], 2);
    EXPECT_GT(row["update_time"].get<qint64>(), 4000);
    EXPECT_EQ(m_version->state(), 1);
}

TEST_F(FolderListTest, EveryBumpReloadsEveryLiveListAndKeepsItsRowsMeanwhile)
{
    auto top = list();
    auto underR = list(u"R"_s);
    waitForData(*top);
    waitForData(*underR);
    EXPECT_EQ(idsOf(top->state()), (QStringList{u"T"_s, u"R"_s}));
    EXPECT_EQ(idsOf(underR->state()), (QStringList{u"S"_s, u"F"_s}));
    {
        auto gone = list(u"F"_s); // disposed before the bump: nothing reaches it
    }

    // Written past the notifiers, so no list hears of Z until the bump below.
    insertFolder({.id = "Z", .parentId = "R", .ancestors = R"(["R"])", .createTime = 8000, .level = 2});
    // Made after the first load has ended, so it counts just the changes that the bump causes.
    QSignalSpy topSpy(top.get(), &platform::StateNotifierBase::stateChanged);
    bumpNotesDataVersion(*m_version);
    // Checked without an event loop turn: the bump itself puts the list into loading, with the old
    // rows still in place.
    EXPECT_TRUE(underR->state().isLoading());
    EXPECT_EQ(idsOf(underR->state()), (QStringList{u"S"_s, u"F"_s}));
    waitForData(*top);
    waitForData(*underR);
    EXPECT_EQ(idsOf(underR->state()), (QStringList{u"Z"_s, u"S"_s, u"F"_s}));
    EXPECT_EQ(topSpy.count(), 2); // loading, then the rows
}

TEST_F(FolderListTest, ANewerLoadWinsOverAnOlderOneThatArrivesLater)
{
    // Held through shared pointers that the hook copies, because the hook runs on worker threads
    // and must not depend on this function's locals. The counter is atomic since the test thread
    // reads it meanwhile.
    auto gate = std::make_shared<test::Gate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    // The old value of the counter is compared, so just the first load stops at the gate and later
    // ones go through. Other operations are not counted, as the name is tested first.
    m_repository->setHook([gate, calls](const char* op) {
        if (std::string_view(op) == "childrenWithPlanTask" && (*calls)++ == 0)
            gate->pass(); // the first load is slow
    });
    auto top = list();
    // Without this wait the refresh might reach the hook first and be the one that is held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *calls == 1; }, 30000)); // the first load is on its way
    test::awaitDone([&](auto done) { top->refresh(done); });
    EXPECT_EQ(idsOf(top->state()), (QStringList{u"T"_s, u"R"_s}));

    // Added after the refresh has delivered and before the first load goes on, so the late rows
    // can differ from those shown. If they were taken, Z could turn up in the list.
    insertFolder({.id = "Z", .createTime = 8000});
    gate->open();
    // The pool must finish and the queued results must be delivered before the check; otherwise it
    // could pass just because the late rows had not arrived yet.
    platform::workerPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(idsOf(top->state()), (QStringList{u"T"_s, u"R"_s}));
}

TEST_F(FolderListTest, ASlowFirstLoadEndsInAnEmptyListAndItsLateRowsAreDropped)
{
    auto gate = std::make_shared<test::Gate>();
    m_repository->setHook([gate](const char* op) {
        if (std::string_view(op) == "childrenWithPlanTask")
            gate->pass();
    });
    // The gate stays shut, so the load can't end before the 50 ms are over and the timeout is sure
    // to strike.
    auto top = list(std::nullopt, 50ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !top->state().isLoading(); }, 30000));
    // Comparing whole states also rules out an error: a timeout counts as loaded with no rows.
    EXPECT_EQ(top->state(), FolderListState::data({}));

    // Now the held load can return T and R, which must not replace the empty list.
    gate->open();
    platform::workerPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(top->state(), FolderListState::data({}));
}

TEST_F(FolderListTest, ALoadErrorIsTheListsErrorAndRefreshPassesItOn)
{
    // Thrown inside the load on a worker thread, so the error has to be carried over to the list's
    // state.
    m_repository->setHook([](const char* op) {
        if (std::string_view(op) == "childrenWithPlanTask")
            throw AppException(u"磁盘错误"_s);
    });
    auto top = list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return top->state().hasError(); }, 30000));
    EXPECT_EQ(top->state().error, u"磁盘错误"_s);

    // The success callback is left empty and the wait ends through the failure callback alone, so
    // a refresh that swallowed the error would not get past this call.
    const QString error = test::awaitValue<QString>(
        [&](auto failed) { top->refresh({}, [failed](const AppException& e) { failed(e.message()); }); });
    EXPECT_EQ(error, u"磁盘错误"_s);
    EXPECT_TRUE(top->state().hasError());
}

class FolderNotifierTest : public test::NotesStateTest
{
protected:
    // Sets no ancestors, so what the row holds afterwards comes from addFolder.
    Folder child(const QString& id, std::optional<QString> parent)
    {
        Folder f;
        f.id = id;
        f.folderName = u"新"_s;
        f.parentId = std::move(parent);
        return f;
    }
};

// The level given (1) is stored as the depth of the path the parent gives;
// without a path found it stays.
TEST_F(FolderNotifierTest, AddTakesTheParentsAncestorsAndTheirDepthAsLevel)
{
    // A has no row of its own and appears just in P's stored path. The child's path is therefore
    // P's path plus P, ["A","P"], and two ancestors make level 3.
    insertFolder({.id = "P", .parentId = "A", .ancestors = R"(["A"])", .level = 2});
    FolderNotifier folders(m_repository, u"u1"_s, m_version);
    struct Case
    {
        const char* id;
        std::optional<QString> parent;
        ordered_json ancestors;
        int level;
    };
    // The expected ancestors are JSON strings and not arrays, because the column holds text. A
    // top-level folder and one with a missing parent both store null and keep level 1.
    const Case cases[] = {
        {"under P", u"P"_s, R"(["A","P"])", 3},
        {"top", std::nullopt, nullptr, 1},
        {"under a missing parent", u"gone"_s, nullptr, 1},
    };
    int bumps = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        test::awaitDone([&](auto done) { folders.addFolder(child(QString::fromLatin1(c.id), c.parent), done); });
        const ordered_json row = test::rowOf("folders", c.id);
        EXPECT_EQ(row["ancestors"], c.ancestors);
        EXPECT_EQ(row["level"], c.level);
        // One bump for each folder added, also for the one whose parent is missing.
        EXPECT_EQ(m_version->state(), ++bumps);
    }
    EXPECT_TRUE(folders.state().isEmpty()); // only loadFolders fills the list
}

TEST_F(FolderNotifierTest, LoadListsFoldersOnlyAndFallsBackToNothingOnError)
{
    // The note lies between the two folders in time, so a list that let it in would show it in the
    // middle.
    insertFolder({.id = "old", .createTime = 1000});
    insertFolder({.id = "note", .type = 1, .createTime = 1500});
    insertFolder({.id = "new", .createTime = 2000});
    FolderNotifier folders(m_repository, u"u1"_s, m_version);
    test::awaitDone([&](auto done) { folders.loadFolders(done); });
    EXPECT_EQ(idsOf(folders.state()), (QStringList{u"new"_s, u"old"_s}));

    // From here on whatever operation reaches the hook fails. loadFolders still calls done, and
    // the two rows loaded before give way to an empty list.
    m_repository->setHook([](const char*) { throw AppException(u"磁盘错误"_s); });
    test::awaitDone([&](auto done) { folders.loadFolders(done); });
    EXPECT_TRUE(folders.state().isEmpty());
}

TEST_F(FolderNotifierTest, UpdatingTheThemeFolderRefreshesTheThemeBeforeTheBump)
{
    insertFolder({.id = "T1"});
    insertFolder({.id = "T2"});
    RecentThemeNotifier theme(m_repository, u"u1"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return theme.state().hasValue(); }, 30000));
    ASSERT_EQ((*theme.state().value)->id, u"T1"_s);
    // The last argument lets the notifier reach the theme holder; the other tests leave it out.
    FolderNotifier folders(m_repository, u"u1"_s, m_version, [&theme] { return &theme; });

    QSignalSpy themeSpy(&theme, &platform::StateNotifierBase::stateChanged);
    // A copy of the theme with another id, so the update is for a folder that is not the theme:
    // the theme must not signal, yet the version still rises.
    Folder other = *(*theme.state().value);
    other.id = u"T2"_s;
    other.folderName = u"别的"_s;
    test::awaitDone([&](auto done) { folders.updateFolder(other, done); });
    EXPECT_EQ(themeSpy.count(), 0);
    EXPECT_EQ(m_version->state(), 1);

    Folder renamed = *(*theme.state().value);
    renamed.folderName = u"主题"_s;
    bool themeFreshAtBump = false;
    // Runs in the middle of the bump, as signal and receiver are on the same thread, and records
    // whether the theme already has the new name. A check after updateFolder would not show which
    // of the two came first.
    QObject::connect(m_version.get(), &platform::StateNotifierBase::stateChanged, &theme, [&] {
        themeFreshAtBump = theme.state().hasValue() && (*theme.state().value)->folderName == u"主题"_s;
    });
    test::awaitDone([&](auto done) { folders.updateFolder(renamed, done); });
    EXPECT_TRUE(themeFreshAtBump);
    EXPECT_EQ(m_version->state(), 2);
}

using RecentThemeTest = test::NotesStateTest;

TEST_F(RecentThemeTest, ThemeIsTheStoredFolderElseTheFirstTopLevelOneWhoseIdIsThenStored)
{
    StorageService settings;
    struct Case
    {
        const char* name;
        std::vector<FolderRow> rows;
        ordered_json stored;
        std::optional<QString> theme;
        ordered_json storedAfter;
    };
    // A deleted stored folder falls back to A, and A's id replaces the stored one. In the last
    // case the only row is a note, which can't be the theme, so there is none and the stored id
    // stays as it was.
    const Case cases[] = {
        {"stored and live", {{.id = "A"}, {.id = "B"}}, "B", u"B"_s, "B"},
        {"stored but deleted", {{.id = "A"}, {.id = "B"}, {.id = "old", .deleteTime = 9}}, "old", u"A"_s, "A"},
        {"nothing stored", {{.id = "A"}}, nullptr, u"A"_s, "A"},
        {"no top-level folder", {{.id = "n", .type = 1}}, "old", std::nullopt, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the rows of the case before, since A is inserted again in several cases.
        DatabaseService::database().execute(u"DELETE FROM folders"_s);
        for (const FolderRow& r : c.rows)
            insertFolder(r);
        // Null in the table means that the key is absent, so it is removed and not stored as a
        // null value.
        if (c.stored.is_null())
            settings.remove(u"recent_theme_id"_s);
        else
            settings.put(u"recent_theme_id"_s, c.stored);

        // Built after the rows and the setting are in place, because loading starts without a
        // further call.
        RecentThemeNotifier theme(m_repository, u"u1"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return theme.state().hasValue(); }, 30000));
        // There are two layers: the outer optional says that loading has ended, the inner one
        // whether a theme was found. A finished load without a theme therefore still satisfies
        // hasValue().
        const std::optional<Folder>& value = *theme.state().value;
        EXPECT_EQ(value ? value->id : std::nullopt, c.theme);
        EXPECT_EQ(settings.get(u"recent_theme_id"_s), c.storedAfter);
    }
}

// The holders as screens reach them: through one provider scope.
class NotesProvidersTest : public test::NotesStateTest
{
protected:
    void SetUp() override
    {
        test::NotesStateTest::SetUp();
        // Overridden before the first read, so the holders the scope builds use this sign-in and
        // this repository.
        m_scope.overrideWithValue<AuthNotifier>(authProvider, m_auth);
        m_scope.overrideWithValue<NoteRepository>(noteRepositoryProvider, m_repository);
        insertFolder({.id = "mine"});
        insertFolder({.id = "theirs", .userId = "u2"});
    }

    // Declared before the scope and so destroyed after it.
    std::shared_ptr<test::TestAuth> m_auth = std::make_shared<test::TestAuth>(u"u1"_s);
    platform::ProviderScope m_scope;
};

TEST_F(NotesProvidersTest, AFolderListLivesWhileWatchedAndIsBuiltAgainForTheNextUser)
{
    const auto& top = folderListProvider(std::nullopt);
    auto screen = std::make_unique<QObject>();
    int rebuilt = 0;
    // The watch is tied to screen, so deleting that object later is what ends it.
    m_scope.watch(top, screen.get(), [&] { ++rebuilt; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_scope.read(top).state().hasValue(); }, 30000));
    EXPECT_EQ(idsOf(m_scope.read(top).state()), QStringList{u"mine"_s});

    // The list is read from the scope again after this instead of through a kept reference, since
    // a new one is built for the new user.
    m_auth->signInAs(u"u2"_s);
    // At least one: the test does not fix how many notifications a change of user brings.
    EXPECT_GE(rebuilt, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_scope.read(top).state().hasValue(); }, 30000));
    EXPECT_EQ(idsOf(m_scope.read(top).state()), QStringList{u"theirs"_s});
    test::awaitDone([&](auto done) { m_scope.read(folderProvider).loadFolders(done); });
    EXPECT_EQ(idsOf(m_scope.read(folderProvider).state()), QStringList{u"theirs"_s});

    screen.reset(); // the last watcher goes
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_scope.contains(top); }, 30000));
}

TEST_F(NotesProvidersTest, WorkStartedOnAnUnwatchedListReportsBackAfterTheListIsGone)
{
    // Holds both the load and the deletion, so neither can end before the scope has dropped the
    // list.
    auto gate = std::make_shared<test::Gate>();
    m_repository->setHook([gate](const char* op) {
        if (std::string_view(op) == "childrenWithPlanTask" || std::string_view(op) == "batchDeleteFolders")
            gate->pass();
    });
    const auto& top = folderListProvider(std::nullopt);
    bool refreshed = false;
    std::optional<FolderBatchResult> deleted;
    // read() does not keep the list alive as watch() does, so both jobs start on a list that is
    // soon gone.
    m_scope.read(top).refresh([&] { refreshed = true; });
    m_scope.read(top).deleteItems({u"mine"_s}, [&](const FolderBatchResult& r) { deleted = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_scope.contains(top); }, 30000)); // nobody watches it

    gate->open();
    // Both callbacks must still arrive although the list they were given to no longer exists, so
    // finishing the work can't depend on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed && deleted; }, 30000));
    EXPECT_EQ(deleted->successIds, QStringList{u"mine"_s});
}

} // namespace
} // namespace bw

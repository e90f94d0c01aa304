/*
 * Exercises FolderServer's saves, moves and deletions against a local database, then reads back
 * the stored rows, the sync_items journal and the ancestry and count tables. FolderServerTest
 * supplies a server whose gate stays closed; FolderTreeTest adds a small tree that the move and
 * delete tests start from. Several tests install a trigger that aborts part of an operation, to
 * show that rows and journal are written together or not at all. Expected paths follow one rule: a
 * row's ancestors run from the top down to its parent, and its level is their number plus one.
 */
#include <functional>

#include <QStringList>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/notes/data/folder_dao.h"
#include "app/features/notes/data/folder_server.h"
#include "platform/state/worker_pool.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/notes/notes_rows.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using test::FolderRow;
using test::insertFolder;

// The local road: rows and journal. The service stays out (the gate is closed).
class FolderServerTest : public test::LocalDatabaseTest
{
protected:
    // Jobs on the worker pool are waited for first, so none is still running while the base class
    // cleans up.
    void TearDown() override
    {
        platform::workerPool().waitForDone();
        test::LocalDatabaseTest::TearDown();
    }

    // The lambda is the gate and answers false each time, so the tests can pass null for the first
    // argument.
    FolderServer m_server{nullptr, [] { return false; }};

    // Sorted by rowid to get the entries in the order they were written; the tests below pick them
    // by position.
    [[nodiscard]] static platform::Rows journal()
    {
        return DatabaseService::query(u"sync_items"_s, {.orderBy = u"rowid"_s});
    }
    // Shortens each entry to type, operation and id, as in "FOLDER CREATE f1", so whole journals
    // can be compared as strings. Tests that need the payload parse the "data" column themselves.
    [[nodiscard]] static std::vector<std::string> journalEntries()
    {
        std::vector<std::string> out;
        for (const ordered_json& row : journal())
            out.push_back(row["entity_type"].get<std::string>() + " " + row["operation"].get<std::string>() + " "
                          + row["entity_id"].get<std::string>());
        return out;
    }
};

// Sets nothing but id and name. The update test relies on the remaining fields keeping their
// defaults, as these stand for values the caller left open.
Folder folderNamed(const QString& id, const QString& name)
{
    Folder f;
    f.id = id;
    f.folderName = name;
    return f;
}

TEST_F(FolderServerTest, NewFolderGetsTimesAndOwnerAndIsJournalled)
{
    m_server.saveFolder(u"u1"_s, folderNamed(u"f1"_s, u"数学"_s));
    const ordered_json row = test::rowOf("folders", "f1");
    EXPECT_EQ(row["user_id"], "u1");
    // The integer check comes first because two null times would also compare equal in the next
    // line.
    EXPECT_TRUE(row["create_time"].is_number_integer());
    EXPECT_EQ(row["create_time"], row["update_time"]);
    EXPECT_EQ(journalEntries(), std::vector<std::string>{"FOLDER CREATE f1"});
}

TEST_F(FolderServerTest, AnUpdateKeepsStoredValuesTheGivenItemLeavesOpen)
{
    // The starting row has a value in each column the update could wrongly clear. Its level of 2
    // agrees with its path, one ancestor plus one.
    DatabaseService::insert(u"folders"_s,
                            {{"id", "f"},
                             {"user_id", "u1"},
                             {"folder_name", "旧名"},
                             {"describe", "说明"},
                             {"parent_id", "P"},
                             {"ancestors", R"(["P"])"},
                             {"level", 2},
                             {"note_amount", 4},
                             {"version", 3},
                             {"create_time", 1},
                             {"update_time", 1}});
    Folder given = folderNamed(u"f"_s, {}); // empty name, level 1, no description or parent
    // The version is the one field given a real new value, so 4 replaces 3 while name,
    // description, parent and level stay as stored.
    given.version = 4;
    m_server.saveFolder(u"u1"_s, given);
    const ordered_json row = test::rowOf("folders", "f");
    EXPECT_EQ(row["folder_name"], "旧名");
    EXPECT_EQ(row["describe"], "说明");
    EXPECT_EQ(row["parent_id"], "P");
    EXPECT_EQ(row["level"], 2);
    EXPECT_EQ(row["version"], 4);
    EXPECT_EQ(row["create_time"], 1);
    const platform::Rows rows = journal();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["operation"], "UPDATE");
}

// The helpers that insert these rows write no journal entries, so a test's journal holds just what
// its own calls produced. The seeded folders have an update_time of 1000, which the move test uses
// to tell touched rows from untouched ones.
class FolderTreeTest : public FolderServerTest
{
protected:
    // R > T (level 2); R > M > C > G; M also has note N with a task and two cards.
    void SetUp() override
    {
        // The base set-up has to run first, as the inserts below need its database.
        FolderServerTest::SetUp();
        insertFolder({.id = "R"});
        insertFolder({.id = "T", .parentId = "R", .ancestors = R"(["R"])", .level = 2});
        insertFolder({.id = "M", .parentId = "R", .ancestors = R"(["R"])", .level = 2});
        insertFolder({.id = "C", .parentId = "M", .ancestors = R"(["R","M"])", .level = 3});
        insertFolder({.id = "G", .parentId = "C", .ancestors = R"(["R","M","C"])", .level = 4});
        insertFolder({.id = "N", .parentId = "M", .ancestors = R"(["R","M"])", .type = 1, .level = 3});
        test::insertTask("task", "N", "p");
        test::insertCard("q", "N", "question", 1);
        test::insertCard("a", "N", "answer", 2);
    }
};

TEST_F(FolderTreeTest, DeletingAFolderTakesItsSubtreeTasksAndCardsAtOneTime)
{
    // The second id has no row. Deleting it still counts as a success and is journalled, so a
    // caller cannot tell from the result that nothing was there.
    const FolderBatchResult result = m_server.batchDeleteFolders(u"u1"_s, {u"M"_s, u"nothing"_s});
    EXPECT_EQ(result.successIds, (QStringList{u"M"_s, u"nothing"_s}));
    EXPECT_EQ(result.totalSuccess, 2);
    // M's own time is the reference for the whole subtree, so no clock value is needed. It must be
    // a number, or rows left undeleted would match it as null.
    const ordered_json deleted = test::rowOf("folders", "M")["delete_time"];
    ASSERT_TRUE(deleted.is_number_integer());
    for (const auto& [table, id] : {std::pair{"folders", "C"},
                                    {"folders", "G"},
                                    {"folders", "N"},
                                    {"user_plan_task", "task"},
                                    {"note_cards", "q"},
                                    {"note_cards", "a"}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(test::rowOf(table, id)["delete_time"], deleted);
    }
    EXPECT_TRUE(test::rowOf("folders", "T")["delete_time"].is_null());
    const std::vector<std::string> entries = journalEntries();
    // Four entries for M, C, G and N, one for the unknown id, one for the task and two for the
    // cards make eight. Positions 1 to 3 are not checked, so the order within M's subtree is left
    // open.
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0], "FOLDER DELETE M");
    EXPECT_EQ(entries[4], "FOLDER DELETE nothing"); // after M's own subtree
    EXPECT_EQ(entries[5], "TASK DELETE task");
    EXPECT_EQ(entries[6].substr(0, 11), "CARD DELETE");
}

// Rows, tasks, cards and journal go together or not at all.
TEST_F(FolderTreeTest, AFailingSubtreeDeleteChangesNothing)
{
    // RAISE(ABORT) by itself undoes only the statement that failed. Folder and task rows changed
    // by earlier statements go back only if the whole deletion runs in one transaction that is
    // rolled back.
    DatabaseService::database().execute(
        u"CREATE TRIGGER refuse AFTER UPDATE OF delete_time ON note_cards BEGIN SELECT RAISE(ABORT, 'disk'); END"_s);
    EXPECT_ANY_THROW(m_server.batchDeleteFolders(u"u1"_s, {u"M"_s}));
    EXPECT_TRUE(test::rowOf("folders", "M")["delete_time"].is_null());
    EXPECT_TRUE(test::rowOf("user_plan_task", "task")["delete_time"].is_null());
    EXPECT_TRUE(journal().empty());
}

TEST_F(FolderTreeTest, MovingASubtreeRewritesPathsBelowTheTarget)
{
    // totalUpdated counts the rows rewritten, M with C, G and N below it, whereas successIds names
    // only the ids that were asked for.
    const FolderBatchResult result = m_server.batchMoveFolders(u"u1"_s, {u"M"_s}, u"T"_s);
    EXPECT_EQ(result.totalUpdated, 4);
    EXPECT_EQ(result.successIds, QStringList{u"M"_s});
    struct Expect
    {
        const char* id;
        const char* parent;
        const char* ancestors;
        int level;
    };
    // The part of each path before M is replaced by T's path and T itself. G goes from
    // ["R","M","C"] at level 4 to ["R","T","M","C"] at level 5. Ancestors are compared as text, so
    // the compact spacing is checked too.
    for (const Expect& e : {Expect{"M", "T", R"(["R","T"])", 3}, Expect{"C", "M", R"(["R","T","M"])", 4},
                            Expect{"G", "C", R"(["R","T","M","C"])", 5}, Expect{"N", "M", R"(["R","T","M"])", 4}}) {
        SCOPED_TRACE(e.id);
        const ordered_json row = test::rowOf("folders", e.id);
        EXPECT_EQ(row["parent_id"], e.parent);
        EXPECT_EQ(row["ancestors"], e.ancestors);
        EXPECT_EQ(row["level"], e.level);
        EXPECT_EQ(row["version"], 1);
    }
    const platform::Rows rows = journal();
    ASSERT_EQ(rows.size(), 4u);
    // The moved folder's entry comes before those of its subtree. It alone carries a parentId, and
    // its time is newer than the seeded 1000.
    const ordered_json first = ordered_json::parse(rows[0]["data"].get<std::string>());
    EXPECT_EQ(first["parentId"], "T");
    EXPECT_GT(rows[0]["update_time"], 1000);
    EXPECT_GT(test::rowOf("folders", "M")["update_time"], 1000);
    // The rows below follow the move without being edited: they keep their
    // time, in the row, in the journal and in what goes to the service.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const ordered_json data = ordered_json::parse(rows[i]["data"].get<std::string>());
        // The rows below keep their parent, so their entries leave parentId out instead of
        // repeating it.
        EXPECT_FALSE(data.contains("parentId"));
        EXPECT_EQ(data["update_time"], 1000);
        EXPECT_EQ(rows[i]["update_time"], 1000);
        EXPECT_EQ(test::rowOf("folders", rows[i]["entity_id"].get<std::string>())["update_time"], 1000);
    }
}

// Most paths are written without the JSON writer; ids that need escapes or
// are not ASCII still come out as it spells them.
TEST_F(FolderTreeTest, MovedPathsOfIdsThatNeedEscapesAreWrittenAsJson)
{
    insertFolder({.id = "文件夹", .parentId = "R", .ancestors = R"(["R"])", .level = 2});
    // The stored path is built with dump(), which escapes the quote in q"x and leaves the Chinese
    // id as plain UTF-8. The expected values below are made the same way, so both sides share one
    // spelling.
    insertFolder(
        {.id = "q\"x", .parentId = "文件夹", .ancestors = ordered_json::array({"R", "文件夹"}).dump(), .level = 3});
    insertFolder({.id = "n",
                  .parentId = "q\"x",
                  .ancestors = ordered_json::array({"R", "文件夹", "q\"x"}).dump(),
                  .type = 1,
                  .level = 4});
    // Three rows change: the folder itself, q"x inside it and n inside that.
    EXPECT_EQ(m_server.batchMoveFolders(u"u1"_s, {u"文件夹"_s}, u"T"_s).totalUpdated, 3);
    for (const auto& [id, ancestors] : {std::pair{"文件夹", ordered_json::array({"R", "T"})},
                                        {"q\"x", ordered_json::array({"R", "T", "文件夹"})},
                                        {"n", ordered_json::array({"R", "T", "文件夹", "q\"x"})}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(test::rowOf("folders", id)["ancestors"], ancestors.dump());
    }
    // Only n is counted for T. The two folders that moved with it are not notes, and N is still
    // below M.
    EXPECT_EQ(FolderDao::getFolderById(u"u1"_s, u"T"_s)->noteAmount, 1);
}

// Rows whose ancestors name M but do not start with M's current path: one
// written with other spacing, one left over from M's place before a move.
TEST_F(FolderTreeTest, DeleteAndMoveReachRowsWhoseAncestorsNameTheFolderOtherwise)
{
    insertFolder({.id = "spaced", .parentId = "M", .ancestors = R"([ "R", "M" ])", .type = 1, .level = 3});
    insertFolder({.id = "stale", .parentId = "C", .ancestors = R"(["X","M","C"])", .type = 1, .level = 4});
    test::insertTask("stale task", "stale", "p");

    const FolderBatchResult moved = m_server.batchMoveFolders(u"u1"_s, {u"M"_s}, u"T"_s);
    // The usual four rows plus spaced and stale.
    EXPECT_EQ(moved.totalUpdated, 6);
    EXPECT_EQ(test::rowOf("folders", "spaced")["ancestors"], R"(["R","T","M"])");
    // Everything before M in the old path is dropped, so the leftover X disappears and
    // ["X","M","C"] becomes ["R","T","M","C"]. The level follows from the new path, four ancestors
    // plus one.
    EXPECT_EQ(test::rowOf("folders", "stale")["ancestors"], R"(["R","T","M","C"])");
    EXPECT_EQ(test::rowOf("folders", "stale")["level"], 5);
    // The three notes now below T are N, spaced and stale.
    EXPECT_EQ(FolderDao::getFolderById(u"u1"_s, u"T"_s)->noteAmount, 3);

    // Added after the move but with M's former path, without T. The deletion must still reach it,
    // because its ancestors name M.
    insertFolder({.id = "late", .parentId = "M", .ancestors = R"(["R","M"])", .type = 1, .level = 3});
    m_server.batchDeleteFolders(u"u1"_s, {u"M"_s});
    for (const auto& [table, id] : {std::pair{"folders", "spaced"},
                                    {"folders", "stale"},
                                    {"folders", "late"},
                                    {"user_plan_task", "stale task"}}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(test::rowOf(table, id)["delete_time"].is_number_integer());
    }
    // All four notes, N, spaced, stale and late, lay below M, so R's count falls to zero.
    EXPECT_EQ(FolderDao::getFolderById(u"u1"_s, u"R"_s)->noteAmount, 0);
}

// After each move and deletion the membership tables hold what a rebuild from
// the folders rows makes of them (counts of nothing are the same as none).
TEST_F(FolderTreeTest, MovesAndDeletesLeaveTheMembershipAsARebuildMakesIt)
{
    // These rows each strain the bookkeeping differently: odd spacing, an outdated path, an
    // ancestor named twice, a path that already contains the move's target, a deleted row and a
    // row of another user.
    insertFolder({.id = "spaced", .parentId = "M", .ancestors = R"([ "R", "M" ])", .type = 1, .level = 3});
    insertFolder({.id = "stale", .parentId = "C", .ancestors = R"(["X","M","C"])", .type = 1, .level = 4});
    insertFolder({.id = "twice", .parentId = "C", .ancestors = R"(["R","M","C","C"])", .type = 1, .level = 4});
    // Below M it names T, where M goes.
    insertFolder({.id = "looped", .parentId = "M", .ancestors = R"(["R","M","T"])", .type = 1, .level = 4});
    insertFolder({.id = "gone", .parentId = "M", .ancestors = R"(["R","M"])", .type = 1, .deleteTime = 5});
    insertFolder({.id = "other", .parentId = "M", .ancestors = R"(["R","M"])", .type = 1, .userId = "u2"});
    // Takes both tables in a fixed order, so two snapshots can be compared with a plain equality.
    const auto membership = [] {
        return std::pair{
            DatabaseService::rawQuery(u"SELECT ancestor_id, user_id, is_live, folder_id, type FROM folder_ancestry"
                                      u" ORDER BY ancestor_id, user_id, is_live, folder_id"_s),
            DatabaseService::rawQuery(u"SELECT user_id, ancestor_id, type, amount FROM folder_live_counts"
                                      u" WHERE amount <> 0 ORDER BY user_id, ancestor_id, type"_s)};
    };
    const auto rebuilt = [&] {
        // A stale trigger makes the next open rebuild both tables from folders.
        DatabaseService::database().execute(u"DROP TRIGGER folders_membership_insert"_s);
        // The rebuilt tables replace the kept ones, so the next step starts from them and a
        // mistake in one step does not carry over into the next comparison.
        DatabaseService::resetForTesting();
        return membership();
    };
    struct Step
    {
        const char* name;
        std::function<void()> run;
    };
    // The order matters, as each step works on the tree the one before it left. For instance, N
    // goes to the top in the second step and is not brought back, so deleting R later does not
    // include it.
    const Step steps[] = {
        {"subtree below a sibling", [&] { (void)m_server.batchMoveFolders(u"u1"_s, {u"M"_s}, u"T"_s); }},
        {"part of it to the top",
         [&] {
             (void)m_server.batchMoveFolders(u"u1"_s, {u"C"_s, u"N"_s}, std::nullopt);
         }},
        {"back together",
         [&] {
             (void)m_server.batchMoveFolders(u"u1"_s, {u"C"_s, u"M"_s}, u"R"_s);
         }},
        // Only the live row of this user among the ids is deleted.
        {"delete rows by id",
         [&] {
             // Naming spaced twice must lower its ancestors' counts once, not twice.
             FolderDao::batchSoftDeleteFolders(u"u1"_s, {u"other"_s, u"gone"_s, u"spaced"_s, u"spaced"_s}, 9);
         }},
        {"delete a part", [&] { (void)m_server.batchDeleteFolders(u"u1"_s, {u"C"_s}); }},
        {"delete the rest", [&] { (void)m_server.batchDeleteFolders(u"u1"_s, {u"R"_s}); }},
        // As a sync may write them back: the deleted rows have no entries to turn live.
        {"revive a folder and a row below it",
         [&] {
             // Written straight to the table, past the server and the DAO, so the membership has
             // to follow from the change of the rows themselves.
             DatabaseService::database().execute(u"UPDATE folders SET delete_time = NULL WHERE id IN ('C', 'twice')"_s);
         }},
        {"move the revived folder", [&] { (void)m_server.batchMoveFolders(u"u1"_s, {u"C"_s}, std::nullopt); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        // The snapshot must be taken before rebuilt() runs, which overwrites these tables.
        const auto kept = membership();
        // Two empty snapshots would be equal as well and prove nothing.
        EXPECT_FALSE(kept.first.empty());
        EXPECT_EQ(kept, rebuilt());
    }
}

TEST_F(FolderTreeTest, MovingToTheRootAndMovingAnItemWithItsOwnDescendant)
{
    // C is selected beside its ancestor M: it moves along once and stays below M.
    const FolderBatchResult result = m_server.batchMoveFolders(u"u1"_s, {u"M"_s, u"C"_s}, std::nullopt);
    // C is both selected and part of M's subtree but is counted once, giving M, C, G and N.
    EXPECT_EQ(result.totalUpdated, 4);
    const ordered_json m = test::rowOf("folders", "M");
    EXPECT_TRUE(m["parent_id"].is_null());
    // With std::nullopt as target the folder goes to the top level: no parent, an empty array as
    // path rather than null, and level 1.
    EXPECT_EQ(m["ancestors"], "[]");
    EXPECT_EQ(m["level"], 1);
    const ordered_json c = test::rowOf("folders", "C");
    EXPECT_EQ(c["parent_id"], "M");
    EXPECT_EQ(c["ancestors"], R"(["M"])");
    EXPECT_EQ(c["level"], 2);
}

// A row's level is its depth by its path, whatever level the caller gave:
// the note editor gives 1 under any folder, and older writers stored a
// sub-folder's level as 1, so a level taken from a parent's comes out short.
TEST_F(FolderTreeTest, NewAndMovedRowsStoreTheDepthOfTheirPath)
{
    // Its stored level of 1 contradicts its path, which has one ancestor and so means level 2.
    insertFolder({.id = "short", .parentId = "R", .ancestors = R"(["R"])", .level = 1});
    struct Case
    {
        const char* id;
        std::optional<QString> parent;
        QStringList ancestors;
        qint64 given;
        qint64 stored;
    };
    // The stored level is the number of ancestors plus one. In the last case the caller gave 2,
    // the short parent's level plus one, but the two ancestors make it 3.
    const Case cases[] = {
        {"top", std::nullopt, {}, 3, 1},
        {"under a top folder", u"R"_s, {u"R"_s}, 1, 2},
        {"under a short parent", u"short"_s, {u"R"_s, u"short"_s}, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Folder f = folderNamed(QString::fromUtf8(c.id), u"笔记"_s);
        f.type = ContentType::note;
        f.parentId = c.parent;
        // For a top-level row the ancestors are left unset instead of being given as an empty
        // list.
        if (!c.ancestors.isEmpty())
            f.ancestors = c.ancestors;
        f.level = c.given;
        m_server.saveFolder(u"u1"_s, f);
        EXPECT_EQ(test::rowOf("folders", c.id)["level"], c.stored);
        const platform::Rows rows = journal();
        ASSERT_FALSE(rows.empty());
        // The journal has to carry the corrected level too, not the one the caller gave. The save
        // just made is the last entry.
        EXPECT_EQ(ordered_json::parse(rows.back()["data"].get<std::string>())["level"], c.stored);
    }

    // Moved under the short folder: by the path as well, the subtree with it.
    ASSERT_EQ(m_server.batchMoveFolders(u"u1"_s, {u"C"_s}, u"short"_s).totalSuccess, 1);
    // C's path is now ["R","short"] and G's ["R","short","C"], hence 3 and 4. Counting on from the
    // stored level of the short folder would give 2 and 3.
    EXPECT_EQ(test::rowOf("folders", "C")["level"], 3);
    EXPECT_EQ(test::rowOf("folders", "G")["level"], 4);
}

TEST_F(FolderTreeTest, RefusedMovesWriteNothing)
{
    insertFolder({.id = "S", .parentId = "G", .ancestors = R"(["R"])", .level = 2});
    struct Case
    {
        const char* name;
        QStringList ids;
        std::optional<QString> target;
        std::optional<QString> message;
    };
    // One unsuitable id refuses the whole selection: in the first case M alone could go to T, but
    // T is selected as well, so both ids fail.
    const Case cases[] = {
        {"onto itself", {u"M"_s, u"T"_s}, u"T"_s, u"不能移动到自己"_s},
        {"into its own subtree", {u"M"_s}, u"G"_s, u"不能移动到自己"_s},
        // S lies below G by its parent, its stored path lagging behind.
        {"into its own subtree by the parent chain", {u"M"_s}, u"S"_s, u"不能移动到自己"_s},
        {"onto a missing folder", {u"M"_s}, u"gone"_s, u"目标文件夹不存在"_s},
        {"onto a note", {u"C"_s}, u"N"_s, u"目标文件夹不存在"_s},
        {"nothing live selected", {u"x"_s, u"y"_s}, u"T"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderBatchResult result = m_server.batchMoveFolders(u"u1"_s, c.ids, c.target);
        EXPECT_EQ(result.failedIds, c.ids);
        EXPECT_EQ(result.totalFailed, c.ids.size());
        EXPECT_EQ(result.totalSuccess, 0);
        EXPECT_EQ(result.message, c.message);
        // A refused move leaves the count of updated rows unset rather than at zero.
        EXPECT_FALSE(result.totalUpdated.has_value());
    }
    // Checked once after all the cases, since they share the database and none of them may have
    // written to it.
    EXPECT_EQ(test::rowOf("folders", "M")["ancestors"], R"(["R"])");
    EXPECT_TRUE(journal().empty());
}

TEST_F(FolderTreeTest, AFailingMoveChangesNothing)
{
    // Only G's journal entry is refused. M's entry is written before those of its subtree, so the
    // failure comes partway through, and the empty journal shows that M's entry was taken back
    // along with the row changes.
    DatabaseService::database().execute(u"CREATE TRIGGER refuse BEFORE INSERT ON sync_items WHEN NEW.entity_id = 'G'"
                                        u" BEGIN SELECT RAISE(ABORT, 'disk'); END"_s);
    EXPECT_ANY_THROW((void)m_server.batchMoveFolders(u"u1"_s, {u"M"_s}, u"T"_s));
    EXPECT_EQ(test::rowOf("folders", "M")["parent_id"], "R");
    EXPECT_EQ(test::rowOf("folders", "G")["level"], 4);
    EXPECT_TRUE(journal().empty());
}

} // namespace
} // namespace bw

/*
 * Checks that the statements behind FolderDao's calls are answered through the intended indexes.
 * Each case runs its call while a trace hook on the connection collects the SQL it executes,
 * values filled in. The data statements among them are then put through EXPLAIN QUERY PLAN, and
 * the plan text is searched for required fragments, forbidden fragments and whole-table scans. The
 * cases share one small seeded database and run in order, so writes made by one are seen by the
 * next.
 */
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "app/features/notes/data/folder_dao.h"
#include "platform/sqlite/database.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/notes/notes_rows.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using test::insertFolder;

// Every statement a call runs, with its values, as the connection sees it.
std::vector<std::string> statementsOf(const std::function<void()>& call)
{
    std::vector<std::string> statements;
    sqlite3* db = DatabaseService::database().handle();
    // The lambda captures nothing, because sqlite3_trace_v2 takes a plain C function pointer; the
    // vector reaches it as the context argument instead. For SQLITE_TRACE_STMT the third argument
    // is the prepared statement and the fourth its SQL text, or a trigger's comment line.
    const auto onStatement = [](unsigned, void* context, void* statement, void* text) {
        // Lines of trigger programs start with "--"; the statement that fired them is traced itself.
        if (static_cast<const char*>(text)[0] == '-')
            return 0;
        // The expanded text has the bound values in place of the placeholders. SQLite allocates it
        // and returns null when it runs out of memory or the text passes its length limit;
        // push_back copies it, so it is freed right after.
        if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
            static_cast<std::vector<std::string>*>(context)->push_back(sql);
            sqlite3_free(sql);
        }
        return 0;
    };
    // A connection holds one trace callback at a time, so this replaces any set before it.
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, onStatement, &statements);
    call();
    // A mask of zero removes the hook. The context points at the local vector, and planOf later
    // queries the database, so the hook must be gone before this function returns.
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return statements;
}

// Takes SQL with its values already filled in, so nothing has to be bound. EXPLAIN QUERY PLAN only
// plans the statement, so passing an UPDATE or DELETE here changes no rows. Each returned line is
// the "detail" column of one plan step.
QStringList planOf(const std::string& sql)
{
    QStringList lines;
    for (const auto& row : DatabaseService::rawQuery(u"EXPLAIN QUERY PLAN "_s + QString::fromStdString(sql)))
        lines << QString::fromStdString(row.at("detail").get<std::string>());
    return lines;
}

class FolderQueryPlanTest : public test::LocalDatabaseTest
{ };

// The hot statements of the notes browser, moves and subtree deletions keep
// their index use on a database without statistics, as the application has
// it: no full scan of a table, and the named indexes in the plans.
TEST_F(FolderQueryPlanTest, HotStatementsUseTheirIndexes)
{
    // The tree is R > F, with n and m both below F; the task and the card hang on n. The rowid
    // case further down takes the first row of a lookup for n, so that row has to exist.
    insertFolder({.id = "R"});
    insertFolder({.id = "F", .parentId = "R", .ancestors = R"(["R"])", .level = 2});
    insertFolder({.id = "n", .parentId = "F", .ancestors = R"(["R","F"])", .type = 1, .level = 3});
    insertFolder({.id = "m", .parentId = "F", .ancestors = R"(["R","F"])", .type = 1, .level = 3});
    test::insertTask("t", "n", "p");
    test::insertCard("c", "n", "question", 1);

    // One call and what its plans must show. The lines of all statements a call runs are pooled,
    // so an expected fragment may come from any of them, while an unused one must be missing from
    // them all.
    struct Case
    {
        const char* name;
        std::function<void()> call;
        std::vector<const char*> indexes;     // each appears in some plan line
        std::vector<const char*> unused = {}; // none appears in any plan line
    };
    // The fragments are pieces of SQLite's own plan wording. Where one includes the bracketed
    // terms, it also fixes which columns the seek uses: "(user_id=? AND parent_id=?)" fails if the
    // index is entered by user_id alone. The single letters after SEARCH are table aliases in the
    // SQL.
    const std::vector<Case> cases = {
        {"browser top level",
         [] { (void)FolderDao::getChildrenWithPlanTask(u"u1"_s, {}); },
         {"idx_folders_user_parent (user_id=? AND parent_id=?)",
          "SEARCH c USING PRIMARY KEY (user_id=? AND ancestor_id=? AND type=?)", "idx_user_plan_task_user_folder"}},
        {"browser folder",
         [] { (void)FolderDao::getChildrenWithPlanTask(u"u1"_s, u"F"_s); },
         {"idx_folders_user_parent (user_id=? AND parent_id=?)",
          "SEARCH c USING PRIMARY KEY (user_id=? AND ancestor_id=? AND type=?)"}},
        // The order of a large folder is read from the two indexes alone, unsorted.
        {"browser folder's order, a seek for each row's task",
         [] { (void)FolderDao::getChildKeys(u"u1"_s, u"F"_s, FolderDao::TaskRead::perRow); },
         {"SEARCH f USING COVERING INDEX idx_folders_user_parent (user_id=? AND parent_id=?)",
          "SEARCH t USING COVERING INDEX idx_user_plan_task_user_folder (user_id=? AND folder_id=? AND delete_time=?)"},
         {"idx_folders_user_id", "TEMP B-TREE"}},
        {"browser folder's order, the user's tasks in turn",
         [] { (void)FolderDao::getChildKeys(u"u1"_s, u"F"_s, FolderDao::TaskRead::allOfUser); },
         {"SEARCH f USING COVERING INDEX idx_folders_user_parent (user_id=? AND parent_id=?)",
          "SEARCH t USING COVERING INDEX idx_user_plan_task_user_folder (user_id=?)"},
         {"idx_folders_user_id", "TEMP B-TREE"}},
        // Its start told early: the user's reviews walked in their order, the folder's rows by its index.
        {"browser folder's start",
         [] {
             (void)FolderDao::getFirstChildKeys(u"u1"_s, u"F"_s, true, 1, 0, 0);
             (void)FolderDao::getFirstChildKeys(u"u1"_s, u"F"_s, false, 1, 0, 0);
         },
         {"SEARCH w USING INDEX idx_user_plan_task_review_list (user_id=? AND delete_time=? AND next_review_time>?)",
          "SEARCH f USING COVERING INDEX idx_folders_user_parent (user_id=? AND parent_id=?)"},
         {"idx_folders_user_id"}},
        {"browser folder, a page",
         [] { (void)FolderDao::getChildrenByIds(u"u1"_s, {u"n"_s}); },
         {"idx_user_plan_task_user_folder", "sqlite_autoindex_folders_1"},
         {"idx_folders_user_id"}},
        {"folder by id",
         [] { (void)FolderDao::getFolderById(u"u1"_s, u"F"_s); },
         {"sqlite_autoindex_folders_1", "SEARCH c USING PRIMARY KEY (user_id=? AND ancestor_id=? AND type=?)"}},
        {"descendants",
         [] { (void)FolderDao::getDescendantFolders(u"u1"_s, u"R"_s); },
         {"SEARCH a USING PRIMARY KEY (ancestor_id=? AND user_id=? AND is_live=?)"}},
        {"path rewrite",
         [] {
             // F goes to the top level, so n's path shrinks from ["R","F"] to ["F"] and its level
             // from 3 to 2. Only F is given a parentId, since n stays directly below F.
             FolderDao::batchUpdateFolderPath(
                 u"u1"_s,
                 {{{"id", "F"}, {"parentId", nullptr}, {"ancestors", "[]"}, {"level", 1}, {"update_time", 5}},
                  {{"id", "n"}, {"ancestors", R"(["F"])"}, {"level", 2}, {"update_time", 5}}});
         },
         {"sqlite_autoindex_folders_1", "idx_folder_ancestry_folder"}},
        {"path rewrite with a shifted membership",
         [] {
             // The shift takes n out from under R and puts it under Q. Q has no folder row here,
             // which does not matter because only the plans are checked.
             FolderDao::batchUpdateFolderPath(
                 u"u1"_s, {{{"id", "n"}, {"ancestors", R"(["F"])"}, {"level", 2}, {"update_time", 5}}},
                 {AncestryShift{.removed = {u"R"_s}, .added = {u"Q"_s}, .rows = {{u"n"_s, 1}}}});
         },
         {"SEARCH folder_ancestry USING PRIMARY KEY (ancestor_id=? AND user_id=? AND is_live=? AND folder_id=?)",
          "SEARCH folder_live_counts USING PRIMARY KEY (user_id=? AND ancestor_id=? AND type=?)"}},
        {"path rewrite of a move's rows below, by rowid",
         [] {
             PathWrites writes;
             writes.below.emplace_back();
             writes.below.back().ancestors = R"(["F"])";
             // The rows below are addressed by rowid, not by id. This lookup runs inside the
             // traced call, so its own plan is checked as well and may not scan folders either.
             writes.below.back().rowids = {
                 DatabaseService::rawQuery(u"SELECT rowid AS r FROM folders WHERE id = 'n'"_s).front().at("r")};
             writes.rebuilt = {u"n"_s};
             FolderDao::batchUpdateFolderPath(u"u1"_s, writes, {});
         },
         {"SEARCH folders USING INTEGER PRIMARY KEY (rowid=?)"},
         {"idx_folders_user_id"}},
        {"task and card ids",
         [] {
             (void)FolderDao::getTaskIdsByFolderIds(u"u1"_s, {u"n"_s});
             (void)FolderDao::getNoteCardIdsByFolderIds(u"u1"_s, {u"n"_s});
         },
         {"idx_user_plan_task_user_folder", "idx_note_cards_user_folder"}},
        {"subtree deletion",
         [] {
             // These writes stay in the database, so the case after this one asks for F and n when
             // they are already marked deleted. It looks at plans and not at the rows returned.
             FolderDao::batchSoftDeleteFolders(u"u1"_s, {u"F"_s, u"n"_s}, 9);
             FolderDao::batchSoftDeleteTasksByFolderIds(u"u1"_s, {u"n"_s}, 9);
             FolderDao::batchSoftDeleteNoteCardsByFolderIds(u"u1"_s, {u"n"_s}, 9);
         },
         {"sqlite_autoindex_folders_1", "idx_folder_ancestry_folder (folder_id=? AND is_live=?)",
          "idx_user_plan_task_user_folder", "idx_note_cards_user_folder"},
         // Rows named by id are found by it, not among every row of the user.
         {"idx_folders_user_id"}},
        {"folders by ids",
         [] {
             (void)FolderDao::getFoldersByIds(u"u1"_s, {u"F"_s, u"n"_s});
         },
         {"sqlite_autoindex_folders_1"},
         {"idx_folders_user_id"}},
    };
    // Only the batch of ids, a materialised count, the rows picked for a page and JSON elements may be walked whole.
    static const QRegularExpression scan(u"^SCAN (\\w+)"_s);
    // Holds the first word after "SCAN" in a plan line, which is a table name or alias. "SCAN
    // CONSTANT ROW" gives CONSTANT. A line such as "SCAN f USING COVERING INDEX ..." still gives f
    // and fails, since walking a whole index is a full pass too.
    const std::set<QString> walkable = {u"b"_s, u"counted"_s, u"picked"_s, u"j"_s, u"json_each"_s, u"CONSTANT"_s};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList plan;
        const std::vector<std::string> statements = statementsOf(c.call);
        // Without any captured statement the scan and unused checks would pass without having
        // tested anything.
        ASSERT_FALSE(statements.empty());
        for (const std::string& sql : statements) {
            // rfind with position 0 can only match at the very start, so each test means "begins
            // with". The comparison is case-sensitive.
            if (sql.rfind("SELECT", 0) != 0 && sql.rfind("UPDATE", 0) != 0 && sql.rfind("DELETE", 0) != 0
                && sql.rfind("INSERT", 0) != 0 && sql.rfind("WITH", 0) != 0)
                continue; // transaction control and the temporary table's set-up
            for (const QString& line : planOf(sql)) {
                const QRegularExpressionMatch m = scan.match(line);
                EXPECT_FALSE(m.hasMatch() && !walkable.contains(m.captured(1)))
                    << line.toStdString() << "\n  in " << sql;
                plan << line;
            }
        }
        // Lines are joined with a newline so that a fragment cannot match across the end of one
        // plan step and the start of the next.
        for (const char* index : c.indexes)
            EXPECT_TRUE(plan.join(u'\n').contains(QString::fromUtf8(index))) << index << "\n"
                                                                             << plan.join(u'\n').toStdString();
        for (const char* index : c.unused)
            EXPECT_FALSE(plan.join(u'\n').contains(QString::fromUtf8(index))) << index << "\n"
                                                                              << plan.join(u'\n').toStdString();
    }
}

} // namespace
} // namespace bw

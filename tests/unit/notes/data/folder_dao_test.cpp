/*
 * Runs FolderDao and the folder write helpers against a local database and compares the rows,
 * counts and ids read back. Rows go in through small insert helpers or plain SQL, and triggers on
 * folders keep two derived tables, folder_ancestry and folder_live_counts, in step with them.
 * Several tests damage those tables or triggers and call resetForTesting, after which the next
 * access must find them rebuilt from the folders rows. Others check that reading a folder in parts
 * agrees with reading it whole, and that deletes and moves touch only the rows and columns they
 * should.
 */
#include <algorithm>
#include <functional>
#include <stdexcept>

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/folder_membership.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/algorithm/domain/fsrs7_scheduler.h"
#include "app/features/notes/data/folder_dao.h"
#include "app/features/review/data/task_dao.h"
#include "platform/sqlite/database.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/ids_of.h"
#include "tests/support/notes/notes_rows.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using test::FolderRow;
using test::insertFolder;

class FolderDaoTest : public test::LocalDatabaseTest
{ };

TEST_F(FolderDaoTest, BrowserListsTopLevelNewestFirstWithLiveCountsTaskAndPlan)
{
    DatabaseService::insert(u"plans"_s,
                            {{"id", "p1"},
                             {"user_id", "u1"},
                             {"plan_name", "艾宾浩斯复习计划"},
                             {"stages", R"([{"value":1,"unit":"day"},{"value":2,"unit":"day"}])"},
                             {"create_time", 1},
                             {"update_time", 1}});
    // The tree is R > F > n1 and R > n2, with E beside R. The ancestors column lists ids from the
    // top down, so n1 holds R and then F. E is newer than R and must be listed first.
    insertFolder({.id = "R", .createTime = 100});
    insertFolder({.id = "E", .parentId = "", .createTime = 200});
    insertFolder({.id = "F", .parentId = "R", .ancestors = R"(["R"])", .createTime = 300, .level = 2});
    insertFolder({.id = "n1", .parentId = "F", .ancestors = R"(["R","F"])", .type = 1, .createTime = 400});
    insertFolder({.id = "n2", .parentId = "R", .ancestors = R"(["R"])", .type = 1, .createTime = 500});
    insertFolder({.id = "gone", .parentId = "R", .ancestors = R"(["R"])", .type = 1, .deleteTime = 9});
    insertFolder({.id = "other", .ancestors = R"(["R"])", .type = 1, .userId = "u2"});
    test::insertTask("t1", "n1", "p1");
    test::insertTask("t2", "n2", "p1", 50); // deleted: n2 shows no task

    // An empty parent id asks for the top level.
    const QList<FolderPlanTaskVo> top = FolderDao::getChildrenWithPlanTask(u"u1"_s, {});
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0].id, u"E"_s); // parent "" counts as top level
    EXPECT_EQ(top[1].id, u"R"_s);
    EXPECT_EQ(top[1].noteAmount, 2); // n1 at depth 2 and n2; not the deleted one nor u2's
    EXPECT_EQ(top[1].childFolderAmount, 1);
    EXPECT_FALSE(top[1].taskId.has_value());

    // n2, created at 500, comes before F at 300: notes and folders share one newest-first order.
    const QList<FolderPlanTaskVo> underR = FolderDao::getChildrenWithPlanTask(u"u1"_s, u"R"_s);
    ASSERT_EQ(underR.size(), 2);
    EXPECT_EQ(underR[0].id, u"n2"_s);
    EXPECT_FALSE(underR[0].taskId.has_value());
    EXPECT_FALSE(underR[0].planName.has_value());
    EXPECT_EQ(underR[1].id, u"F"_s);
    EXPECT_EQ(underR[1].noteAmount, 1);

    const QList<FolderPlanTaskVo> underF = FolderDao::getChildrenWithPlanTask(u"u1"_s, u"F"_s);
    ASSERT_EQ(underF.size(), 1);
    EXPECT_EQ(underF[0].taskId, u"t1"_s);
    EXPECT_EQ(underF[0].planId, u"p1"_s);
    EXPECT_EQ(underF[0].planName, u"艾宾浩斯复习计划"_s);
    EXPECT_EQ(underF[0].stages.size(), 2);
    EXPECT_EQ(underF[0].currentStage, 2);

    const QList<Folder> tops = FolderDao::getTopLevelFolders(u"u1"_s);
    EXPECT_EQ(test::sortedIdsOf(tops), QStringList{u"R"_s}); // only a null parent is top level here
}

// The browser's recall figure of an FSRS-7 task is the review list's: both
// follow the curve of the weights trained for the note, where there are some.
TEST_F(FolderDaoTest, BrowserRecallOfAnFsrs7TaskUsesTheNotesOwnWeights)
{
    // The resolver is one instance for the whole process, so anything it remembers from an earlier
    // test must go before this test's weights are looked up.
    Fsrs7ParamResolver::instance().invalidateAll();
    // The memory state after a first "good" answer: no earlier state and 0 elapsed days. Both
    // tasks below store it.
    const Fsrs7MemoryState good =
        Fsrs7Scheduler::nextStatesWithElapsedDays(fsrs7DefaultWeights, std::nullopt, 0.0, 0.9).good.state;
    // Each weight is raised by a tenth, which moves the curve far enough for the last comparison
    // to tell the two sets apart.
    Fsrs7Weights trained = fsrs7DefaultWeights;
    for (double& w : trained)
        w *= 1.1;
    ordered_json weights = ordered_json::array();
    for (double w : trained)
        weights.push_back(w);
    // The scope names n1 alone. n2 has no weights of its own, so the loop over the rows covers
    // both kinds of note.
    DatabaseService::insert(u"scheduler_config"_s,
                            {{"id", "s1"},
                             {"user_id", "u1"},
                             {"config_type", "FSRS7_WEIGHTS"},
                             {"scope_type", "NOTE"},
                             {"scope_id", "n1"},
                             {"weights", weights.dump()},
                             {"review_count", 0},
                             {"converged", 1},
                             {"trainer_version", "fsrs_rs_v1"},
                             {"version", 1},
                             {"create_time", 1000},
                             {"update_time", 1000}});
    // In milliseconds, 5 * 86,400,000 = 432,000,000 before now. The clock moves on between this
    // line and the reads, which is why recall is compared with a tolerance.
    const qint64 fiveDaysAgo = QDateTime::currentMSecsSinceEpoch() - 5 * 86'400'000LL;
    for (const char* note : {"n1", "n2"}) {
        insertFolder({.id = note, .type = 1});
        DatabaseService::insert(u"user_plan_task"_s,
                                {{"id", std::string("t-") + note},
                                 {"user_id", "u1"},
                                 {"plan_id", "p"},
                                 {"folder_id", note},
                                 {"algorithm_type", 1},
                                 {"next_review_time", 5000},
                                 {"review_count", 1},
                                 {"stability", good.S},
                                 {"stability_fast", good.S_fast},
                                 {"difficulty", good.D},
                                 {"last_review_time", fiveDaysAgo},
                                 {"create_time", 1000},
                                 {"update_time", 1000}});
    }
    // Recall by note id as the review list gives it, to be matched with the browser's rows.
    QHash<QString, double> listed;
    for (const ReviewTaskVO& task : TaskDao::getPendingTasksWithNotes(u"u1"_s, 0))
        listed.insert(task.folderId, task.retrievability);
    const QList<FolderPlanTaskVo> rows = FolderDao::getChildrenWithPlanTask(u"u1"_s, {});
    ASSERT_EQ(rows.size(), 2);
    for (const FolderPlanTaskVo& row : rows) {
        SCOPED_TRACE(row.id->toStdString());
        // A note absent from the review list would be compared with 0.0, the hash's default value,
        // and not be skipped.
        EXPECT_NEAR(row.retrievability(), listed.value(*row.id), 1e-6);
    }
    const auto own = std::ranges::find_if(rows, [](const FolderPlanTaskVo& r) { return r.id == u"n1"_s; });
    EXPECT_NEAR(own->retrievability(), Fsrs7Scheduler::forgettingCurve(trained, good, 5.0), 1e-6);
    // Guards the check above: the default weights give a recall more than 0.005 away, so a reader
    // that ignored the trained weights could not pass.
    EXPECT_GT(std::abs(own->retrievability() - Fsrs7Scheduler::forgettingCurve(fsrs7DefaultWeights, good, 5.0)), 0.005);
    // Stops the trained weights from reaching later tests through the shared resolver.
    Fsrs7ParamResolver::instance().invalidateAll();
}

TEST_F(FolderDaoTest, BrowserShowsANoteWithTwoLiveTasksOnceWithTheLatest)
{
    insertFolder({.id = "n", .type = 1});
    // The last argument is the update time, and the later one decides: 2000 wins over 1000. A
    // plain join of notes and tasks would list n twice.
    test::insertTask("old", "n", "p", std::nullopt, 1000);
    test::insertTask("new", "n", "p", std::nullopt, 2000);
    const QList<FolderPlanTaskVo> rows = FolderDao::getChildrenWithPlanTask(u"u1"_s, {});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].taskId, u"new"_s);
}

// A folder read a page at a time gives what the whole list gives: the keys
// in its order with its task (the latest of two live ones), and the rows by
// id equal to its rows, without deleted rows or another user's.
TEST_F(FolderDaoTest, PagedBrowserReadsAgreeWithTheWholeList)
{
    // R and E share a create time, so their order rests on the tie rule alone. The three notes
    // below also tie, and are inserted as b, a, c so that insertion order cannot pass for id
    // order.
    insertFolder({.id = "R", .createTime = 100});
    insertFolder({.id = "E", .parentId = "", .createTime = 100});
    insertFolder({.id = "F", .parentId = "R", .ancestors = R"(["R"])", .createTime = 300, .level = 2});
    for (const char* note : {"b", "a", "c"})
        insertFolder({.id = note, .parentId = "R", .ancestors = R"(["R"])", .type = 1, .createTime = 400});
    insertFolder({.id = "gone", .parentId = "R", .ancestors = R"(["R"])", .type = 1, .deleteTime = 9});
    insertFolder({.id = "other", .parentId = "R", .ancestors = R"(["R"])", .type = 1, .userId = "u2"});
    // Note a has two live tasks, b only a deleted one, and c two equally late ones. Another user's
    // task on c is later than both and must still not be chosen.
    test::insertTask("old", "a", "p", std::nullopt, 1000);
    test::insertTask("new", "a", "p", std::nullopt, 2000);
    test::insertTask("dead", "b", "p", 50);
    test::insertTask("only", "c", "p");
    test::insertTask("and", "c", "p"); // as late as "only": the first id is kept
    test::insertTask("theirs", "c", "p", std::nullopt, 3000, "u2");
    // Review times follow the length of the task id, which tells c's tasks apart: "and" gives
    // 7003, "only" 7004 and "theirs" 7006.
    DatabaseService::database().execute(
        u"UPDATE user_plan_task SET next_review_time = 7000 + length(id), last_review_time = 10 * length(id)"_s);

    for (const QString& parent : {QString(), u"R"_s}) {
        SCOPED_TRACE(parent.toStdString());
        const QList<FolderPlanTaskVo> whole = FolderDao::getChildrenWithPlanTask(u"u1"_s, parent);
        ASSERT_FALSE(whole.isEmpty());
        QList<FolderChildKey> keys;
        // The deleted row and the other user's row are asked for as well and must be dropped.
        // Prepending the rest puts them in reverse, so the request does not follow the folder's
        // order.
        QStringList ids{u"gone"_s, u"other"_s};
        for (const FolderPlanTaskVo& row : whole) {
            keys << row.key();
            ids.prepend(*row.id);
        }
        // Either way of finding the tasks: a seek per row, or all of the user's read in turn.
        for (const auto read :
             {FolderDao::TaskRead::chosen, FolderDao::TaskRead::perRow, FolderDao::TaskRead::allOfUser})
            EXPECT_EQ(FolderDao::getChildKeys(u"u1"_s, parent, read), keys) << int(read);
        QList<FolderPlanTaskVo> byIds = FolderDao::getChildrenByIds(u"u1"_s, ids);
        std::ranges::reverse(byIds);
        // The read by ids is compared without regard to order, so both lists are sorted by id
        // first.
        const auto byId = [](const FolderPlanTaskVo& x, const FolderPlanTaskVo& y) { return *x.id < *y.id; };
        QList<FolderPlanTaskVo> sortedWhole = whole;
        std::ranges::sort(byIds, byId);
        std::ranges::sort(sortedWhole, byId);
        EXPECT_EQ(byIds, sortedWhole);
    }
    const QList<FolderChildKey> underR = FolderDao::getChildKeys(u"u1"_s, u"R"_s);
    // The three notes created at 400 come first, then F at 300. The deleted note and the other
    // user's note are missing.
    ASSERT_EQ(underR.size(), 4);
    EXPECT_EQ(underR[0].id, u"a"_s);           // equal times: by id
    EXPECT_EQ(underR[0].nextReviewTime, 7003); // "new"
    EXPECT_TRUE(underR[0].hasPlan);
    EXPECT_FALSE(underR[1].hasPlan);           // b's task is deleted
    EXPECT_EQ(underR[2].nextReviewTime, 7003); // "and"
    EXPECT_EQ(underR[3].id, u"F"_s);
}

// The start of a folder's order told before the whole of it is the whole
// order's start, in both orders, with the row count and the notes due today:
// folders first, equal times in the folder's order, a note's latest live task
// (not an earlier one due sooner), another user's and deleted tasks left
// out, and the notes of other folders walked past. Told whenever the start
// is folders and notes due at all; not when it is only folders, or the
// whole folder, or takes in notes never due.
TEST_F(FolderDaoTest, AFolderStartToldEarlyIsTheStartOfItsWholeOrder)
{
    constexpr qint64 day = 86'400'000;
    // A whole number of days, so it marks the first millisecond of a day and the due times below
    // can be placed exactly around its edges.
    const qint64 today = 20 * day;
    insertFolder({.id = "R", .createTime = 100});
    insertFolder({.id = "F1", .parentId = "R", .ancestors = R"(["R"])", .createTime = 900, .level = 2});
    insertFolder({.id = "F2", .parentId = "R", .ancestors = R"(["R"])", .createTime = 100, .level = 2});
    insertFolder({.id = "elsewhere", .parentId = "F1", .ancestors = R"(["R","F1"])", .type = 1, .level = 3});
    struct Note
    {
        const char* id;
        std::int64_t created;
        std::int64_t updated;
        std::optional<std::int64_t> due; // of its task; none: no task
    };
    // Notes a, b and c fall due in the same millisecond, and a and b share their other times too,
    // so ties are covered. d is due a day early, h half a day in, e exactly when the next day
    // starts, and f has no task.
    const Note notes[] = {
        {"b", 500, 700, today + 5},       {"a", 500, 700, today + 5},       {"c", 600, 650, today + 5},
        {"d", 400, 800, today - day},     {"e", 400, 800, today + day},     {"f", 300, 300, std::nullopt},
        {"g", 200, 900, today + 2 * day}, {"h", 200, 100, today + day / 2}, {"top", 50, 50, today},
        {"top2", 60, 60, today + day},
    };
    for (const Note& n : notes) {
        // Ids beginning with "top" get neither parent nor ancestors and land at the top level; the
        // others go into R.
        const bool top = std::string_view(n.id).starts_with("top");
        insertFolder({.id = n.id,
                      .parentId = top ? std::optional<std::string>() : "R",
                      .ancestors = top ? std::optional<std::string>() : R"(["R"])",
                      .type = 1,
                      .createTime = n.created,
                      .level = 2});
        // Set by SQL after the insert, because these rows need an update time that differs from
        // their create time.
        DatabaseService::database().execute(u"UPDATE folders SET update_time = ? WHERE id = ?"_s, {n.updated, n.id});
        if (n.due) {
            test::insertTask(std::string("t") + n.id, n.id, "p");
            DatabaseService::database().execute(u"UPDATE user_plan_task SET next_review_time = ? WHERE id = ?"_s,
                                                {*n.due, std::string("t") + n.id});
        }
    }
    // g's latest live task is due later than the one before it; f's only task is deleted.
    const auto task = [](const char* id, const char* note, qint64 due, std::optional<std::int64_t> deleted,
                         std::int64_t updated, const char* user) {
        test::insertTask(id, note, "p", deleted, updated, user);
        DatabaseService::database().execute(u"UPDATE user_plan_task SET next_review_time = ? WHERE id = ?"_s,
                                            {due, id});
    };
    // All four are due nine days before today, ahead of d at one day before. Counting any of them
    // wrongly would therefore change the start of the order by review time.
    task("g-old", "g", today - 9 * day, std::nullopt, 10, "u1");
    task("f-dead", "f", today - 9 * day, 5, 1000, "u1");
    task("f-theirs", "f", today - 9 * day, std::nullopt, 1000, "u2");
    task("there", "elsewhere", today - 9 * day, std::nullopt, 1000, "u1");

    // Expected counts for one folder. Within this test the name hides the Folder type that
    // FolderDao returns.
    struct Folder
    {
        QString id;
        qsizetype folders;
        qsizetype due; // notes ever due
    };
    // R holds F1 and F2 and eight notes, of which all but f fall due. The top level holds the
    // folder R and the notes top and top2.
    for (const Folder& folder : {Folder{u"R"_s, 2, 7}, Folder{QString(), 1, 2}}) {
        const QList<FolderChildKey> keys = FolderDao::getChildKeys(u"u1"_s, folder.id);
        for (const bool byReviewTime : {true, false}) {
            const QList<FolderChildKey> whole = shownOrder(keys, byReviewTime);
            // Tries each length from one row to the whole folder, so both ends of the range that
            // is told are crossed.
            for (qsizetype count = 1; count <= whole.size(); ++count) {
                SCOPED_TRACE(testing::Message()
                             << folder.id.toStdString() << " by review " << byReviewTime << " count " << count);
                const std::optional<FolderHead> head = FolderDao::getFirstChildKeys(u"u1"_s, folder.id, byReviewTime,
                                                                                    count, today, 0);
                // R has 10 rows, 2 of them folders: counts 3 to 9 are told, while 1, 2 and 10 are
                // not. At the top level, with 1 folder and 2 notes, only count 2 is told.
                const bool told = count > folder.folders && count < whole.size()
                    && (!byReviewTime || count - folder.folders <= folder.due);
                ASSERT_EQ(head.has_value(), told);
                if (!head)
                    continue;
                EXPECT_EQ(head->first, whole.first(count));
                // The total and the notes due describe the whole folder, not just the rows in the
                // head.
                EXPECT_EQ(head->total, whole.size());
                EXPECT_EQ(head->dueToday, notesDueToday(keys, today));
            }
        }
    }
}

// Ids are matched as whole elements, exactly: no LIKE wildcards, no prefixes of longer ids.
TEST_F(FolderDaoTest, DescendantsAndCountsMatchWholeIdsOnly)
{
    // As a LIKE pattern "%" would match every id and "a_b" would match "aXb" as well.
    // "u1_folder_1" begins "u1_folder_10", and the quote would end an SQL string if it were pasted
    // into one.
    for (const char* id : {"%", "a_b", "aXb", "u1_folder_1", "u1_folder_10", "q'uote"}) {
        const std::string top = id;
        insertFolder({.id = top});
        // Each id gets a folder below it and a note below that, so it has exactly two descendants:
        // one folder and one note.
        insertFolder({.id = top + "/sub", .parentId = top, .ancestors = ordered_json::array({top}).dump(), .level = 2});
        insertFolder({.id = top + "/note",
                      .parentId = top + "/sub",
                      .ancestors = ordered_json::array({top, top + "/sub"}).dump(),
                      .type = 1,
                      .level = 3});
    }
    struct Case
    {
        const char* id;
        QStringList descendants;
    };
    const Case cases[] = {
        {"%", {u"%/note"_s, u"%/sub"_s}},
        {"a_b", {u"a_b/note"_s, u"a_b/sub"_s}},
        {"u1_folder_1", {u"u1_folder_1/note"_s, u"u1_folder_1/sub"_s}},
        {"q'uote", {u"q'uote/note"_s, u"q'uote/sub"_s}},
        {"u1_folder_1/sub", {u"u1_folder_1/note"_s}},
        {"missing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromUtf8(c.id);
        EXPECT_EQ(test::sortedIdsOf(FolderDao::getDescendantFolders(u"u1"_s, id)), c.descendants);
        // The missing id has no row and so no counts to check. For the rest, notes plus folders
        // must add up to the length of the list: 1 + 1 for a top folder, 1 + 0 for its subfolder.
        if (const std::optional<Folder> f = FolderDao::getFolderById(u"u1"_s, id)) {
            EXPECT_EQ(f->noteAmount + f->childFolderAmount, c.descendants.size());
        }
    }
    const std::optional<Folder> one = FolderDao::getFolderById(u"u1"_s, u"u1_folder_1"_s);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->noteAmount, 1);
    EXPECT_EQ(one->childFolderAmount, 1);
}

TEST_F(FolderDaoTest, DescendantsOfADeletedOrMissingFolderAreStillFound)
{
    insertFolder({.id = "D", .deleteTime = 5});
    insertFolder({.id = "d1", .parentId = "D", .ancestors = R"(["D"])", .type = 1});
    // An orphan whose folder row never arrived: matched by its ancestors alone.
    insertFolder({.id = "o1", .parentId = "X", .ancestors = R"(["W","X"])", .type = 1});
    // The folder's own row plays no part: D is deleted and X has no row, yet the live notes naming
    // them are found.
    EXPECT_EQ(test::sortedIdsOf(FolderDao::getDescendantFolders(u"u1"_s, u"D"_s)), QStringList{u"d1"_s});
    EXPECT_EQ(test::sortedIdsOf(FolderDao::getDescendantFolders(u"u1"_s, u"X"_s)), QStringList{u"o1"_s});
}

// What a subtree delete takes follows the parent chain: a note whose stored
// path still names its folder's old place (another device moved the folder
// while the note had an edit pending) is not below that place.
TEST_F(FolderDaoTest, DescendantIdsFollowTheParentChainNotAStalePath)
{
    insertFolder({.id = "R"});
    insertFolder({.id = "T"});
    insertFolder({.id = "F", .parentId = "T", .ancestors = R"(["T"])", .level = 2});
    insertFolder({.id = "N", .parentId = "F", .ancestors = R"(["R","F"])", .type = 1, .level = 3});
    // A deleted folder still links its rows to R; an orphan is taken at its path.
    insertFolder({.id = "D", .parentId = "R", .ancestors = R"(["R"])", .deleteTime = 5, .level = 2});
    insertFolder({.id = "d1", .parentId = "D", .ancestors = R"(["R","D"])", .type = 1, .level = 3});
    insertFolder({.id = "o1", .parentId = "X", .ancestors = R"(["R","X"])", .type = 1, .level = 3});
    // N's path still names R, but its parent F now sits under T, so T takes N and R does not. D is
    // deleted and left out itself while d1 below it is taken. The parent of o1 has no row to
    // follow, so its stored path decides.
    const std::pair<QString, QStringList> cases[] = {
        {u"R"_s, {u"d1"_s, u"o1"_s}},
        {u"T"_s, {u"F"_s, u"N"_s}},
        {u"F"_s, {u"N"_s}},
        {u"D"_s, {u"d1"_s}},
    };
    for (const auto& [folder, below] : cases) {
        SCOPED_TRACE(folder.toStdString());
        QStringList ids = FolderDao::getDescendantIds(u"u1"_s, folder);
        // The expected lists are in id order, so the result is sorted before comparing.
        ids.sort();
        EXPECT_EQ(ids, below);
    }
}

// Rows below a folder are those whose ancestors list holds its id, even when
// the list is spelled differently or no longer follows the folder's own path
// (another device moved the folder while this row had an edit pending).
TEST_F(FolderDaoTest, MembershipGoesByAncestorElementsHoweverTheyAreWritten)
{
    insertFolder({.id = "R"});
    insertFolder({.id = "F", .parentId = "R", .ancestors = R"(["R"])", .level = 2});
    insertFolder({.id = "spaced", .parentId = "F", .ancestors = R"([ "R" , "F" ])", .type = 1});
    insertFolder({.id = "stale", .parentId = "F", .ancestors = R"(["Old","F"])", .type = 1});
    insertFolder({.id = "twice", .parentId = "F", .ancestors = R"(["R","F","F"])", .type = 1});
    insertFolder({.id = "escaped", .parentId = "R", .ancestors = R"(["\u0052"])", .type = 1});
    // Children of folders that never arrived, whose ids need JSON escapes.
    insertFolder({.id = "quoted child", .ancestors = ordered_json::array({"q\"x"}).dump(), .type = 1});
    insertFolder({.id = "slashed child", .ancestors = ordered_json::array({"b\\s"}).dump(), .type = 1});
    // Has F as its parent but no readable path, so it must appear below no folder.
    insertFolder({.id = "broken", .parentId = "F", .ancestors = "not json", .type = 1});

    struct Case
    {
        const char* id;
        QStringList descendants;
    };
    // R does not get "stale", although F is inside R, because that row's own list does not name R.
    // The last id is F with its quotes: a search in the raw text of the lists would find it, a
    // comparison of elements does not.
    const Case cases[] = {
        {"F", {u"spaced"_s, u"stale"_s, u"twice"_s}},
        {"R", {u"F"_s, u"escaped"_s, u"spaced"_s, u"twice"_s}},
        {"Old", {u"stale"_s}},
        {"q\"x", {u"quoted child"_s}},
        {"b\\s", {u"slashed child"_s}},
        {"\"F\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(test::sortedIdsOf(FolderDao::getDescendantFolders(u"u1"_s, QString::fromUtf8(c.id))), c.descendants);
    }
    // Gives -1 and -1 when no folder is returned, which cannot be mistaken for a folder with
    // nothing in it.
    const auto counts = [](const QString& id) {
        const std::optional<Folder> f = FolderDao::getFolderById(u"u1"_s, id);
        return f ? std::pair{f->noteAmount, f->childFolderAmount} : std::pair<qint64, qint64>{-1, -1};
    };
    // "twice" names F two times but counts once, so F has 3 notes. R has "spaced", "twice" and
    // "escaped", plus the folder F.
    EXPECT_EQ(counts(u"F"_s), (std::pair<qint64, qint64>{3, 0}));
    EXPECT_EQ(counts(u"R"_s), (std::pair<qint64, qint64>{3, 1}));
    // The browser list must show the same counts for R as the single read.
    const QList<FolderPlanTaskVo> top = FolderDao::getChildrenWithPlanTask(u"u1"_s, {});
    const auto r = std::find_if(top.begin(), top.end(), [](const FolderPlanTaskVo& v) { return v.id == u"R"_s; });
    ASSERT_NE(r, top.end());
    EXPECT_EQ(r->noteAmount, 3);
    EXPECT_EQ(r->childFolderAmount, 1);

    // Every kind of write keeps the counts: a replacing insert, a soft and a hard delete.
    DatabaseService::insert(u"folders"_s,
                            {{"id", "spaced"},
                             {"user_id", "u1"},
                             {"folder_name", "moved"},
                             {"parent_id", "R"},
                             {"ancestors", R"(["R"])"},
                             {"type", 1},
                             {"create_time", 1},
                             {"update_time", 1}},
                            platform::ConflictAlgorithm::replace);
    FolderDao::batchSoftDeleteFolders(u"u1"_s, {u"stale"_s}, 5);
    FolderDao::batchHardDelete(u"u1"_s, {u"twice"_s});
    // F loses all three notes: "spaced" now names R alone, "stale" is soft deleted and "twice" is
    // gone. R loses only "twice", since it never counted "stale", and goes from 3 to 2.
    EXPECT_EQ(counts(u"F"_s), (std::pair<qint64, qint64>{0, 0}));
    EXPECT_EQ(counts(u"R"_s), (std::pair<qint64, qint64>{2, 1}));
    EXPECT_EQ(test::sortedIdsOf(FolderDao::getDescendantFolders(u"u1"_s, u"F"_s)), QStringList{});
}

// Whatever the single writes (replacing inserts from a download included), the
// triggers leave the entries and counts a rebuild from the rows would make.
TEST_F(FolderDaoTest, SingleWritesKeepTheMembershipARebuildMakes)
{
    // Takes both derived tables in a fixed order, so two snapshots can be compared as JSON. Rows
    // with an amount of 0 are left out: a count that has run down to 0 means the same as no row.
    const auto membership = [] {
        return ordered_json{
            DatabaseService::rawQuery(
                u"SELECT ancestor_id, user_id, is_live, folder_id, type FROM folder_ancestry ORDER BY 1, 2, 3, 4"_s),
            DatabaseService::rawQuery(u"SELECT user_id, ancestor_id, type, amount FROM folder_live_counts"
                                      u" WHERE amount <> 0 ORDER BY 1, 2, 3"_s)};
    };
    // Writes a row over an existing one of the same id. SQLite fires delete triggers for the row a
    // REPLACE removes only when recursive triggers are on, so entries of the old row are easily
    // left behind.
    const auto replace = [](const char* id, const char* user, const char* ancestors, int type,
                            std::optional<std::int64_t> deleteTime = std::nullopt) {
        DatabaseService::insert(u"folders"_s,
                                {{"id", id},
                                 {"user_id", user},
                                 {"folder_name", "x"},
                                 {"ancestors", ancestors},
                                 {"type", type},
                                 {"create_time", 1},
                                 {"update_time", 2},
                                 {"delete_time", deleteTime ? ordered_json(*deleteTime) : ordered_json()}},
                                platform::ConflictAlgorithm::replace);
    };
    insertFolder({.id = "R"});
    insertFolder({.id = "F", .parentId = "R", .ancestors = R"(["R"])", .type = 0});
    // All five start with F named twice in their path, which must still make one entry for F. Each
    // is then changed in its own way below.
    for (const char* id : {"a", "b", "c", "d", "e"})
        insertFolder({.id = id, .parentId = "F", .ancestors = R"(["R","F","F"])", .type = 1});
    replace("a", "u1", R"(["R"])", 1);            // fewer elements
    replace("b", "u2", R"(["R","F"])", 1);        // another owner
    replace("c", "u1", R"(["R","F"])", 2);        // a kind not counted
    replace("d", "u1", R"(["R","F"])", 1, 9);     // arrives deleted
    replace("new", "u1", R"(["F", 7, null])", 0); // a new row, odd elements
    platform::Database& db = DatabaseService::database();
    // Single updates, each changing something the entries depend on: the path, the id and kind, a
    // deleted row made live, a live row deleted. The last statement removes another user's row
    // outright.
    db.execute(u"UPDATE folders SET ancestors = '[\"F\"]' WHERE id = 'e'"_s);
    db.execute(u"UPDATE folders SET id = 'e2', type = 0 WHERE id = 'e'"_s);
    db.execute(u"UPDATE folders SET delete_time = NULL WHERE id = 'd'"_s);
    db.execute(u"UPDATE folders SET delete_time = 5 WHERE id = 'a'"_s);
    db.execute(u"DELETE FROM folders WHERE id = 'b'"_s);
    const ordered_json kept = membership();
    // Element 1 holds the counts. If they were empty, the comparison at the end could pass without
    // proving anything.
    ASSERT_FALSE(kept[1].empty());

    // With one trigger missing, the next open cannot take the tables as kept and builds them again
    // from the rows. The snapshot taken before must equal that result.
    db.execute(u"DROP TRIGGER folders_membership_delete"_s);
    DatabaseService::resetForTesting();
    EXPECT_EQ(membership(), kept);
}

// The membership tables hold nothing of their own: a file whose tables are gone
// or stale (written by an older build) gets them rebuilt from folders at open.
TEST_F(FolderDaoTest, MembershipIsRebuiltAtOpenFromTheFoldersRows)
{
    insertFolder({.id = "R"});
    insertFolder({.id = "n", .parentId = "R", .ancestors = R"(["R"])", .type = 1});
    platform::Database& db = DatabaseService::database();
    // From here no insert is recorded and the counts are empty, so m below has no entry until the
    // file is opened again.
    db.execute(u"DROP TRIGGER folders_membership_insert"_s);
    db.execute(u"DELETE FROM folder_live_counts"_s);
    insertFolder({.id = "m", .parentId = "R", .ancestors = R"(["R"])", .type = 1});
    DatabaseService::resetForTesting();

    const std::optional<Folder> r = FolderDao::getFolderById(u"u1"_s, u"R"_s);
    ASSERT_TRUE(r.has_value());
    // Both notes count: n, whose count was wiped, and m, which was written without the trigger.
    EXPECT_EQ(r->noteAmount, 2);
    EXPECT_EQ(test::sortedIdsOf(FolderDao::getDescendantFolders(u"u1"_s, u"R"_s)), (QStringList{u"m"_s, u"n"_s}));
    // The insert trigger must be back as well, or k would leave the count at 2.
    insertFolder({.id = "k", .parentId = "R", .ancestors = R"(["R"])", .type = 1});
    EXPECT_EQ(FolderDao::getFolderById(u"u1"_s, u"R"_s)->noteAmount, 3);
}

// Only live rows have entries: those an older build kept for deleted rows go
// with its triggers at the next open.
TEST_F(FolderDaoTest, EntriesOfDeletedRowsLeftInAFileGoAtOpen)
{
    insertFolder({.id = "R"});
    insertFolder({.id = "n", .parentId = "R", .ancestors = R"(["R"])", .type = 1});
    insertFolder({.id = "gone", .parentId = "R", .ancestors = R"(["R"])", .type = 1, .deleteTime = 5});
    platform::Database& db = DatabaseService::database();
    // Written by hand, since the triggers in place make no entry for a deleted row.
    db.execute(u"INSERT INTO folder_ancestry (ancestor_id, user_id, is_live, folder_id, type)"
               u" VALUES ('R', 'u1', 0, 'gone', 1)"_s);
    // The trigger keeps its name but no longer does anything, so a check that only looks for the
    // name would not notice the change.
    db.execute(u"DROP TRIGGER folders_membership_update"_s);
    db.execute(u"CREATE TRIGGER folders_membership_update AFTER UPDATE ON folders BEGIN SELECT 1; END"_s);
    DatabaseService::resetForTesting();

    const platform::Rows entries = DatabaseService::rawQuery(
        u"SELECT ancestor_id, is_live, folder_id FROM folder_ancestry"_s);
    // Just the live note is left; the entry added by hand for the deleted one is gone.
    EXPECT_EQ(ordered_json(entries), ordered_json::parse(R"([{"ancestor_id":"R","is_live":1,"folder_id":"n"}])"));
}

// A bulk write that fails leaves no row changed, and every later single write
// keeps the membership again.
TEST_F(FolderDaoTest, AFailedBulkWriteLeavesTheTriggersKeepingTheMembership)
{
    insertFolder({.id = "R"});
    insertFolder({.id = "n", .parentId = "R", .ancestors = R"(["R"])", .type = 1});
    // Changes the row first and throws afterwards, so the test sees whether work already done is
    // undone. The update alters both the deletion and the path, and either alone would take n out
    // of R's count.
    const auto failAfterWriting = [](platform::Transaction& txn) {
        txn.execute(u"UPDATE folders SET delete_time = 5, ancestors = '[]' WHERE id = 'n'"_s);
        throw std::runtime_error("write failed");
    };
    // The two helpers learn their rows differently: the soft delete from the ids its callback
    // returns, the rewrite from a list given in advance. The failure strikes inside the callback
    // of each.
    const std::function<void(platform::Transaction&)> bulkWrites[] = {
        [&](platform::Transaction& txn) {
            softDeleteFolderRows(txn, [&](platform::Transaction& inner) -> QStringList {
                failAfterWriting(inner);
                return {};
            });
        },
        [&](platform::Transaction& txn) { rewriteFolderRows(txn, {u"n"_s}, u"u1"_s, {}, failAfterWriting); },
    };
    for (const auto& bulkWrite : bulkWrites) {
        // The exception must reach the caller, and SQLite undoes changes to triggers along with
        // changes to rows when the transaction is rolled back.
        EXPECT_THROW(DatabaseService::database().transaction(bulkWrite), std::runtime_error);
        // n is live again and still counted once, before the next helper is tried on the same
        // rows.
        EXPECT_EQ(FolderDao::getFolderById(u"u1"_s, u"R"_s)->noteAmount, 1);
    }
    insertFolder({.id = "m", .parentId = "R", .ancestors = R"(["R"])", .type = 1});
    DatabaseService::database().execute(u"UPDATE folders SET delete_time = 7 WHERE id = 'n'"_s);
    // One note was added and one deleted, so 1 + 1 - 1 = 1. Triggers that did nothing would leave
    // 1 too; the list of ids below settles it by naming m and not n.
    EXPECT_EQ(FolderDao::getFolderById(u"u1"_s, u"R"_s)->noteAmount, 1);
    EXPECT_EQ(test::sortedIdsOf(FolderDao::getDescendantFolders(u"u1"_s, u"R"_s)), QStringList{u"m"_s});
}

TEST_F(FolderDaoTest, GetFolderByIdGivesLiveCountsAndNothingForDeletedRows)
{
    // The stored amounts 7 and 3 are deliberately wrong. The reader must give the live counts
    // instead, which are 1 note and no folder.
    DatabaseService::insert(u"folders"_s,
                            {{"id", "F"},
                             {"user_id", "u1"},
                             {"folder_name", "F"},
                             {"note_amount", 7},
                             {"child_folder_amount", 3},
                             {"create_time", 1},
                             {"update_time", 1}});
    insertFolder({.id = "n", .parentId = "F", .ancestors = R"(["F"])", .type = 1});
    insertFolder({.id = "x", .deleteTime = 3});
    const std::optional<Folder> f = FolderDao::getFolderById(u"u1"_s, u"F"_s);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->noteAmount, 1);
    EXPECT_EQ(f->childFolderAmount, 0);
    // No level was written for this row, and it reads as 1.
    EXPECT_EQ(f->level, 1);
    EXPECT_FALSE(FolderDao::getFolderById(u"u1"_s, u"x"_s).has_value());
    EXPECT_FALSE(FolderDao::getFolderById(u"u2"_s, u"F"_s).has_value());
}

TEST_F(FolderDaoTest, RowReaderRefusesAncestorsThatAreNoArray)
{
    // "{}" is valid JSON but no list, so the read throws. Empty text, tried next, is not an error
    // and reads as having no ancestors.
    insertFolder({.id = "bad", .ancestors = "{}"});
    EXPECT_THROW((void)FolderDao::getFolderById(u"u1"_s, u"bad"_s), platform::JsonReadError);
    insertFolder({.id = "empty", .ancestors = ""});
    EXPECT_FALSE(FolderDao::getFolderById(u"u1"_s, u"empty"_s)->ancestors.has_value());
}

// The plain spelling this build writes is split without the general parser;
// every other spelling reads as JSON would, and broken lists are refused alike.
TEST_F(FolderDaoTest, RowReaderReadsAncestorsAsJsonHoweverTheyAreSpelled)
{
    struct Case
    {
        const char* text;
        std::optional<QStringList> ancestors; // none: refused
    };
    // A number becomes its text, so 1 reads as "1", and the bytes e4 b8 ad are U+4E2D in UTF-8.
    // The last three lack a comma, end with one too many, or stop inside a string, and each must
    // be refused and not read in part.
    const Case cases[] = {
        {"[]", QStringList{}},
        {R"([""])", QStringList{u""_s}},
        {R"(["R","F"])", QStringList{u"R"_s, u"F"_s}},
        {R"([ "R" , "F" ])", QStringList{u"R"_s, u"F"_s}},
        {R"(["R"] )", QStringList{u"R"_s}},
        {R"(["\u0052","q\"x"])", QStringList{u"R"_s, u"q\"x"_s}},
        {"[\"\xe4\xb8\xad\",\"F\"]", QStringList{u"\u4e2d"_s, u"F"_s}},
        {R"([1,"F"])", QStringList{u"1"_s, u"F"_s}},
        {R"(["R""F"])", std::nullopt},
        {R"(["R",])", std::nullopt},
        {R"(["R","F)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The row is built by hand and given straight to the reader, so no trigger or query
        // touches the text first.
        const ordered_json row{{"id", "n"}, {"folder_name", "n"}, {"ancestors", c.text}};
        if (c.ancestors)
            EXPECT_EQ(FolderDao::buildFolderFromRow(row).ancestors, c.ancestors);
        else
            EXPECT_THROW((void)FolderDao::buildFolderFromRow(row), platform::JsonReadError);
    }
}

TEST_F(FolderDaoTest, FoldersByIdsDropsEmptyAndRepeatedIds)
{
    insertFolder({.id = "a"});
    EXPECT_EQ(test::sortedIdsOf(FolderDao::getFoldersByIds(u"u1"_s, {u"a"_s, u""_s, u"a"_s})), QStringList{u"a"_s});
    // An empty user id finds nothing, even for an id that exists.
    EXPECT_TRUE(FolderDao::getFoldersByIds(u""_s, {u"a"_s}).isEmpty());
}

TEST_F(FolderDaoTest, SoftDeletesKeepTheFirstTimeAndTouchOnlyDeleteTime)
{
    insertFolder({.id = "n", .type = 1, .createTime = 10});
    test::insertTask("t", "n", "p");
    test::insertCard("c", "n", "question", 10);
    const QStringList ids{u"n"_s};
    FolderDao::batchSoftDeleteFolders(u"u1"_s, ids, 111);
    FolderDao::batchSoftDeleteTasksByFolderIds(u"u1"_s, ids, 111);
    FolderDao::batchSoftDeleteNoteCardsByFolderIds(u"u1"_s, ids, 111);
    // The second round finds no live rows, so the time of the first one, 111, must stand.
    FolderDao::batchSoftDeleteFolders(u"u1"_s, ids, 222);
    FolderDao::batchSoftDeleteTasksByFolderIds(u"u1"_s, ids, 222);
    FolderDao::batchSoftDeleteNoteCardsByFolderIds(u"u1"_s, ids, 222);
    for (const char* table : {"folders", "user_plan_task", "note_cards"}) {
        SCOPED_TRACE(table);
        // Each table holds one row for this note under its own id: n, c or t.
        const std::string id = std::string(table) == "folders" ? "n" : std::string(table) == "note_cards" ? "c" : "t";
        const ordered_json row = test::rowOf(table, id);
        EXPECT_EQ(row["delete_time"], 111);
        // A delete raises neither the version nor, as checked for the folder below, the update
        // time, which stays at the 10 it was created with.
        EXPECT_EQ(row["version"], 1);
    }
    EXPECT_EQ(test::rowOf("folders", "n")["update_time"], 10);
    // The deleted task is no longer found through its note.
    EXPECT_TRUE(FolderDao::getTaskIdsByFolderIds(u"u1"_s, ids).isEmpty());
}

// The journal lists the deleted rows in the order their rows were written,
// whatever the order of their notes or ids; ids of any spelling come back whole.
TEST_F(FolderDaoTest, SoftDeletesReturnTheRowsTheyDeletedInTheOrderOfTheirRows)
{
    for (const char* note : {"n2", "n1", "n3"})
        insertFolder({.id = note, .type = 1});
    insertFolder({.id = "gone", .type = 1, .deleteTime = 5});
    insertFolder({.id = "other", .type = 1, .userId = "u2"});
    // The rows are written in an order that follows neither ids nor notes: t1 comes before t0, and
    // a task of n3 comes first. A quote and a non-ASCII letter check that ids survive the way
    // back.
    for (const auto& [id, note] : {std::pair{"t\"q", "n3"}, {"t1", "n1"}, {"t\u4e2d", "n2"}, {"t0", "n1"}})
        test::insertTask(id, note, "p");
    // One task is already deleted and one belongs to another user. Neither may be returned or
    // changed.
    test::insertTask("t-gone", "n1", "p", 5);
    test::insertTask("t-other", "n1", "p", std::nullopt, 1000, "u2");
    for (const auto& [id, note] : {std::pair{"c9", "n2"}, {"c1", "n3"}, {"c5", "n1"}})
        test::insertCard(id, note, "question", 10);
    test::insertCard("c-gone", "n2", "question", 10, 5);

    // Asked for in yet another order, along with a deleted note, another user's note and an id
    // without a row. These three add nothing and cause no error.
    const QStringList notes{u"n1"_s, u"n3"_s, u"n2"_s, u"gone"_s, u"other"_s, u"missing"_s};
    EXPECT_EQ(FolderDao::batchSoftDeleteTasksByFolderIds(u"u1"_s, notes, 9),
              (QStringList{u"t\"q"_s, u"t1"_s, u"t\u4e2d"_s, u"t0"_s}));
    EXPECT_EQ(FolderDao::batchSoftDeleteNoteCardsByFolderIds(u"u1"_s, notes, 9),
              (QStringList{u"c9"_s, u"c1"_s, u"c5"_s}));
    // Repeating the call returns nothing, so the ids tell what this call deleted and not what is
    // deleted by now.
    EXPECT_EQ(FolderDao::batchSoftDeleteTasksByFolderIds(u"u1"_s, notes, 9), QStringList{});
    // The earlier deletion keeps its own time, 5, and is not overwritten with 9.
    EXPECT_EQ(test::rowOf("user_plan_task", "t-gone")["delete_time"], 5);
    EXPECT_TRUE(test::rowOf("user_plan_task", "t-other")["delete_time"].is_null());
    EXPECT_TRUE(test::rowOf("folders", "other")["delete_time"].is_null());
}

TEST_F(FolderDaoTest, PathUpdateRewritesPathsAndMovesOnlyItemsWithAParentKey)
{
    insertFolder({.id = "M", .parentId = "P", .ancestors = R"(["P"])", .level = 2});
    insertFolder({.id = "C", .parentId = "M", .ancestors = R"(["P","M"])", .level = 3});
    insertFolder({.id = "it's", .parentId = "P", .ancestors = R"(["P"])", .level = 2});
    // A parentId that is present sets the parent, and null moves M to the top level. C has no such
    // key, so it keeps M as its parent while its path loses P. The third item has a quote in both
    // id and path, which must arrive unchanged.
    FolderDao::batchUpdateFolderPath(
        u"u1"_s,
        {ordered_json{{"id", "M"}, {"parentId", nullptr}, {"ancestors", "[]"}, {"level", 1}, {"update_time", 77}},
         ordered_json{{"id", "C"}, {"ancestors", R"(["M"])"}, {"level", 2}, {"update_time", 77}},
         ordered_json{{"id", "it's"}, {"ancestors", R"(["P's"])"}, {"level", 5}, {"update_time", 78}}});
    const ordered_json m = test::rowOf("folders", "M");
    EXPECT_TRUE(m["parent_id"].is_null());
    EXPECT_EQ(m["ancestors"], "[]");
    EXPECT_EQ(m["level"], 1);
    EXPECT_EQ(m["update_time"], 77);
    // A path update leaves the version alone, though it writes the given update time.
    EXPECT_EQ(m["version"], 1);
    const ordered_json c = test::rowOf("folders", "C");
    EXPECT_EQ(c["parent_id"], "M");
    EXPECT_EQ(c["ancestors"], R"(["M"])");
    EXPECT_EQ(c["level"], 2);
    const ordered_json q = test::rowOf("folders", "it's");
    EXPECT_EQ(q["parent_id"], "P");
    EXPECT_EQ(q["ancestors"], R"(["P's"])");
}

// Lists far longer than SQLite's variable limit are bound in chunks.
TEST_F(FolderDaoTest, LongIdListsPassTheVariableLimit)
{
    // Exceeds the limit by 500, so one statement cannot bind the whole list and at least two are
    // needed.
    const int count = platform::sqliteVariableLimit + 500;
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << u"n"_s + QString::number(i);
    // Seeded the way the application writes many rows: triggers held back, membership added once.
    DatabaseService::transaction([&](platform::Transaction& txn) {
        // The ids given here are the same rows the callback inserts, n0 up to n(count - 1).
        rewriteFolderRows(txn, ids, u"u1"_s, {}, [&](platform::Transaction& inner) {
            // Makes all the rows from a single bound number: i starts at 0 and goes on while i + 1
            // < count, which ends at count - 1. Binding each row's values would run into the very
            // limit under test.
            inner.execute(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)"
                          u" INSERT INTO folders (id, user_id, folder_name, type, create_time, update_time)"
                          u" SELECT 'n' || i, 'u1', 'note', 1, 1, 1 FROM n"_s,
                          {count});
        });
    });
    EXPECT_EQ(FolderDao::getFoldersByIds(u"u1"_s, ids).size(), count);
    FolderDao::batchSoftDeleteFolders(u"u1"_s, ids, 9);
    // Had a later chunk been left out, its notes would still be live and show up here.
    EXPECT_TRUE(FolderDao::getFoldersByIds(u"u1"_s, ids).isEmpty());
    FolderDao::batchHardDelete(u"u1"_s, ids);
    // This query has no filter, so soft-deleted rows would appear in it. An empty result means the
    // hard delete really removed them.
    EXPECT_TRUE(DatabaseService::query(u"folders"_s).empty());
}

// A move of many items is written in several statements; all of them land.
TEST_F(FolderDaoTest, PathUpdateOfManyItemsReachesEveryItem)
{
    std::vector<ordered_json> updates;
    // One transaction around the seeding saves a commit for each of the 250 inserts.
    DatabaseService::transaction([&](platform::Transaction&) {
        for (int i = 0; i < 250; ++i) {
            const std::string id = "n" + std::to_string(i);
            insertFolder({.id = id, .type = 1});
            updates.push_back(
                {{"id", id}, {"parentId", "T"}, {"ancestors", R"(["T"])"}, {"level", 2}, {"update_time", 5}});
        }
    });
    FolderDao::batchUpdateFolderPath(u"u1"_s, updates);
    // Each row starts without a parent and gets T only from the update. A statement that was lost
    // would leave the number below 250.
    EXPECT_EQ(DatabaseService::rawQuery(u"SELECT COUNT(*) AS n FROM folders WHERE parent_id = 'T' AND level = 2"_s)
                  .front()["n"],
              250);
}

} // namespace
} // namespace bw

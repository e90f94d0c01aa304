/*
 * Checks how downloaded sync items become local rows. The tests build items in the wire's
 * camelCase form, run them through processServerData and then read both the stored rows and the
 * report, which counts applied, ignored, failed and locally kept items. Around that they cover the
 * column rules, soft deletion, pending local edits in the journal, ownership, duplicate tasks and
 * rows of the wrong shape. One test compares the derived folder and due-day tables with a rebuild.
 * The clock is fixed, so a time filled in by the code can be compared exactly.
 */
#include "app/features/sync/apply/sync_manager_downlink.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/database/folder_membership.h"
#include "app/core/database/task_due_days.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/notes/data/folder_dao.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/sync/apply/review_log_sync_applier.h"
#include "app/features/sync/apply/scheduler_config_sync_applier.h"
#include "app/core/journal/change_collector.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::ChangeCollector;
using bw::DatabaseService;
using bw::JournalMark;
using bw::SyncItem;
using bw::SyncManagerDownlink;
using bw::platform::Json;

namespace {

constexpr qint64 now = 1718000000000;

// The payload travels as JSON text inside the item, and nullopt sends none at all, as the
// deletions do. The default time of 5000 is far from the fixed clock, so a test can tell which of
// the two was stored.
SyncItem item(const QString& type, const QString& id, const QString& operation, const std::optional<Json>& data,
              qint64 updateTime = 5000)
{
    return SyncItem{std::nullopt,
                    type,
                    id,
                    1,
                    updateTime,
                    operation,
                    data ? std::optional<QString>(bw::platform::dumpJson(*data)) : std::nullopt};
}

// The type is 1, as for a note; tests that need a folder set it to 0. No parent, ancestors or
// noteType are named, so a test that wants them adds them itself.
Json folderData(const char* id, const char* name)
{
    return Json{{"id", id},  {"userId", "u1"},   {"folderName", name}, {"level", 1},
                {"type", 1}, {"createTime", 10}, {"updateTime", 20}};
}

// The update time is a parameter because it decides which of two tasks on one note survives.
Json taskData(const char* id, const char* note, qint64 updateTime)
{
    return Json{{"id", id},         {"userId", "u1"},   {"planId", "p1"},
                {"folderId", note}, {"createTime", 10}, {"updateTime", updateTime}};
}

class DownlinkTest : public bw::test::LocalDatabaseTest
{
protected:
    // Each call makes a new object on the fixed clock, so nothing held in the object carries over
    // between two downloads of one test.
    SyncManagerDownlink downlink(const QString& userId = u"u1"_s)
    {
        return SyncManagerDownlink(userId, [] { return now; });
    }

    // Gives a null Json when the table has no such row, which the tests use to show that nothing
    // was stored.
    static Json row(const QString& table, const QString& id)
    {
        return bw::test::rowOf(table.toStdString(), id.toStdString());
    }

    static void insert(const QString& table, const Json& values) { DatabaseService::insert(table, values); }
};

TEST_F(DownlinkTest, FolderItemsBecomeRowsByTheColumnRules)
{
    // This row carries local values that the download does not name, to show which of them outlive
    // the update.
    insert(u"folders"_s,
           Json{{"id", "kept"},
                {"user_id", "u1"},
                {"folder_name", "old"},
                {"note_type", "choice"},
                {"is_default", 1},
                {"create_time", 1},
                {"update_time", 1}});
    Json withList = folderData("n1", "note");
    withList["noteType"] = "fill_blank";
    // Sent as a list, but the column holds its compact JSON text.
    withList["ancestors"] = Json::array({"root", "mid"});
    withList["isDefault"] = 1;

    const auto report = downlink().processServerData({
        item(u"FOLDER"_s, u"n1"_s, u"CREATE"_s, withList),
        item(u"FOLDER"_s, u"kept"_s, u"UPDATE"_s, folderData("kept", "renamed")),
        item(u"FOLDER"_s, u"fresh"_s, u"UPDATE"_s, folderData("fresh", "new")),
    });
    EXPECT_EQ(report.applied, 3);
    EXPECT_EQ(report.ignored, 0);

    const Json n1 = row(u"folders"_s, u"n1"_s);
    EXPECT_EQ(n1["folder_name"], "note");
    EXPECT_EQ(n1["note_type"], "fill_blank");
    EXPECT_EQ(n1["ancestors"], R"(["root","mid"])");
    // The 1 in the download is not taken over: is_default does not come from the service for
    // folders.
    EXPECT_EQ(n1["is_default"], 0);
    EXPECT_EQ(row(u"folders"_s, u"kept"_s)["note_type"], "choice"); // absent: the local value stays
    EXPECT_EQ(row(u"folders"_s, u"kept"_s)["is_default"], 0);       // not kept: the column default
    // With neither a sent note type nor a local row to keep one from, the column's default
    // applies.
    EXPECT_EQ(row(u"folders"_s, u"fresh"_s)["note_type"], "qa");
}

TEST_F(DownlinkTest, PlanItemsBecomeRowsByTheColumnRules)
{
    insert(u"plans"_s,
           Json{{"id", "p1"},
                {"user_id", "u1"},
                {"plan_name", "old"},
                {"stages", "[]"},
                {"is_selected_default", 1},
                {"create_time", 1},
                {"update_time", 1}});
    // The download says 0 for isSelectedDefault while the local row says 1. The local choice has
    // to win, so a sync never changes which plan is selected on this device.
    Json plan{{"id", "p1"},
              {"planName", "新计划"},
              {"stages", Json::array({Json{{"value", 1}, {"unit", "day"}}, Json{{"value", 2}, {"unit", "day"}}})},
              {"targetR", 0.85},
              {"isSelectedDefault", 0},
              {"createTime", 10},
              {"updateTime", 20}};

    EXPECT_EQ(downlink().processServerData({item(u"PLAN"_s, u"p1"_s, u"UPDATE"_s, plan)}).applied, 1);

    const Json p1 = row(u"plans"_s, u"p1"_s);
    EXPECT_EQ(p1["is_selected_default"], 1);
    // The text keeps value before unit, so members must stay in the order they were sent.
    EXPECT_EQ(p1["stages"], R"([{"value":1,"unit":"day"},{"value":2,"unit":"day"}])");
    EXPECT_EQ(p1["target_r"], 0.85);
}

TEST_F(DownlinkTest, TaskItemsBecomeRowsByTheColumnRules)
{
    Json task = taskData("t1", "n1", 20);
    // None of these values equals another column's expected value by accident where it matters:
    // 2.5, 6.1 and 0.7 would show at once if stability, difficulty and stabilityFast were mixed
    // up.
    task.update(Json{{"stability", 2.5},
                     {"difficulty", 6.1},
                     {"stabilityFast", 0.7},
                     {"algorithmType", 1},
                     {"reviewCount", 4},
                     {"lapseCount", 1},
                     {"lastGrade", 3},
                     {"consecutiveSuccesses", 2}});

    EXPECT_EQ(downlink().processServerData({item(u"TASK"_s, u"t1"_s, u"CREATE"_s, task)}).applied, 1);

    const Json t1 = row(u"user_plan_task"_s, u"t1"_s);
    EXPECT_EQ(t1["stability"], 2.5);
    EXPECT_EQ(t1["difficulty"], 6.1);
    EXPECT_EQ(t1["stability_fast"], 0.7);
    EXPECT_EQ(t1["review_count"], 4);
    EXPECT_EQ(t1["lapse_count"], 1);
    EXPECT_EQ(t1["last_grade"], 3);
    EXPECT_EQ(t1["consecutive_successes"], 2);
}

TEST_F(DownlinkTest, CardItemsBecomeRowsByTheColumnRulesAndAnUnknownTypeIsIgnored)
{
    insert(u"note_cards"_s,
           Json{{"id", "c1"},
                {"user_id", "u1"},
                {"folder_id", "n1"},
                {"card_type", "question"},
                {"answer", "a"},
                {"extra", R"({"hint":"h"})"},
                {"is_ai_generated", 1},
                {"is_default", 1},
                {"create_time", 1},
                {"update_time", 1}});
    // The type, the extra text and both flags are missing here. For cards each of them keeps the
    // local value, unlike a folder's is_default, which falls back to 0.
    Json cardWithout{{"id", "c1"}, {"folderId", "n1"}, {"answer", "b"}, {"createTime", 10}, {"updateTime", 20}};

    const auto report = downlink().processServerData({
        item(u"CARD"_s, u"c1"_s, u"UPDATE"_s, cardWithout),
        item(u"NOTE_CARD"_s, u"c9"_s, u"UPDATE"_s, cardWithout),
    });
    EXPECT_EQ(report.applied, 1);
    // NOTE_CARD is the name the hard deletion feed uses for cards. Here the type is CARD, so the
    // second item is counted as ignored and makes no row.
    EXPECT_EQ(report.ignored, 1);

    const Json c1 = row(u"note_cards"_s, u"c1"_s);
    EXPECT_EQ(c1["answer"], "b");
    EXPECT_EQ(c1["card_type"], "question");
    EXPECT_EQ(c1["extra"], R"({"hint":"h"})");
    EXPECT_EQ(c1["is_ai_generated"], 1);
    EXPECT_EQ(c1["is_default"], 1);
    EXPECT_TRUE(row(u"note_cards"_s, u"c9"_s).is_null());
}

// Mostly a card this device sent itself, coming back with the next download.
TEST_F(DownlinkTest, ACardTheDownloadBringsBackAsStoredIsNotWrittenAgain)
{
    const Json stored{
        {"id", "c1"},        {"user_id", "u1"},   {"folder_id", "n1"},     {"card_type", "qa"}, {"title", nullptr},
        {"answer", "答案"},  {"extra", nullptr},  {"version", 2},          {"is_default", 1},   {"is_ai_generated", 1},
        {"create_time", 10}, {"update_time", 20}, {"delete_time", nullptr}};
    // The same card in wire form. The flag is true here and 1 in the row, and the two must compare
    // as equal; isDefault is not sent at all.
    const Json own{{"id", "c1"},       {"userId", "u1"},   {"folderId", "n1"},
                   {"cardType", "qa"}, {"title", nullptr}, {"answer", "答案"},
                   {"extra", nullptr}, {"version", 2},     {"isAiGenerated", true},
                   {"createTime", 10}, {"updateTime", 20}, {"deleteTime", nullptr}};
    struct Case
    {
        const char* name;
        std::function<void(Json&)> change;
        int applied;
    };
    // An item counts as unchanged only if writing it would surely alter nothing. A missing
    // cardType is kept from the row and so cannot differ. A missing title is written again even
    // though the stored title is null already.
    const Case cases[] = {
        {"as this device sent it", [](Json&) {}, 0},
        {"without its type, which the row keeps", [](Json& d) { d.erase("cardType"); }, 0},
        {"another answer", [](Json& d) { d["answer"] = "新答案"; }, 1},
        {"a later update time", [](Json& d) { d["updateTime"] = 21; }, 1},
        {"deleted", [](Json& d) { d["deleteTime"] = 30; }, 1},
        // What a replace writes into a column the item does not name is not compared.
        {"without a title", [](Json& d) { d.erase("title"); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row is put back for each case, since a case that writes would otherwise change what
        // the next one is compared with.
        DatabaseService::deleteRows(u"note_cards"_s);
        insert(u"note_cards"_s, stored);
        Json data = own;
        c.change(data);
        const auto report = downlink().processServerData({item(u"CARD"_s, u"c1"_s, u"UPDATE"_s, data)});
        EXPECT_EQ(report.applied, c.applied);
        // One item is sent, so what is not applied must show up as ignored rather than vanish from
        // the report.
        EXPECT_EQ(report.ignored, 1 - c.applied);
        EXPECT_EQ(row(u"note_cards"_s, u"c1"_s)["is_default"], 1);
    }
}

TEST_F(DownlinkTest, AiFlagOfCards)
{
    struct Case
    {
        const char* name;
        std::optional<Json> value;
        int expected;
    };
    // The local flag starts at 1, so a result of 0 proves a write. Null counts as a sent value and
    // clears the flag, while an absent key keeps it. Any result is normalised to 0 or 1: the
    // integer 2 becomes 1, and the text "yes" becomes 0.
    const Case cases[] = {
        {"true", Json(true), 1},   {"null", Json(nullptr), 0}, {"absent keeps local", std::nullopt, 1},
        {"integer 2", Json(2), 1}, {"text 1", Json("1"), 1},   {"text yes", Json("yes"), 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own card id, so no row has to be cleared between cases.
        const QString id = u"c%1"_s.arg(++n);
        insert(u"note_cards"_s,
               Json{{"id", id.toStdString()},
                    {"user_id", "u1"},
                    {"folder_id", "n1"},
                    {"answer", "a"},
                    {"is_ai_generated", 1},
                    {"create_time", 1},
                    {"update_time", 1}});
        Json data{{"id", id.toStdString()}, {"folderId", "n1"}, {"answer", "b"}, {"createTime", 1}, {"updateTime", 2}};
        // An empty optional leaves the key out, which is different from the case that sends a JSON
        // null.
        if (c.value)
            data["isAiGenerated"] = *c.value;
        downlink().processCardItem(item(u"CARD"_s, id, u"UPDATE"_s, data));
        EXPECT_EQ(row(u"note_cards"_s, id)["is_ai_generated"], c.expected);
    }
}

TEST_F(DownlinkTest, DeletionsAreSoftAndNeedNoData)
{
    insert(u"user_plan_task"_s,
           Json{{"id", "t1"},
                {"user_id", "u1"},
                {"plan_id", "p"},
                {"folder_id", "n1"},
                {"create_time", 1},
                {"update_time", 1}});
    // Two logs of task t1; l2 is marked deleted below, before the download, to show that the
    // cascade passes over it.
    for (const char* log : {"l1", "l2"})
        insert(u"review_log"_s,
               Json{{"id", log},
                    {"user_id", "u1"},
                    {"task_id", "t1"},
                    {"folder_id", "n1"},
                    {"algorithm_type", 1},
                    {"grade", 3},
                    {"review_time", 1},
                    {"create_time", 1},
                    {"update_time", 1}});
    DatabaseService::update(u"review_log"_s, Json{{"delete_time", 7}}, u"id = 'l2'"_s);
    insert(u"folders"_s,
           Json{{"id", "n1"}, {"user_id", "u1"}, {"folder_name", "x"}, {"create_time", 1}, {"update_time", 1}});
    // Belongs to task t9, so the deletion of t1 does not reach it and only its own item can delete
    // it.
    insert(u"review_log"_s,
           Json{{"id", "l3"},
                {"user_id", "u1"},
                {"task_id", "t9"},
                {"folder_id", "n1"},
                {"algorithm_type", 1},
                {"grade", 3},
                {"review_time", 1},
                {"create_time", 1},
                {"update_time", 1}});

    // None of these items has a payload; the entity id and the time are enough. Deletion time is
    // the item's update time, such as 4000 for the task, and 0 falls back to the clock.
    const auto report = downlink().processServerData({
        item(u"TASK"_s, u"t1"_s, u"DELETE"_s, std::nullopt, 4000),
        item(u"FOLDER"_s, u"n1"_s, u"DELETE"_s, std::nullopt, 0), // no time: now
        item(u"REVIEW_LOG"_s, u"l3"_s, u"DELETE"_s, std::nullopt, 4500),
    });
    EXPECT_EQ(report.applied, 3);
    EXPECT_EQ(row(u"user_plan_task"_s, u"t1"_s)["delete_time"], 4000);
    // The log had no item of its own: deleting its task took it along, at the task's deletion
    // time.
    EXPECT_EQ(row(u"review_log"_s, u"l1"_s)["delete_time"], 4000);
    EXPECT_EQ(row(u"review_log"_s, u"l1"_s)["update_time"], 4000);
    EXPECT_EQ(row(u"review_log"_s, u"l2"_s)["delete_time"], 7); // already deleted: untouched
    EXPECT_EQ(row(u"folders"_s, u"n1"_s)["delete_time"], now);
    EXPECT_EQ(row(u"review_log"_s, u"l3"_s)["delete_time"], 4500);
    EXPECT_EQ(row(u"review_log"_s, u"l3"_s)["update_time"], 4500);
}

TEST_F(DownlinkTest, ReviewLogsAndProfilesTakeTheirFallbacks)
{
    bw::Fsrs7ParamResolver& resolver = bw::Fsrs7ParamResolver::instance();
    (void)resolver.resolveWeights(u"u1"_s, QString());
    // The call before this one has put the weights in the cache, so a further load can only come
    // from the cache having been dropped.
    const auto loadsBefore = resolver.loadCount();

    // Both items leave out fields the tables need. The log has a rating but no grade, no algorithm
    // type and no times, and the profile has no scope id and no config type.
    downlink().processServerData({
        item(u"REVIEW_LOG"_s, u"l1"_s, u"CREATE"_s,
             Json{{"id", "l1"}, {"taskId", "t1"}, {"folderId", "n1"}, {"rating", 3}, {"deltaT", 1.5}, {"version", 1}}),
        item(u"SCHEDULER_CONFIG"_s, u"s1"_s, u"CREATE"_s,
             Json{{"id", "s1"}, {"scopeType", "GLOBAL"}, {"weights", "[0.1,0.2]"}, {"converged", true}}),
    });
    const Json log = row(u"review_log"_s, u"l1"_s);
    // The rating of 3 is not read as a grade, so the grade takes its fallback of -1.
    EXPECT_EQ(log["grade"], -1);
    EXPECT_EQ(log["algorithm_type"], 1);
    EXPECT_EQ(log["delta_t"], 1.5);
    EXPECT_EQ(log["review_time"], now);
    EXPECT_EQ(log["create_time"], now);
    const Json config = row(u"scheduler_config"_s, u"s1"_s);
    EXPECT_EQ(config["scope_id"], "");
    EXPECT_EQ(config["config_type"], "FSRS7_WEIGHTS");
    // The boolean is stored as the integer 1.
    EXPECT_EQ(config["converged"], 1);
    EXPECT_EQ(config["weights"], "[0.1,0.2]");

    (void)resolver.resolveWeights(u"u1"_s, QString());
    EXPECT_EQ(resolver.loadCount(), loadsBefore + 1); // the cached weights were dropped

    // A list of weights is stored as its text; a profile without weights as "[]".
    bw::SchedulerConfigSyncApplier([] { return now; })
        .processItem(
            u"u1"_s,
            item(u"SCHEDULER_CONFIG"_s, u"s2"_s, u"UPDATE"_s,
                 Json{{"id", "s2"}, {"scopeType", "NOTE"}, {"scopeId", "n1"}, {"weights", Json::array({0.5, 1})}}));
    bw::SchedulerConfigSyncApplier([] { return now; })
        .processItem(u"u1"_s,
                     item(u"SCHEDULER_CONFIG"_s, u"s3"_s, u"UPDATE"_s,
                          Json{{"id", "s3"}, {"scopeType", "NOTE"}, {"scopeId", "n2"}}));
    // The applier is called directly here, and a list such as 0.5 and 1 becomes the text [0.5,1],
    // the same form that a profile sent with text weights has.
    EXPECT_EQ(row(u"scheduler_config"_s, u"s2"_s)["weights"], "[0.5,1]");
    EXPECT_EQ(row(u"scheduler_config"_s, u"s3"_s)["weights"], "[]");
}

TEST_F(DownlinkTest, BadItemIsSkippedAndTheRestStillApplies)
{
    Json noAnswer{{"id", "c1"}, {"folderId", "n1"}, {"createTime", 1}, {"updateTime", 2}};
    // The broken items sit between two good ones, so the last folder arrives only if an error
    // stays within its own item.
    const auto report = downlink().processServerData({
        item(u"FOLDER"_s, u"a"_s, u"CREATE"_s, folderData("a", "first")),
        item(u"CARD"_s, u"c1"_s, u"CREATE"_s, noAnswer),
        SyncItem{std::nullopt, u"FOLDER"_s, u"junk"_s, 1, 1, u"UPDATE"_s, u"{not json"_s},
        item(u"FOLDER"_s, u"b"_s, u"CREATE"_s, folderData("b", "last")),
    });
    // The four items add up as two applied, one failed and one ignored; a broken item is counted
    // and never thrown out of the call.
    EXPECT_EQ(report.applied, 2);
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(report.ignored, 1);
    EXPECT_FALSE(row(u"folders"_s, u"a"_s).is_null());
    EXPECT_FALSE(row(u"folders"_s, u"b"_s).is_null());
    EXPECT_TRUE(row(u"note_cards"_s, u"c1"_s).is_null());
}

// Folder f1 edited locally and uploaded, its journal row still pending.
class PendingChangeTest : public DownlinkTest
{
protected:
    // The base set-up has to come first, because the insert and the journal entry below need the
    // open database.
    void SetUp() override
    {
        DownlinkTest::SetUp();
        insert(u"folders"_s,
               Json{{"id", "f1"}, {"user_id", "u1"}, {"folder_name", "local"}, {"create_time", 1}, {"update_time", 1}});
        // The mark names the journal row as it stood at the upload. recordChange returns an
        // optional, and the tests rely on it holding a value here.
        uploaded = *journal.recordChange(Json{{"id", "f1"}}, u"f1"_s, u"FOLDER"_s, u"UPDATE"_s);
    }
    // Journals a second change to the same folder, which raises the version of its pending row by
    // one above the uploaded mark.
    JournalMark editAgain() { return *journal.recordChange(Json{{"id", "f1"}}, u"f1"_s, u"FOLDER"_s, u"UPDATE"_s); }

    // Built together with the fixture object, before SetUp runs, and used from SetUp on.
    ChangeCollector journal{u"u1"_s, [] { return now; }};
    JournalMark uploaded;
    SyncItem remote = item(u"FOLDER"_s, u"f1"_s, u"UPDATE"_s, folderData("f1", "remote"));
};

TEST_F(PendingChangeTest, APendingLocalChangeIsNeverOverwritten)
{
    // No mark is passed, so any pending change of the folder holds the download back, and it is
    // reported as keptLocal rather than failed.
    EXPECT_EQ(downlink().processServerData({remote}).keptLocal, 1);
    EXPECT_EQ(row(u"folders"_s, u"f1"_s)["folder_name"], "local");
}

TEST_F(PendingChangeTest, AnEditAfterTheUploadStaysEvenAgainstADecidedConflict)
{
    (void)editAgain();
    // The mark allows the service to overwrite the journal row only up to the version it names. If
    // the upload was version 1, the second edit made it 2, and a mark at 1 no longer covers it.
    EXPECT_EQ(downlink().processServerData({remote}, {uploaded}).keptLocal, 1);
    EXPECT_EQ(row(u"folders"_s, u"f1"_s)["folder_name"], "local");
}

TEST_F(PendingChangeTest, TheUploadedRowItselfMayTakeTheServicesDecision)
{
    (void)editAgain();
    // The mark now names the version that the second edit produced, so it covers the pending row
    // and the remote name is written.
    EXPECT_EQ(downlink().processServerData({remote}, {{u"f1"_s, uploaded.version + 1}}).applied, 1);
    EXPECT_EQ(row(u"folders"_s, u"f1"_s)["folder_name"], "remote");
}

TEST_F(PendingChangeTest, AnotherUsersPendingRowDoesNotHoldThisUsersDownloadBack)
{
    // Pending rows are looked up per user. The entry for g1 sits in u2's journal, and the download
    // is for u1.
    ChangeCollector(u"u2"_s).recordChange(Json{{"id", "g1"}}, u"g1"_s, u"FOLDER"_s, u"UPDATE"_s);
    EXPECT_EQ(downlink().processServerData({item(u"FOLDER"_s, u"g1"_s, u"CREATE"_s, folderData("g1", "x"))}).applied,
              1);
}

// A downloaded row whose path is right takes its depth as level here alone:
// its level is all an older writer got wrong, and the service's tree holds.
// A row the download puts at a place its parent disagrees with is mended and
// sent, so the service gets the right place too.
TEST_F(DownlinkTest, ADownloadedRowWhoseLevelAloneIsShortIsMendedWithoutBeingSent)
{
    struct Case
    {
        const char* name;
        Json ancestors;
        bool sent;
    };
    // Both notes name top as their parent, so the right path is top alone and the right level is
    // 2. In the first case only the level is wrong; in the second the path holds a folder the
    // parent does not have above it.
    const Case cases[] = {
        {"level short", Json::array({"top"}), false},
        {"place stale", Json::array({"gone", "top"}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the journal, so that the pending count at the end belongs to this case alone.
        DatabaseService::deleteRows(u"sync_items"_s);
        Json top = folderData("top", "主题");
        top["type"] = 0;
        Json note = folderData("n", "笔记");
        note["parentId"] = "top";
        note["ancestors"] = c.ancestors;
        note["level"] = 1;
        const auto report = downlink().processServerData(
            {item(u"FOLDER"_s, u"top"_s, u"UPDATE"_s, top), item(u"FOLDER"_s, u"n"_s, u"UPDATE"_s, note)});
        EXPECT_EQ(report.applied, 2);
        // The stored place is the same in both cases. What differs is whether the correction is
        // journalled for the next upload.
        EXPECT_EQ(row(u"folders"_s, u"n"_s)["ancestors"], R"(["top"])");
        EXPECT_EQ(row(u"folders"_s, u"n"_s)["level"], 2);
        EXPECT_EQ(ChangeCollector(u"u1"_s).getPendingCount(), c.sent ? 1 : 0);
    }
}

TEST_F(DownlinkTest, RowsBelongToTheSignedInUserAndOtherUsersRowsAreLeftAlone)
{
    insert(u"folders"_s,
           Json{{"id", "theirs"},
                {"user_id", "guest_1"},
                {"folder_name", "guest"},
                {"create_time", 1},
                {"update_time", 1}});
    insert(u"review_log"_s,
           Json{{"id", "log"},
                {"user_id", "guest_1"},
                {"task_id", "t"},
                {"folder_id", "n"},
                {"algorithm_type", 1},
                {"grade", 3},
                {"review_time", 1},
                {"create_time", 1},
                {"update_time", 1}});
    // The payload claims another owner. The row is still written for the user the downlink was
    // made for.
    Json foreign = folderData("mine", "x");
    foreign["userId"] = "someone_else";
    const auto report = downlink().processServerData({
        item(u"FOLDER"_s, u"mine"_s, u"CREATE"_s, foreign),
        item(u"FOLDER"_s, u"theirs"_s, u"UPDATE"_s, folderData("theirs", "overwritten")),
        item(u"FOLDER"_s, u"theirs"_s, u"DELETE"_s, std::nullopt),
        item(u"REVIEW_LOG"_s, u"log"_s, u"UPDATE"_s, Json{{"id", "log"}, {"taskId", "t"}, {"folderId", "n"}}),
    });
    EXPECT_EQ(report.failed, 2);
    EXPECT_EQ(row(u"folders"_s, u"mine"_s)["user_id"], "u1");
    const Json theirs = row(u"folders"_s, u"theirs"_s);
    // Neither the update nor the deletion touched the guest's folder, although both named its id
    // exactly.
    EXPECT_EQ(theirs["folder_name"], "guest");
    EXPECT_EQ(theirs["user_id"], "guest_1");
    EXPECT_TRUE(theirs["delete_time"].is_null());
    // An overwritten log would show the fallback grade of -1, since the item sends none.
    EXPECT_EQ(row(u"review_log"_s, u"log"_s)["grade"], 3);
}

TEST_F(DownlinkTest, SecondLiveTaskOfANoteIsRemovedAndJournalled)
{
    insert(u"user_plan_task"_s,
           Json{{"id", "older"},
                {"user_id", "u1"},
                {"plan_id", "p"},
                {"folder_id", "n1"},
                {"create_time", 1},
                {"update_time", 100}});
    insert(u"review_log"_s,
           Json{{"id", "l1"},
                {"user_id", "u1"},
                {"task_id", "older"},
                {"folder_id", "n1"},
                {"algorithm_type", 1},
                {"grade", 3},
                {"review_time", 1},
                {"create_time", 1},
                {"update_time", 1}});

    // The note n1 has a task at 100 and receives one at 200. The later update time survives,
    // whichever was there first. Task solo is alone on its note and shows that a single task is
    // not removed.
    const auto report = downlink().processServerData(
        {item(u"TASK"_s, u"newer"_s, u"CREATE"_s, taskData("newer", "n1", 200)),
         item(u"TASK"_s, u"solo"_s, u"CREATE"_s, taskData("solo", "n3", 50))});
    EXPECT_EQ(report.removedDuplicateTasks, QStringList{u"older"_s});
    EXPECT_TRUE(row(u"user_plan_task"_s, u"newer"_s)["delete_time"].is_null());
    EXPECT_TRUE(row(u"user_plan_task"_s, u"solo"_s)["delete_time"].is_null());
    // Deleted at the survivor's stored time, never at this device's clock.
    EXPECT_EQ(row(u"user_plan_task"_s, u"older"_s)["delete_time"], 200);
    EXPECT_EQ(row(u"user_plan_task"_s, u"older"_s)["update_time"], 200);
    // The logs of the removed task follow it, at the same time.
    EXPECT_EQ(row(u"review_log"_s, u"l1"_s)["delete_time"], 200);
    const auto journal = DatabaseService::query(u"sync_items"_s);
    // One row in all: the downloaded tasks are not journalled, but the removal is, so the service
    // learns of it. The assertion stops the test before the rows are indexed.
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["entity_id"], "older");
    EXPECT_EQ(journal[0]["entity_type"], "TASK");
    EXPECT_EQ(journal[0]["operation"], "DELETE");
}

TEST(DownlinkKeys, CamelToSnakeCase)
{
    EXPECT_EQ(SyncManagerDownlink::camelToSnakeCase(u"folderName"_s), u"folder_name"_s);
    // A capital at the end also becomes an underscore and a small letter.
    EXPECT_EQ(SyncManagerDownlink::camelToSnakeCase(u"targetR"_s), u"target_r"_s);
    // A name that already has an underscore is returned as it is, capital included.
    EXPECT_EQ(SyncManagerDownlink::camelToSnakeCase(u"note_Type"_s), u"note_Type"_s);
    EXPECT_EQ(SyncManagerDownlink::camelToSnakeCase(u"id"_s), u"id"_s);
}

} // namespace

// A large download is written with the triggers off; small and large, the
// folder membership and the day totals come out as a rebuild from the rows.
TEST_F(DownlinkTest, DownloadsOfAnySizeLeaveTheDerivedTablesARebuildMakes)
{
    // Takes the folder membership, the live counts and the day totals as one value. Rows with a
    // zero amount are left out, since a counter brought down to zero means the same as no counter.
    // The ordering makes two snapshots comparable whatever order the rows were written in.
    const auto derived = [] {
        return Json{DatabaseService::rawQuery(u"SELECT ancestor_id, user_id, is_live, folder_id, type"
                                              u" FROM folder_ancestry ORDER BY 1, 2, 3, 4"_s),
                    DatabaseService::rawQuery(u"SELECT user_id, ancestor_id, type, amount FROM folder_live_counts"
                                              u" WHERE amount <> 0 ORDER BY 1, 2, 3"_s),
                    DatabaseService::rawQuery(u"SELECT user_id, due_day, task_count FROM task_due_days"
                                              u" WHERE task_count <> 0 ORDER BY 1, 2"_s)};
    };
    // Makes trees of at most two levels. Without a parent the path is empty and the level is 1;
    // with one the path is that single id and the level is 2, so the sent place is already right.
    const auto folder = [](const QString& id, const QString& parent, int type) {
        Json data{{"id", id.toStdString()}, {"userId", "u1"},   {"folderName", "x"},
                  {"type", type},           {"createTime", 10}, {"updateTime", 20}};
        data["parentId"] = parent.isEmpty() ? Json() : Json(parent.toStdString());
        data["ancestors"] = parent.isEmpty() ? Json::array() : Json::array({parent.toStdString()});
        data["level"] = parent.isEmpty() ? 1 : 2;
        return data;
    };
    // The download below has two updates, two items per note and three deletions: 45 items for 20
    // notes and 605 for 300. The two sizes are there to cover both ways of writing.
    for (const int notes : {20, 300}) {
        SCOPED_TRACE(notes);
        DatabaseService::database().executeScript(
            u"DELETE FROM folders; DELETE FROM user_plan_task; DELETE FROM review_log;"_s);
        // Rows the download then moves, deletes or reschedules.
        downlink().processServerData({
            item(u"FOLDER"_s, u"A"_s, u"CREATE"_s, folder(u"A"_s, {}, 0)),
            item(u"FOLDER"_s, u"B"_s, u"CREATE"_s, folder(u"B"_s, {}, 0)),
            item(u"FOLDER"_s, u"old"_s, u"CREATE"_s, folder(u"old"_s, u"A"_s, 1)),
            item(u"TASK"_s, u"t-old"_s, u"CREATE"_s, taskData("t-old", "old", 20)),
        });
        QList<SyncItem> items;
        // Moves the note from A to B, so its old membership must be taken away and not only the
        // new one added.
        Json moved = folder(u"old"_s, u"B"_s, 1);
        moved["updateTime"] = 30;
        items << item(u"FOLDER"_s, u"old"_s, u"UPDATE"_s, moved);
        Json rescheduled = taskData("t-old", "old", 30);
        // The task had no due time before, so this adds it to a day.
        rescheduled["nextReviewTime"] = now + 5 * 86400000LL;
        items << item(u"TASK"_s, u"t-old"_s, u"UPDATE"_s, rescheduled);
        // Odd notes go under A and even ones under B. Each seventh task, starting with the first,
        // has no due time; the others spread over eleven days, for example task 15 on the fourth
        // day after now.
        for (int i = 0; i < notes; ++i) {
            const QString n = u"n"_s + QString::number(i);
            const QString t = u"t"_s + QString::number(i);
            items << item(u"FOLDER"_s, n, u"CREATE"_s, folder(n, i % 2 ? u"A"_s : u"B"_s, 1));
            Json task = taskData(t.toUtf8().constData(), n.toUtf8().constData(), 20);
            if (i % 7 != 0)
                task["nextReviewTime"] = now + (i % 11) * 86400000LL;
            items << item(u"TASK"_s, t, u"CREATE"_s, task);
        }
        // Deleted in the same download that made them, and a folder deleted.
        items << item(u"FOLDER"_s, u"n3"_s, u"DELETE"_s, std::nullopt, 40);
        // Task 4 was due four days from now and must leave that day's total again, within the same
        // download that put it there.
        items << item(u"TASK"_s, u"t4"_s, u"DELETE"_s, std::nullopt, 40);
        // Folder A goes last, when half of the new notes already sit under it.
        items << item(u"FOLDER"_s, u"A"_s, u"DELETE"_s, std::nullopt, 40);
        const auto report = downlink().processServerData(items);
        EXPECT_EQ(report.failed, 0);
        ASSERT_EQ(report.applied, items.size());

        // This snapshot must be read before the triggers are dropped, because the create calls
        // below produce the one it is compared with.
        const Json kept = derived();
        bw::platform::Database& db = DatabaseService::database();
        db.executeScript(u"DROP TRIGGER folders_membership_insert; DROP TRIGGER task_due_days_insert;"_s);
        bw::createFolderMembership(db);
        bw::createTaskDueDays(db);
        const Json rebuilt = derived();
        // The entries are many: on a difference, the counts say enough.
        EXPECT_TRUE(kept == rebuilt) << "kept " << kept[1].dump() << kept[2].dump() << "\nrebuilt " << rebuilt[1].dump()
                                     << rebuilt[2].dump();
        // Two empty results would also be equal, so these checks make sure that there was
        // something to compare.
        EXPECT_FALSE(kept[1].empty());
        EXPECT_FALSE(kept[2].empty());
    }
}

// A downloaded row that its reader cannot read back is kept out of the
// table: the stored row stays as it was, the folder list that "移动" offers
// still reads, and the next good download of the row is written.
TEST_F(DownlinkTest, ARowOfTheWrongShapeIsKeptBackAndTheNextGoodOneIsWritten)
{
    // With onItem set, spoil changes the outer item; otherwise it changes the folder data inside
    // it.
    struct Shape
    {
        const char* name;
        std::function<void(Json&)> spoil; // of the data, or of the item
        bool onItem = false;
    };
    // Wrong types are refused even where a conversion looks easy, as with the level "2". A value
    // of the right type can fail too: no path is sent here, so a level of 12345 cannot fit.
    const std::vector<Shape> shapes = {
        {"ancestors not a list",
         [](Json& d) {
             d["ancestors"] = Json{{"a", 1}};
         }},
        {"ancestors text not a list", [](Json& d) { d["ancestors"] = R"({"a":1})"; }},
        {"level past the path", [](Json& d) { d["level"] = 12345; }},
        {"level as text", [](Json& d) { d["level"] = "2"; }},
        {"parent an object",
         [](Json& d) {
             d["parentId"] = Json{{"x", 1}};
         }},
        {"delete time an object",
         [](Json& d) {
             d["deleteTime"] = Json{{"t", 1}};
         }},
        {"name a number", [](Json& d) { d["folderName"] = 5; }},
        {"entity id a number", [](Json& i) { i["entityId"] = 7; }, true},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        DatabaseService::deleteRows(u"folders"_s);
        insert(u"folders"_s,
               Json{{"id", "f"},
                    {"user_id", "u1"},
                    {"folder_name", "stored"},
                    {"type", 0},
                    {"create_time", 1},
                    {"update_time", 1}});
        Json data = folderData("f", "bad");
        data["type"] = 0;
        // Written out by hand and read with fromJson, because the item helper takes its id as a
        // string and could not carry the number 7.
        Json wire{
            {"entityType", "FOLDER"}, {"entityId", "f"}, {"version", 1}, {"updateTime", 30}, {"operation", "UPDATE"}};
        if (shape.onItem)
            shape.spoil(wire);
        else
            shape.spoil(data);
        // The data is turned into text only after the case has spoiled it; encoded earlier, the
        // item would carry a good row.
        wire["data"] = bw::platform::dumpJsonUtf8(data);
        // A good note of the same reply lands beside it.
        const auto report = downlink().processServerData(
            {SyncItem::fromJson(wire), item(u"FOLDER"_s, u"n"_s, u"CREATE"_s, folderData("n", "note"))});
        EXPECT_EQ(report.failed, 1);
        EXPECT_EQ(report.applied, 1);
        EXPECT_EQ(row(u"folders"_s, u"f"_s)["folder_name"], "stored");
        EXPECT_TRUE(row(u"folders"_s, u"f"_s)["delete_time"].is_null());
        // The numeric id must not be turned into text and stored as a new row.
        EXPECT_TRUE(row(u"folders"_s, u"7"_s).is_null());
        EXPECT_TRUE(row(u"folders"_s, u"f"_s)["parent_id"].is_null());
        QList<bw::Folder> folders;
        ASSERT_NO_THROW(folders = bw::FolderDao::getAllFolders(u"u1"_s));
        // The good note is in the table as well but has type 1, so the list of folders holds only
        // f.
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(folders.front().folderName, u"stored"_s);

        Json good = folderData("f", "good");
        good["type"] = 0;
        // The same id is accepted once its data is right, so an earlier refusal leaves nothing
        // behind that blocks the row.
        EXPECT_EQ(downlink().processServerData({item(u"FOLDER"_s, u"f"_s, u"UPDATE"_s, good)}).applied, 1);
        EXPECT_EQ(row(u"folders"_s, u"f"_s)["folder_name"], "good");
    }
}

// The other tables' rows are read back by their own readers.
TEST_F(DownlinkTest, PlanTaskAndCardRowsOfTheWrongShapeAreKeptBack)
{
    // Each of the three items has one value of the wrong type: an object for the stages, an object
    // for the folder id and a list for the title. The remaining fields are well formed, so that
    // value is the cause of the refusal.
    Json plan{{"id", "p1"}, {"planName", "计划"}, {"stages", Json{{"a", 1}}}, {"createTime", 1}, {"updateTime", 2}};
    Json task = taskData("t1", "n1", 2);
    task["folderId"] = Json{{"x", 1}};
    Json card{{"id", "c1"},    {"folderId", "n1"}, {"title", Json::array({1})},
              {"answer", "a"}, {"createTime", 1},  {"updateTime", 2}};
    const auto report = downlink().processServerData({item(u"PLAN"_s, u"p1"_s, u"CREATE"_s, plan),
                                                      item(u"TASK"_s, u"t1"_s, u"CREATE"_s, task),
                                                      item(u"CARD"_s, u"c1"_s, u"CREATE"_s, card)});
    // All three are counted as failed, not ignored, and leave no partly filled row.
    EXPECT_EQ(report.failed, 3);
    EXPECT_TRUE(row(u"plans"_s, u"p1"_s).is_null());
    EXPECT_TRUE(row(u"user_plan_task"_s, u"t1"_s).is_null());
    EXPECT_TRUE(row(u"note_cards"_s, u"c1"_s).is_null());
}

// A row stored before downloads were read back (an older version) leaves
// the folder list readable: only that row is left out.
TEST_F(DownlinkTest, AStoredRowThatCannotBeReadIsLeftOutOfTheFolderList)
{
    // Inserted straight into the table, past the check that downloads go through. The ancestors
    // text is valid JSON but an object instead of a list.
    insert(u"folders"_s,
           Json{{"id", "bad"},
                {"user_id", "u1"},
                {"folder_name", "bad"},
                {"type", 0},
                {"ancestors", R"({"a":1})"},
                {"create_time", 1},
                {"update_time", 1}});
    insert(u"folders"_s,
           Json{{"id", "ok"},
                {"user_id", "u1"},
                {"folder_name", "ok"},
                {"type", 0},
                {"create_time", 1},
                {"update_time", 1}});
    QList<bw::Folder> folders;
    // The unreadable row must not throw out of the whole query, or one such row would hide the
    // user's other folders.
    ASSERT_NO_THROW(folders = bw::FolderDao::getAllFolders(u"u1"_s));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.front().id, u"ok"_s);
}

/*
 * Checks how a user gets starting data, either from a built-in sample set or from a template
 * delivered by a source. ensure() runs the service against a canned source: without a reply it
 * falls back to the built-in set, and with one it writes the template's rows and clears out the
 * samples the user has not built on. Two settings rows for each user, a version and a cleanup
 * flag, decide whether a later run replaces anything. The tests then read the tables directly,
 * where row ids are the user id, an underscore and the template or sample id.
 */
#include "app/core/seed/seed_data_service.h"

#include <QDateTime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/seed/builtin_sample_data.h"
#include "app/core/seed/default_data_template.h"
#include "tests/support/local_database_test.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// Plays the remote source. The reply is parsed afresh on each fetch, so changing it between two
// ensure() calls acts as a service that has come online or published another version. An error in
// parsing leaves through fetchTemplate().
class CannedSource final : public DefaultDataSource
{
public:
    std::optional<Json> reply; // none: the service is unreachable
    int calls = 0;
    std::optional<DefaultDataTemplate> fetchTemplate() override
    {
        ++calls;
        if (!reply)
            return std::nullopt;
        return DefaultDataTemplate::fromJson(*reply);
    }
};

// The smallest template that fills each table: a theme, a note inside it, a card in the note, a
// plan, and a task that joins plan and note. References use template ids, which gain the user
// prefix when written, so t_note becomes u1_t_note for user u1.
Json smallTemplate(int version)
{
    return Json{{"version", version},
                {"template",
                 {{"folders",
                   Json::array({Json{{"templateId", "t_theme"}, {"folderName", "主题"}},
                                Json{{"templateId", "t_note"},
                                     {"folderName", "笔记"},
                                     {"parentTemplateId", "t_theme"},
                                     {"ancestors", Json::array({"t_theme"})},
                                     {"type", 1}}})},
                  {"noteCards",
                   Json::array({Json{{"templateId", "t_card"}, {"folderTemplateId", "t_note"}, {"title", "问题"}}})},
                  {"plans", Json::array({Json{{"templateId", "t_plan"}, {"planName", "计划"}}})},
                  {"planTasks",
                   Json::array({Json{
                       {"templateId", "t_task"}, {"planTemplateId", "t_plan"}, {"folderTemplateId", "t_note"}}})}}}};
}

class SeedDataTest : public test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        test::LocalDatabaseTest::SetUp();
        // Taken after the base set-up, so that the pointer refers to the database of the current
        // test.
        m_db = &DatabaseService::database();
    }

    platform::Rows rows(const QString& sql, const platform::SqlArgs& args = {}) { return m_db->rawQuery(sql, args); }
    // The table name is spliced into the text because a placeholder can bind a value but not a
    // name. Sorting by id lets the result be compared with a fixed list whatever the order of
    // insertion.
    Json ids(const char* table, const char* userId)
    {
        Json out = Json::array();
        for (const auto& r :
             rows(u"SELECT id FROM %1 WHERE user_id = ? ORDER BY id"_s.arg(QLatin1String(table)), {userId}))
            out.push_back(r["id"]);
        return out;
    }
    // A missing row gives JSON null, which keeps "never recorded" apart from a stored "0".
    Json setting(const QString& key)
    {
        const auto r = rows(u"SELECT value FROM settings WHERE key = ?"_s, {key.toStdString()});
        return r.empty() ? Json() : r.front()["value"];
    }
    // Writes straight into the table, so a test can set up the state left by an earlier run
    // without running the service.
    void putSetting(const std::string& key, const char* value)
    {
        m_db->insert(u"settings"_s, Json{{"id", key}, {"key", key}, {"value", value}});
    }
    void ensure(const char* userId)
    {
        SeedDataService::ensureDefaultDataForUser(*m_db, QString::fromLatin1(userId), m_source);
    }

    platform::Database* m_db = nullptr;
    CannedSource m_source;
};

TEST_F(SeedDataTest, BuiltInSetForAGuest)
{
    // Seeding reads the clock itself, so the times before and after the call bracket the moment it
    // used.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    insertHardcodedDefaultData(*m_db, u"guest_abc"_s);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    // The seven folders are one theme, three folders and three notes, all kept in the same table.
    EXPECT_EQ(ids("folders", "guest_abc"),
              Json({"guest_abc_folder_001", "guest_abc_folder_002", "guest_abc_folder_003", "guest_abc_note_001",
                    "guest_abc_note_002", "guest_abc_note_003", "guest_abc_theme_001"}));
    EXPECT_EQ(ids("note_cards", "guest_abc").size(), 9u);
    EXPECT_EQ(ids("plans", "guest_abc"), Json({"guest_abc_plan_001", "guest_abc_plan_sm19_default"}));

    // Ancestors are stored as JSON text from the root downwards and end with the direct parent:
    // the theme first, then folder_001, which is also parent_id.
    const auto note = rows(u"SELECT ancestors, parent_id, level, type FROM folders WHERE id = 'guest_abc_note_001'"_s);
    ASSERT_EQ(note.size(), 1u);
    EXPECT_EQ(note[0]["ancestors"], "[\"guest_abc_theme_001\",\"guest_abc_folder_001\"]");
    EXPECT_EQ(note[0]["parent_id"], "guest_abc_folder_001");
    EXPECT_EQ(note[0]["type"], 1);

    // The stages are compared as text, so the order of the keys, value before unit, is part of
    // what is checked.
    const auto plan = rows(u"SELECT stages, plan_type FROM plans WHERE id = 'guest_abc_plan_001'"_s);
    EXPECT_EQ(plan[0]["stages"],
              "[{\"value\":1,\"unit\":\"day\"},{\"value\":2,\"unit\":\"day\"},"
              "{\"value\":4,\"unit\":\"day\"},{\"value\":7,\"unit\":\"day\"},"
              "{\"value\":15,\"unit\":\"day\"},{\"value\":30,\"unit\":\"day\"}]");
    const auto card = rows(u"SELECT card_type, title, answer FROM note_cards WHERE id = 'guest_abc_card_006'"_s);
    EXPECT_EQ(card[0]["card_type"], "supplement");
    EXPECT_EQ(card[0]["answer"], "这是笔记2的补充内容");

    // Each sample note has one task and all of them use plan_001; the SM-19 plan starts without
    // any. There is no filter on the user, so the count covers the whole table.
    const auto tasks = rows(u"SELECT plan_id, last_review_time, next_review_time, is_default FROM user_plan_task"_s);
    ASSERT_EQ(tasks.size(), 3u);
    for (const auto& t : tasks) {
        EXPECT_EQ(t["plan_id"], "guest_abc_plan_001");
        EXPECT_TRUE(t["last_review_time"].is_null());
        // The first review falls one day, 86,400,000 ms, after seeding. The exact moment is
        // unknown, so the value has to lie between the two bracketing times plus a day.
        EXPECT_GE(t["next_review_time"].get<qint64>(), before + 86'400'000);
        EXPECT_LE(t["next_review_time"].get<qint64>(), after + 86'400'000);
        EXPECT_EQ(t["is_default"], 1);
    }
}

TEST_F(SeedDataTest, BuiltInSetOverSoftDeletedSampleRowsDoesNotFail)
{
    insertHardcodedDefaultData(*m_db, u"g"_s);
    // Soft-deleted rows stay in the table but do not count as live folders, so the offline run
    // inserts the built-in set again over ids that already exist.
    m_db->execute(u"UPDATE folders SET delete_time = 5 WHERE user_id = 'g'"_s);
    m_source.reply.reset();
    EXPECT_NO_THROW(ensure("g"));
    // The query also counts soft-deleted rows, so seven means that the second insertion added no
    // duplicates.
    EXPECT_EQ(rows(u"SELECT id FROM folders WHERE user_id = 'g'"_s).size(), 7u);
}

TEST_F(SeedDataTest, OfflineFallbackThenTemplateReplacesTheBuiltInSet)
{
    // The source starts without a reply, so this run writes the built-in set and records version
    // "0", which is lower than the version of the template that follows.
    ensure("u1");
    EXPECT_EQ(ids("folders", "u1").size(), 7u);
    EXPECT_EQ(setting(SeedDataService::versionKey(u"u1"_s)), "0");

    m_source.reply = smallTemplate(2);
    ensure("u1");
    // The user has added nothing to the samples, so all of them go and just the template's rows
    // remain. The version and the cleanup flag are recorded along with the replacement.
    EXPECT_EQ(ids("folders", "u1"), Json({"u1_t_note", "u1_t_theme"}));
    EXPECT_EQ(ids("note_cards", "u1"), Json({"u1_t_card"}));
    EXPECT_EQ(ids("plans", "u1"), Json({"u1_t_plan"}));
    EXPECT_EQ(ids("user_plan_task", "u1"), Json({"u1_t_task"}));
    EXPECT_EQ(setting(SeedDataService::versionKey(u"u1"_s)), "2");
    EXPECT_EQ(setting(SeedDataService::cleanupKey(u"u1"_s)), "1");
}

TEST_F(SeedDataTest, OfflineWithALiveFolderChangesNothing)
{
    // One live folder is enough for the user to count as having data.
    m_db->insert(
        u"folders"_s,
        Json{{"id", "mine"}, {"user_id", "u1"}, {"folder_name", "我的"}, {"create_time", 1}, {"update_time", 1}});
    ensure("u1");
    EXPECT_EQ(ids("folders", "u1"), Json({"mine"}));
    // Null, not "0": a run that changes nothing must not record a version either.
    EXPECT_TRUE(setting(SeedDataService::versionKey(u"u1"_s)).is_null());
}

TEST_F(SeedDataTest, CachedVersionAndFlagDecideTheReplacement)
{
    struct Row
    {
        const char* flag;
        bool replaced;
    };
    // The cached version equals the template's version 3 in both rows, so the flag alone decides.
    // With "1" nothing is written, even though the folders table is empty; without it the
    // replacement runs once more and sets the flag.
    for (const Row& row : {Row{"1", false}, Row{nullptr, true}}) {
        SCOPED_TRACE(row.flag ? row.flag : "no flag");
        // Both tables are emptied so that the second pass does not start from the settings or
        // folders of the first.
        m_db->execute(u"DELETE FROM settings"_s);
        m_db->execute(u"DELETE FROM folders"_s);
        putSetting("default_data_version_u1", "3");
        if (row.flag)
            putSetting("default_data_legacy_cleanup_done_u1", row.flag);
        m_source.reply = smallTemplate(3);
        ensure("u1");
        // Two is the number of folders in smallTemplate().
        EXPECT_EQ(ids("folders", "u1").size(), row.replaced ? 2u : 0u);
        EXPECT_EQ(setting(SeedDataService::cleanupKey(u"u1"_s)), "1");
    }
}

TEST_F(SeedDataTest, ReplacementKeepsTheUsersOwnRows)
{
    insertHardcodedDefaultData(*m_db, u"u1"_s);
    // The user's own: a task on the SM-19 system plan, a card in a sample note,
    // and a folder inside a sample folder.
    m_db->insert(u"user_plan_task"_s,
                 Json{{"id", "own_task"},
                      {"user_id", "u1"},
                      {"plan_id", "u1_plan_sm19_default"},
                      {"folder_id", "own_note"},
                      {"create_time", 1},
                      {"update_time", 1}});
    // This card is what keeps u1_note_002, and through it u1_folder_002 and the theme above.
    m_db->insert(u"note_cards"_s,
                 Json{{"id", "own_card"},
                      {"user_id", "u1"},
                      {"folder_id", "u1_note_002"},
                      {"card_type", "question"},
                      {"answer", ""},
                      {"create_time", 1},
                      {"update_time", 1}});
    // Its parent keeps u1_folder_003, and with that folder the sample note inside it, u1_note_003,
    // although the user never touched that note.
    m_db->insert(u"folders"_s,
                 Json{{"id", "own_note"},
                      {"user_id", "u1"},
                      {"folder_name", "我的笔记"},
                      {"parent_id", "u1_folder_003"},
                      {"type", 1},
                      {"create_time", 1},
                      {"update_time", 1}});

    m_source.reply = smallTemplate(4);
    ensure("u1");

    // Kept: the sample note with the user's card and the folder holding the
    // user's note, the folders above them and the notes of every kept folder,
    // each whole with its cards, task and plan; the other samples go.
    EXPECT_EQ(ids("folders", "u1"),
              Json({"own_note", "u1_folder_002", "u1_folder_003", "u1_note_002", "u1_note_003", "u1_t_note",
                    "u1_t_theme", "u1_theme_001"}));
    // Each sample note has three cards: 004 to 006 belong to note_002 and 007 to 009 to note_003.
    // Cards 001 to 003 went with note_001.
    EXPECT_EQ(ids("note_cards", "u1"),
              Json({"own_card", "u1_card_004", "u1_card_005", "u1_card_006", "u1_card_007", "u1_card_008",
                    "u1_card_009", "u1_t_card"}));
    // Task 001 is removed together with its note; the tasks of the two kept notes stay next to the
    // user's own.
    EXPECT_EQ(ids("user_plan_task", "u1"), Json({"own_task", "u1_t_task", "u1_task_002", "u1_task_003"}));
    // A plan stays as long as a kept task uses it: plan_001 through tasks 002 and 003, the SM-19
    // plan through own_task.
    EXPECT_EQ(ids("plans", "u1"), Json({"u1_plan_001", "u1_plan_sm19_default", "u1_t_plan"}));
}

// Reviews of a sample note are the user's progress: the note stays with its task.
TEST_F(SeedDataTest, ReplacementKeepsASampleNoteTheUserHasReviewed)
{
    insertHardcodedDefaultData(*m_db, u"u1"_s);
    // A single log row for task_001 is the only trace of the user here; no sample row is edited
    // and no row of the user's own is added.
    m_db->execute(u"INSERT INTO review_log (id, user_id, task_id, folder_id, plan_id, algorithm_type, grade,"
                  u" review_time, create_time, update_time) VALUES ('log1', 'u1', 'u1_task_001', 'u1_note_001',"
                  u" 'u1_plan_001', 0, 3, 1, 1, 1)"_s);
    m_source.reply = smallTemplate(4);
    ensure("u1");
    // The reviewed note keeps the path above it, folder_001 and the theme, while the other two
    // branches go.
    EXPECT_EQ(ids("folders", "u1"), Json({"u1_folder_001", "u1_note_001", "u1_t_note", "u1_t_theme", "u1_theme_001"}));
    EXPECT_EQ(ids("note_cards", "u1"), Json({"u1_card_001", "u1_card_002", "u1_card_003", "u1_t_card"}));
    EXPECT_EQ(ids("user_plan_task", "u1"), Json({"u1_t_task", "u1_task_001"}));
    // The SM-19 plan goes this time, because no remaining task uses it.
    EXPECT_EQ(ids("plans", "u1"), Json({"u1_plan_001", "u1_t_plan"}));
}

TEST_F(SeedDataTest, TemplateFieldsMapToRows)
{
    // Mixes entries with missing fields and entries of the wrong type. A card without cardType
    // gets its type from the title, which only has to contain the word: "一个问题" becomes question
    // just as "问题" would. A cardType that is given wins over the title, as c4 shows.
    const Json tmpl{
        {"version", 1},
        {"template",
         {{"folders",
           Json::array({Json{{"templateId", "f"}, {"ancestors", Json::array({"a", "", nullptr})}}, "not an object",
                        Json{{"templateId", "bad"}, {"level", "two"}}})},
          {"noteCards",
           Json::array(
               {Json{{"templateId", "c1"}, {"title", "一个问题"}}, Json{{"templateId", "c2"}, {"title", "答案"}},
                Json{{"templateId", "c3"}, {"title", "其他"}},
                Json{{"templateId", "c4"}, {"title", "问题"}, {"cardType", "item"}, {"extra", Json{{"hint", "h"}}}}})},
          {"plans", Json::array({Json{{"templateId", "p"}}})},
          {"planTasks",
           Json::array({Json{{"templateId", "t3"}, {"nextReviewDelayDays", 3}}, Json{{"templateId", "t1"}}})}}}};
    m_source.reply = tmpl;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ensure("uid");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const auto folders = rows(u"SELECT id, ancestors, level, note_type FROM folders"_s);
    // Of the three folder entries, the plain text and the one whose level is text are dropped,
    // without failing the rest of the template.
    ASSERT_EQ(folders.size(), 1u);
    // The empty and null ancestors are left out, and "a" gets the user prefix like any other id.
    EXPECT_EQ(folders[0]["ancestors"], "[\"uid_a\"]");
    EXPECT_EQ(folders[0]["note_type"], "qa");

    struct Card
    {
        const char* id;
        const char* type;
        Json extra;
    };
    // An extra object is stored as JSON text, and a card without one holds null.
    for (const Card& c : {Card{"uid_c1", "question", nullptr}, Card{"uid_c2", "answer", nullptr},
                          Card{"uid_c3", "supplement", nullptr}, Card{"uid_c4", "item", "{\"hint\":\"h\"}"}}) {
        SCOPED_TRACE(c.id);
        const auto r = rows(u"SELECT card_type, extra FROM note_cards WHERE id = ?"_s, {c.id});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]["card_type"], c.type);
        EXPECT_EQ(r[0]["extra"], c.extra);
    }

    // A plan that gives just its id takes all these values from defaults.
    const auto plan = rows(u"SELECT stages, plan_type, target_r FROM plans WHERE id = 'uid_p'"_s);
    EXPECT_EQ(plan[0]["stages"], "[]");
    EXPECT_EQ(plan[0]["plan_type"], "ebbinghaus");
    EXPECT_EQ(plan[0]["target_r"], 0.9);

    // t3 asks for a delay of 3 days, so it is due 259,200,000 ms after seeding; t1 gives no delay
    // and gets one day.
    for (const auto& [id, days] : {std::pair{"uid_t3", 3}, std::pair{"uid_t1", 1}}) {
        SCOPED_TRACE(id);
        const auto t = rows(u"SELECT next_review_time FROM user_plan_task WHERE id = ?"_s, {id});
        EXPECT_GE(t[0]["next_review_time"].get<qint64>(), before + days * 86'400'000LL);
        EXPECT_LE(t[0]["next_review_time"].get<qint64>(), after + days * 86'400'000LL);
    }
}

TEST(DefaultDataTemplateTest, VersionAsTextFailsTheRead)
{
    // A wrong type in the version fails the whole template, unlike a bad folder entry, which is
    // only skipped.
    EXPECT_ANY_THROW((void)DefaultDataTemplate::fromJson(Json{{"version", "3"}, {"template", Json::object()}}));
    // The 5 is not an object and is dropped from the encoded list.
    EXPECT_EQ(jsonEncodeStages(Json::array({Json{{"value", 2}, {"unit", "day"}}, 5})),
              "[{\"value\":2,\"unit\":\"day\"}]");
}

} // namespace
} // namespace bw

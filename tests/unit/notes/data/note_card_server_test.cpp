/*
 * Follows card saves from the server class into the local tables: cards, folders and the sync
 * journal. A test seeds rows, passes the editor's cards along with the list the editor had loaded
 * and a save time, then reads back rows and journal. The loaded list decides which cards count as
 * dropped, kept or new, while the rows stored at that moment supply versions and fields the edit
 * leaves out. The last test goes through the repository, where cards and note name succeed or fail
 * together.
 */
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/notes/data/note_card_dao.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/data/note_repository_impl.h"
#include "app/features/notes/domain/note_elsewhere.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/notes/notes_rows.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

// Handed to the server as its source of ids. Without braces a UUID text has 36 characters, the
// length the first test checks.
QString newCardId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The local road of card writes; the gate is closed, so the service is not asked.
class NoteCardServerTest : public test::LocalDatabaseTest
{
protected:
    // The null first argument relies on the last one, the gate, returning false.
    NoteCardServer m_server{nullptr, newCardId, [] { return false; }};

    // Ordering by rowid gives the entries in the order they were written, so tests can address
    // them by index.
    [[nodiscard]] static platform::Rows journal()
    {
        return DatabaseService::query(u"sync_items"_s, {.orderBy = u"rowid"_s});
    }
};

TEST_F(NoteCardServerTest, NewCardsAreStoredAndJournalledWithTheirRows)
{
    // Neither input names a type, so both become "supplement". The 5000 serves as creation and
    // update time, and the final true is the AI flag.
    m_server.saveNewCards(u"u1"_s, u"n"_s, {ordered_json{{"answer", "一"}}, ordered_json{{"title", "t"}}}, 5000, true);
    const QList<NoteCard> cards = m_server.getCardsByFolderId(u"u1"_s, u"n"_s);
    ASSERT_EQ(cards.size(), 2);
    for (const NoteCard& c : cards) {
        EXPECT_EQ(c.cardType, u"supplement"_s);
        EXPECT_EQ(c.id->size(), 36);
        EXPECT_EQ(c.version, 1);
        EXPECT_EQ(c.createTime, 5000);
        EXPECT_EQ(c.updateTime, 5000);
        EXPECT_TRUE(c.isAiGenerated);
    }
    const platform::Rows rows = journal();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["operation"], "CREATE");
    EXPECT_EQ(rows[0]["entity_type"], "CARD");
    // The data column holds JSON text. The card's id is generated, so the test learns it from here
    // before it can look up the stored row.
    const ordered_json data = ordered_json::parse(rows[0]["data"].get<std::string>());
    ordered_json stored = test::rowOf("note_cards", data["id"].get<std::string>());
    stored.erase("is_default"); // a column the card row leaves to its default
    // The journal uses the row's own form, with snake_case keys and 1 for a true flag, so its
    // values compare directly with the columns.
    for (const auto& [key, value] : data.items())
        EXPECT_EQ(stored[key], value) << key;
    EXPECT_EQ(data["answer"], "一");
    EXPECT_EQ(data["user_id"], "u1");
    EXPECT_EQ(data["is_ai_generated"], 1);
    EXPECT_EQ(data["title"], nullptr);
}

TEST_F(NoteCardServerTest, AnEditRemovesDroppedCardsKeepsTheKeptOnesAndAddsNewOnes)
{
    // Written out in full because the title, the payload and a version above 1 must be seen to
    // survive an edit that omits them.
    DatabaseService::insert(u"note_cards"_s,
                            {{"id", "A"},
                             {"user_id", "u1"},
                             {"folder_id", "n"},
                             {"card_type", "choice"},
                             {"title", "旧标题"},
                             {"answer", "旧内容"},
                             {"extra", R"({"correct":["A"]})"},
                             {"version", 3},
                             {"create_time", 10},
                             {"update_time", 10}});
    test::insertCard("B", "n", "answer", 20);
    test::insertCard("C", "n", "item", 25);
    test::insertCard("foreign", "other", "question", 30);
    // Holds A, B and C, but not "foreign", which lies in another folder.
    const QList<NoteCard> stored = NoteCardDao::getCardsByFolderId(u"u1"_s, u"n"_s);

    // A and C are in the loaded list and get updated. B is in that list but not in the edit, so it
    // is deleted. Neither "temp_1" nor "foreign" was loaded, so both are stored as new cards under
    // fresh ids.
    m_server.updateNoteCards(u"u1"_s, u"n"_s,
                             {ordered_json{{"id", "A"}}, // no answer, title or payload
                              ordered_json{{"id", "C"}, {"answer", "新"}, {"extra", ordered_json::object()}},
                              ordered_json{{"id", "temp_1"}, {"answer", "新卡"}},
                              ordered_json{{"id", "foreign"}, {"answer", "不属于此笔记"}}},
                             stored, 9000);

    // A missing answer is stored as empty text, while a missing title, type or payload keeps the
    // stored value. Only the update time moves to 9000; version and creation time stay.
    const ordered_json a = test::rowOf("note_cards", "A");
    EXPECT_EQ(a["answer"], "");
    EXPECT_EQ(a["title"], "旧标题");
    EXPECT_EQ(a["card_type"], "choice");
    EXPECT_EQ(a["extra"], R"({"correct":["A"]})");
    EXPECT_EQ(a["version"], 3);
    EXPECT_EQ(a["create_time"], 10);
    EXPECT_EQ(a["update_time"], 9000);
    // An empty payload object clears the column, unlike a missing one, which left A's payload
    // alone.
    EXPECT_TRUE(test::rowOf("note_cards", "C")["extra"].is_null());
    EXPECT_TRUE(test::rowOf("note_cards", "B")["delete_time"].is_number_integer());
    // A real id the editor did not load never overwrites that card.
    EXPECT_EQ(test::rowOf("note_cards", "foreign")["answer"], "text foreign");
    // A, C and the two new cards; B is deleted and "foreign" stays in its own folder.
    EXPECT_EQ(NoteCardDao::getCardsByFolderId(u"u1"_s, u"n"_s).size(), 4);

    // The journal lists the deletion first, then updates and creations in the order of the edit.
    // The new ids are random, so just the prefix can be compared, along with the fact that the
    // editor's own ids were not used.
    std::vector<std::string> entries;
    for (const ordered_json& row : journal())
        entries.push_back(row["operation"].get<std::string>() + " " + row["entity_id"].get<std::string>());
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], "DELETE B");
    EXPECT_EQ(entries[1], "UPDATE A");
    EXPECT_EQ(entries[2], "UPDATE C");
    EXPECT_EQ(entries[3].substr(0, 7), "CREATE ");
    EXPECT_NE(entries[3], "CREATE temp_1");
    EXPECT_NE(entries[4], "CREATE foreign");
}

// A download deleted the note while its editor was open: the save of what
// the editor loaded writes nothing, so its cards do not come back live.
TEST_F(NoteCardServerTest, AnEditOfANoteADownloadDeletedWritesNothing)
{
    // The note and its cards carry the same deletion time, 50. The save below comes later, at 100,
    // and still must not win.
    test::insertFolder({.id = "n", .type = 1, .deleteTime = 50});
    test::insertCard("A", "n", "question", 10, 50);
    test::insertCard("B", "n", "answer", 20, 50);
    QList<NoteCard> loaded;
    for (const char* id : {"A", "B"}) {
        NoteCard card = NoteCard::fromJson(test::rowOf("note_cards", id));
        card.deleteTime.reset(); // as the editor loaded them, before the download
        loaded.append(card);
    }
    // The whole row is kept for comparison, so a change to any column of A would show.
    const ordered_json before = test::rowOf("note_cards", "A");

    EXPECT_THROW(m_server.updateNoteCards(
                     u"u1"_s, u"n"_s,
                     {ordered_json{{"id", "A"}, {"answer", "改"}}, ordered_json{{"id", "temp_1"}, {"answer", "新卡"}}},
                     loaded, 100),
                 NoteDeletedException);
    EXPECT_EQ(test::rowOf("note_cards", "A"), before);
    EXPECT_EQ(test::rowOf("note_cards", "B")["delete_time"], 50);
    // The id of a card made from "temp_1" would be unknown, so the test looks for live cards of
    // any id.
    EXPECT_TRUE(DatabaseService::query(u"note_cards"_s, {.where = u"delete_time IS NULL"_s}).empty());
    EXPECT_TRUE(journal().empty());
}

// The editor's base went stale (a download it did not follow): its edit goes
// onto the cards as stored now, and a card it never had stays.
TEST_F(NoteCardServerTest, AnEditGoesOntoTheCardsAsStoredNow)
{
    test::insertFolder({.id = "n", .type = 1});
    test::insertCard("A", "n", "answer", 10);
    // Taken before the two changes below, so it holds A with its earlier version and knows nothing
    // of B.
    const QList<NoteCard> loaded = m_server.getCardsByFolderId(u"u1"_s, u"n"_s);
    DatabaseService::database().execute(u"UPDATE note_cards SET version = 5 WHERE id = 'A'"_s);
    test::insertCard("B", "n", "supplement", 20); // another device's

    // B is missing from the edit and from the loaded list alike, so it must not be taken for a
    // card the user removed.
    m_server.updateNoteCards(u"u1"_s, u"n"_s, {ordered_json{{"id", "A"}, {"cardType", "answer"}, {"answer", "改"}}},
                             loaded, 9000);
    EXPECT_EQ(test::rowOf("note_cards", "A")["answer"], "改");
    // The version comes from the stored row, not from the stale loaded copy.
    EXPECT_EQ(test::rowOf("note_cards", "A")["version"], 5);
    EXPECT_TRUE(test::rowOf("note_cards", "B")["delete_time"].is_null());
    for (const auto& row : journal())
        EXPECT_NE(row["operation"], "DELETE");
}

TEST_F(NoteCardServerTest, AnEditorsSaveStoresTheCardsAndTheNotesNameTogetherOntoTheStoredRow)
{
    auto folders = std::make_shared<FolderServer>(nullptr, [] { return false; });
    auto cards = std::make_shared<NoteCardServer>(nullptr, newCardId, [] { return false; });
    NoteRepositoryImpl repository(folders, cards);
    test::insertFolder({.id = "P"});
    test::insertFolder({.id = "F"});
    test::insertFolder({.id = "n", .parentId = "P", .type = 1});
    test::insertCard("A", "n", "answer", 10);
    const QList<NoteCard> loaded = repository.cardsByFolderId(u"u1"_s, u"n"_s);
    // Moved meanwhile by a download.
    DatabaseService::database().execute(u"UPDATE folders SET parent_id = 'F', version = 4 WHERE id = 'n'"_s);
    const std::vector<CardInput> edit = {ordered_json{{"id", "A"}, {"cardType", "answer"}, {"answer", "改"}}};

    // A failure of the name's write leaves the cards as they were.
    DatabaseService::database().execute(
        u"CREATE TRIGGER refuse BEFORE UPDATE OF folder_name ON folders BEGIN SELECT RAISE(ABORT, 'full'); END"_s);
    // The trigger fires just for updates that name folder_name, so the card write itself is not
    // hindered and has to be undone along with its journal entry.
    EXPECT_ANY_THROW(repository.saveNoteEdits(u"u1"_s, u"n"_s, edit, loaded, u"新名"_s, 9000, CardSend::awaited));
    EXPECT_NE(test::rowOf("note_cards", "A")["answer"], "改");
    EXPECT_TRUE(journal().empty());

    DatabaseService::database().execute(u"DROP TRIGGER refuse"_s);
    // The same edit and the same loaded list work again, since the failed attempt left nothing
    // behind.
    repository.saveNoteEdits(u"u1"_s, u"n"_s, edit, loaded, u"新名"_s, 9000, CardSend::awaited);
    // The name comes from the call; parent F and version 4 come from the row as the download left
    // it, not from P, where the note was when its cards were loaded.
    const ordered_json row = test::rowOf("folders", "n");
    EXPECT_EQ(row["folder_name"], "新名");
    EXPECT_EQ(row["parent_id"], "F");
    EXPECT_EQ(row["version"], 4);
    EXPECT_EQ(test::rowOf("note_cards", "A")["answer"], "改");
}

} // namespace
} // namespace bw

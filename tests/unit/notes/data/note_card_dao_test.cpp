/*
 * Runs the card storage calls against a local database and reads the outcome back as raw rows or
 * as a folder's card list. A batch save inserts or updates by id and is all or nothing. A soft
 * delete just stamps times on the row, which hides it from the folder list, and the row stays
 * until a hard delete takes it.
 */
#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/notes/data/note_card_dao.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/notes/notes_rows.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

class NoteCardDaoTest : public test::LocalDatabaseTest
{ };

// The fixed type "answer" lets a save over a card stored as "question" show that more than the
// text is rewritten.
ordered_json cardRow(const std::string& id, const std::string& answer)
{
    return {{"id", id},         {"folder_id", "n"}, {"card_type", "answer"},  {"title", nullptr},
            {"answer", answer}, {"extra", nullptr}, {"version", 1},           {"is_ai_generated", 0},
            {"create_time", 1}, {"update_time", 2}, {"delete_time", nullptr}, {"user_id", "u1"}};
}

TEST_F(NoteCardDaoTest, SaveInsertsNewIdsUpdatesKnownOnesAndRollsBackAsAWhole)
{
    test::insertCard("old", "n", "question", 1);
    NoteCardDao::saveCardsToDb({cardRow("new", "A"), cardRow("old", "B")});
    // Both ids exist by now, so this pass only updates; the count stays at 2.
    NoteCardDao::saveCardsToDb({cardRow("new", "A"), cardRow("old", "B")});
    EXPECT_EQ(DatabaseService::query(u"note_cards"_s).size(), 2u);
    EXPECT_EQ(test::rowOf("note_cards", "old")["answer"], "B");
    EXPECT_EQ(test::rowOf("note_cards", "old")["card_type"], "answer");

    ordered_json broken = cardRow("third", "C");
    broken["answer"] = nullptr; // NOT NULL
    // The valid row stands ahead of the broken one, so its absence afterwards shows that the whole
    // batch is undone.
    EXPECT_ANY_THROW(NoteCardDao::saveCardsToDb({cardRow("fourth", "D"), broken}));
    EXPECT_TRUE(test::rowOf("note_cards", "fourth").is_null());
}

TEST_F(NoteCardDaoTest, CardsComeQuestionFirstSupplementLastEachGroupOldestFirst)
{
    // Creation times run against the wanted order: the question is newest (30) yet first, the
    // supplement oldest (5) yet last. Choice (10) and answer (20) share the middle group, where
    // time decides.
    test::insertCard("answer", "n", "answer", 20);
    test::insertCard("supplement", "n", "supplement", 5);
    test::insertCard("question", "n", "question", 30);
    test::insertCard("choice", "n", "choice", 10);
    test::insertCard("deleted", "n", "question", 1, 99);
    test::insertCard("elsewhere", "m", "question", 1);
    QStringList order;
    for (const NoteCard& c : NoteCardDao::getCardsByFolderId(u"u1"_s, u"n"_s))
        order << c.id.value_or(QString());
    EXPECT_EQ(order, (QStringList{u"question"_s, u"choice"_s, u"answer"_s, u"supplement"_s}));
}

TEST_F(NoteCardDaoTest, DeleteStampsBothTimesEvenOnDeletedCards)
{
    // Already deleted at 5, so a later stamp proves that the old time is overwritten.
    test::insertCard("a", "n", "question", 1, 5);
    test::insertCard("b", "n", "answer", 1);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    NoteCardDao::deleteCardsFromDb(u"u1"_s, {u"a"_s, u"b"_s});
    for (const char* id : {"a", "b"}) {
        SCOPED_TRACE(id);
        const ordered_json row = test::rowOf("note_cards", id);
        EXPECT_GE(row["delete_time"].get<qint64>(), before);
        EXPECT_EQ(row["delete_time"], row["update_time"]);
    }
    EXPECT_TRUE(NoteCardDao::getCardsByFolderId(u"u1"_s, u"n"_s).isEmpty());
    NoteCardDao::batchHardDelete(u"u1"_s, {u"a"_s});
    EXPECT_TRUE(test::rowOf("note_cards", "a").is_null());
}

} // namespace
} // namespace bw

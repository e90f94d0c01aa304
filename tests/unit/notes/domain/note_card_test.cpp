/*
 * Pins down how a card is read from JSON under its several key spellings and how it is written as
 * a database row and as a server body. Reading is strict for answer, title, version and times, but
 * forgiving for the payload, which becomes null when it cannot be used. The two written forms
 * differ in more than key style, since the AI flag is a number in one and a boolean in the other.
 */
#include "app/features/notes/domain/note_card.h"

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"
#include "tests/support/read_table.h"

using namespace Qt::StringLiterals;
using bw::NoteCard;
using bw::platform::Json;

TEST(NoteCard, ReaderTable)
{
    // The row key comes first, then the other spellings, so "answer" beats "card_content". A
    // numeric type or folder id becomes text, but a numeric answer or title is refused. The AI
    // flag is true for the integer 1, the text "1", "TRUE" and a JSON true; 1.0, 2 and "True" give
    // 0. The first flag key present decides, so is_ai_generated 0 hides a true ai_generated.
    const ReadCase cases[] = {
        {R"({})", "card_type", R"("supplement")"},
        {R"({"cardType":"choice"})", "card_type", R"("choice")"},
        {R"({"card_type":"item","cardType":"choice"})", "card_type", R"("item")"},
        {R"({"card_type":3})", "card_type", R"("3")"},
        {R"({"card_content":"body"})", "answer", R"("body")"},
        {R"({"answer":"a","card_content":"b"})", "answer", R"("a")"},
        {R"({"cardContent":"c"})", "answer", R"("c")"},
        {R"({})", "answer", R"("")"},
        {R"({"answer":1})", "answer", "!"},
        {R"({"cardTitle":"t"})", "title", R"("t")"},
        {R"({"title":1})", "title", "!"},
        {R"({})", "title", "null"},
        {R"({})", "folder_id", R"("")"},
        {R"({"folder_id":42})", "folder_id", R"("42")"},
        {R"({"folderId":"n"})", "folder_id", R"("n")"},
        // AI flag: first present of three keys
        {R"({"is_ai_generated":1})", "is_ai_generated", "1"},
        {R"({"is_ai_generated":2})", "is_ai_generated", "0"},
        {R"({"is_ai_generated":1.0})", "is_ai_generated", "0"},
        {R"({"isAiGenerated":"TRUE"})", "is_ai_generated", "1"},
        {R"({"isAiGenerated":"True"})", "is_ai_generated", "0"},
        {R"({"ai_generated":"1"})", "is_ai_generated", "1"},
        {R"({"ai_generated":true})", "is_ai_generated", "1"},
        {R"({"is_ai_generated":0,"ai_generated":true})", "is_ai_generated", "0"},
        {R"({})", "is_ai_generated", "0"},
        // extra never fails the read; an empty map is written as null
        {R"({"extra":"{\"hint\":\"h\"}"})", "extra", R"("{\"hint\":\"h\"}")"},
        {R"({"extra":{"correct":["A"],"multiple":false}})", "extra", R"("{\"correct\":[\"A\"],\"multiple\":false}")"},
        {R"({"extra":"[1]"})", "extra", "null"},
        {R"({"extra":"  "})", "extra", "null"},
        {R"({"extra":"not json"})", "extra", "null"},
        {R"({"extra":"{}"})", "extra", "null"},
        {R"({"extra":{}})", "extra", "null"},
        {R"({"extra":7})", "extra", "null"},
        // versions and times are integers only
        {R"({})", "version", "1"},
        {R"({"version":2.5})", "version", "!"},
        {R"({"create_time":1718000000000})", "create_time", "1718000000000"},
        {R"({"create_time":"2024-06-10T04:00:00Z"})", "create_time", "!"},
        {R"({"createTime":1718000000000})", "create_time", "null"},
    };
    // The row form is why the table expects the flag as 0 or 1 and the payload as quoted JSON
    // text.
    checkReadTable<NoteCard>(cases, [](const NoteCard& c) { return c.toJson(); });
}

TEST(NoteCard, ParseExtraKeepsTheMap)
{
    // Json built from a character pointer is a string value, not parsed JSON, so the parsing
    // happens inside parseExtra, which also copes with the spaces around the object.
    const auto extra = NoteCard::parseExtra(Json(R"( {"options":[{"key":"A","text":"x"}]} )"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->dump(), R"({"options":[{"key":"A","text":"x"}]})");
    // Null and empty text both yield no map rather than an empty one.
    EXPECT_FALSE(NoteCard::parseExtra(Json(nullptr)));
    EXPECT_FALSE(NoteCard::parseExtra(Json("")));
}

TEST(NoteCard, WritersEmitEveryKeyInOrder)
{
    NoteCard card;
    card.id = u"c-1"_s;
    card.userId = u"u1"_s;
    card.folderId = u"n1"_s;
    card.cardType = u"question"_s;
    card.answer = u"**问**"_s;
    card.createTime = 1;
    card.updateTime = 2;
    // The row form writes the flag as 0; the server body below writes it as true.
    EXPECT_EQ(
        bw::platform::dumpJson(card.toJson()),
        uR"({"id":"c-1","user_id":"u1","folder_id":"n1","card_type":"question","title":null,"answer":"**问**","extra":null,"version":1,"is_ai_generated":0,"create_time":1,"update_time":2,"delete_time":null})"_s);
    card.isAiGenerated = true;
    card.extra = Json::parse(R"({"hint":"h"})");
    EXPECT_EQ(
        bw::platform::dumpJson(card.toServerJson()),
        uR"({"id":"c-1","userId":"u1","folderId":"n1","cardType":"question","title":null,"answer":"**问**","extra":"{\"hint\":\"h\"}","version":1,"isAiGenerated":true,"createTime":1,"updateTime":2,"deleteTime":null})"_s);
    // An empty map goes out as null, so it cannot be told from a card without a payload.
    card.extra = Json::object();
    EXPECT_TRUE(card.toServerJson()["extra"].is_null());
}

TEST(NoteCard, TypeRank)
{
    // Lower ranks come first. Types such as "answer" and "fill_blank" share the middle rank, which
    // leaves their order among themselves to something other than the type.
    EXPECT_EQ(bw::cardTypeRank(u"question"_s), 0);
    EXPECT_EQ(bw::cardTypeRank(u"answer"_s), 1);
    EXPECT_EQ(bw::cardTypeRank(u"fill_blank"_s), 1);
    EXPECT_EQ(bw::cardTypeRank(u"supplement"_s), 2);
}

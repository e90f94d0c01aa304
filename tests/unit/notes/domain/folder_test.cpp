/*
 * Pins down how a folder or note is read from JSON and written in three forms: the snake_case row,
 * the camelCase server body and the partial update. The reading table sends each input through the
 * reader and looks at the result in row form, so it covers the row writer too. The written bodies
 * are compared as whole strings, which fixes key order and the treatment of nulls as well as the
 * values.
 */
#include "app/features/notes/domain/folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/qt_printers.h"
#include "tests/support/read_table.h"

using namespace Qt::StringLiterals;
using bw::Folder;
using bw::platform::Json;

TEST(Folder, ReaderTable)
{
    // Each case gives the input, the row key to look at and its expected JSON text; "!" marks
    // input the reader refuses. Where both spellings are present the row key wins, unless it is
    // null: a null note_type with noteType "choice" gives "choice". An unknown type or note type
    // falls back to 0 or "qa" without an error, whereas a level of 3.0 or "3" is refused.
    // Ancestors may be an array or JSON text and come out as compact text, with 5 turned into "5".
    const ReadCase cases[] = {
        // content type and kind
        {R"({"type":"note","note_type":"fill_blank"})", "type", "1"},
        {R"({"type":"note","note_type":"fill_blank"})", "note_type", R"("fill_blank")"},
        {R"({"type":2})", "type", "0"},
        {R"({"type":1.0})", "type", "1"},
        {R"({"type":"1"})", "type", "0"},
        {R"({"type":true})", "type", "0"},
        {R"({})", "type", "0"},
        {R"({"noteType":"choice"})", "note_type", R"("choice")"},
        {R"({"noteType":"fillBlank"})", "note_type", R"("qa")"},
        {R"({"note_type":"item","noteType":"choice"})", "note_type", R"("item")"},
        {R"({"note_type":null,"noteType":"choice"})", "note_type", R"("choice")"},
        // ids: any value becomes its text; the row key wins
        {R"({"user_id":"a","userId":"b"})", "user_id", R"("a")"},
        {R"({"userId":"b"})", "user_id", R"("b")"},
        {R"({"id":123})", "id", R"("123")"},
        {R"({"parentId":7})", "parent_id", R"("7")"},
        {R"({"parent_id":null,"parentId":"p"})", "parent_id", R"("p")"},
        // name
        {R"({"name":"n"})", "folder_name", R"("n")"},
        {R"({"folderName":"f","name":"n"})", "folder_name", R"("f")"},
        {R"({})", "folder_name", R"("")"},
        {R"({"folder_name":5})", "folder_name", "!"},
        {R"({"describe":5})", "describe", "!"},
        // integers and their defaults
        {R"({})", "level", "1"},
        {R"({"level":3})", "level", "3"},
        {R"({"level":3.0})", "level", "!"},
        {R"({"level":"3"})", "level", "!"},
        {R"({})", "note_amount", "0"},
        {R"({"note_amount":2,"noteAmount":9})", "note_amount", "2"},
        {R"({"childFolderAmount":4})", "child_folder_amount", "4"},
        {R"({})", "version", "1"},
        // ancestors
        {R"({"ancestors":"[]"})", "ancestors", R"("[]")"},
        {R"({"ancestors":["x",5]})", "ancestors", R"("[\"x\",\"5\"]")"},
        {R"({"ancestors":"[\"a\", \"b\"]"})", "ancestors", R"("[\"a\",\"b\"]")"},
        {R"({"ancestors":5})", "ancestors", "null"},
        {R"({"ancestors":"x"})", "ancestors", "!"},
        {R"({"ancestors":"{}"})", "ancestors", "!"},
        // times: row keys only, integer or ISO text
        {R"({"createTime":1718000000000})", "create_time", "null"},
        {R"({"create_time":1718000000000})", "create_time", "1718000000000"},
        {R"({"update_time":"2024-06-10T04:00:00Z"})", "update_time", "1717992000000"},
        {R"({"update_time":"soon"})", "update_time", "!"},
        {R"({"delete_time":1})", "delete_time", "1"},
    };
    checkReadTable<Folder>(cases, [](const Folder& f) { return f.toJson(); });
    // Valid JSON that is not an object is refused with the reader's own error type.
    EXPECT_THROW((void)Folder::fromJson(Json::parse("[1]")), bw::platform::JsonReadError);
}

TEST(Folder, WritersEmitEveryKeyInOrder)
{
    Folder note;
    note.id = u"n1"_s;
    note.userId = u"u1"_s;
    note.folderName = u"笔记"_s;
    note.type = bw::ContentType::note;
    note.noteType = bw::NoteType::fillBlank;
    // Goes out in both forms as a string holding JSON, not as an array, hence the escaped quotes
    // below.
    note.ancestors = QStringList{u"a"_s, u"b"_s};
    note.level = 3;
    note.createTime = 1718000000000;
    // Unset fields are written as null, not left out, so the parent, the description and two of
    // the times still appear.
    EXPECT_EQ(
        bw::platform::dumpJson(note.toJson()),
        uR"({"id":"n1","user_id":"u1","parent_id":null,"folder_name":"笔记","describe":null,"level":3,"type":1,"note_type":"fill_blank","ancestors":"[\"a\",\"b\"]","note_amount":0,"child_folder_amount":0,"version":1,"create_time":1718000000000,"update_time":null,"delete_time":null})"_s);
    EXPECT_EQ(
        bw::platform::dumpJson(note.toServerJson()),
        uR"({"id":"n1","userId":"u1","parentId":null,"folderName":"笔记","describe":null,"level":3,"type":1,"noteType":"fill_blank","ancestors":"[\"a\",\"b\"]","noteAmount":0,"childFolderAmount":0,"version":1,"createTime":1718000000000,"updateTime":null,"deleteTime":null})"_s);
}

TEST(Folder, DefaultTimeFillsCreationAndUpdateOnly)
{
    const Folder folder;
    // The given time stands in for the missing creation and update times. The deletion time stays
    // null, since a value there would mark the folder as deleted.
    const Json withDefault = folder.toJson(1718000000123);
    EXPECT_EQ(withDefault["create_time"], Json(1718000000123));
    EXPECT_EQ(withDefault["update_time"], Json(1718000000123));
    EXPECT_TRUE(withDefault["delete_time"].is_null());
    const Json without = folder.toJson();
    EXPECT_TRUE(without["create_time"].is_null());
    EXPECT_TRUE(without["update_time"].is_null());
    EXPECT_TRUE(folder.toServerJson()["createTime"].is_null());
}

TEST(Folder, PartialUpdateBodies)
{
    constexpr qint64 now = 1718000000999;
    Folder f;
    f.id = u"f1"_s;
    f.folderName = u"名"_s;
    struct Case
    {
        QStringList changed;
        const char* expected;
    };
    // The id and the update time lead each body. A named field is sent even when null, in the
    // order of the list; "bogus" is skipped and "id" is not repeated. An empty list sends what is
    // set: here the name and version 1, while the level and type that f never set are left out. A
    // named creation time that is unset takes now, but a deletion time stays null.
    const Case cases[] = {
        {{u"folderName"_s}, R"({"id":"f1","updateTime":1718000000999,"folderName":"名"})"},
        {{}, R"({"id":"f1","updateTime":1718000000999,"folderName":"名","version":1})"},
        {{u"describe"_s, u"parentId"_s, u"bogus"_s, u"id"_s},
         R"({"id":"f1","updateTime":1718000000999,"describe":null,"parentId":null})"},
        {{u"createTime"_s, u"updateTime"_s, u"deleteTime"_s},
         R"({"id":"f1","updateTime":1718000000999,"createTime":1718000000999,"deleteTime":null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(f.toPartialUpdateJson(c.changed, now).dump(), c.expected);
    }

    // With values of its own the folder keeps them: update time 5 is sent instead of now, and
    // creation time 4 as it is. Level and type now differ from their initial values and appear.
    Folder moved = f;
    moved.updateTime = 5;
    moved.parentId = u"p"_s;
    moved.level = 2;
    moved.type = bw::ContentType::note;
    moved.noteType = bw::NoteType::item;
    moved.ancestors = QStringList{u"p"_s};
    moved.createTime = 4;
    EXPECT_EQ(
        moved.toPartialUpdateJson({}, now).dump(),
        R"({"id":"f1","updateTime":5,"parentId":"p","folderName":"名","level":2,"type":1,"noteType":"item","ancestors":"[\"p\"]","version":1,"createTime":4})");
}

TEST(Folder, CopyWithChangesOnlyWhatIsGiven)
{
    Folder f;
    f.id = u"f1"_s;
    f.parentId = u"p"_s;
    f.createTime = 1;
    // Members not named in the initializer mean no change, so the parent, the creation time and
    // the id carry over from f.
    const Folder c = f.copyWith({.folderName = u"新"_s, .level = 2, .updateTime = 9});
    EXPECT_EQ(c.folderName, u"新"_s);
    EXPECT_EQ(c.level, 2);
    EXPECT_EQ(c.updateTime, 9);
    EXPECT_EQ(c.parentId, u"p"_s);
    EXPECT_EQ(c.createTime, 1);
    EXPECT_EQ(c.id, u"f1"_s);
}

TEST(Folder, NoteTypeCatalog)
{
    EXPECT_EQ(bw::noteTypeMetaOf(bw::NoteType::item).label, u"背诵"_s);
    EXPECT_EQ(bw::noteTypeMetaOf(bw::NoteType::qa).color, 0xFF2F71F0u);
    // An assertion that stops the test, because the next check reads index 2.
    ASSERT_EQ(bw::noteTypeCatalog().size(), 4);
    EXPECT_EQ(bw::noteTypeCatalog()[2].label, u"填空"_s);
    // The text form is the qualified enumerator name, which differs from the stored value
    // "fill_blank".
    EXPECT_EQ(bw::toString(bw::NoteType::fillBlank), u"NoteType.fillBlank"_s);
    EXPECT_EQ(bw::toString(bw::ContentType::note), u"ContentType.note"_s);
}

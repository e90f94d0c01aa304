/*
 * Turns a card into JSON and back, and ranks card types for sorting. Both writers walk one key
 * table, where the shape decides between the snake_case and the camelCase name, so a field added
 * there reaches rows and server payloads together. Reading does not use the table: fromJson looks
 * its keys up by hand, so a new field needs a line there as well. The extra payload comes in
 * through parseExtra and goes out through extraText, which turns it into text for both shapes.
 */
#include "app/features/notes/domain/note_card.h"

#include <array>

#include "platform/json/json_shape.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;
using platform::Shape;

namespace {

// The 12 is part of the array's type and has to grow with the list, or a thirteenth entry does not
// compile.
constexpr std::array<platform::ShapeKey<NoteCard>, 12> cardKeys{{
    {"id", "id", [](const NoteCard& c, Shape) { return platform::jsonText(c.id); }},
    {"user_id", "userId", [](const NoteCard& c, Shape) { return platform::jsonText(c.userId); }},
    {"folder_id", "folderId", [](const NoteCard& c, Shape) { return platform::jsonText(c.folderId); }},
    {"card_type", "cardType", [](const NoteCard& c, Shape) { return platform::jsonText(c.cardType); }},
    {"title", "title", [](const NoteCard& c, Shape) { return platform::jsonText(c.title); }},
    {"answer", "answer", [](const NoteCard& c, Shape) { return platform::jsonText(c.answer); }},
    {"extra", "extra", [](const NoteCard& c, Shape) { return platform::jsonText(NoteCard::extraText(c.extra)); }},
    {"version", "version", [](const NoteCard& c, Shape) { return Json(static_cast<std::int64_t>(c.version)); }},
    {"is_ai_generated", "isAiGenerated",
     [](const NoteCard& c, Shape s) {
         // A row holds the flag as 1 or 0 and the server payload as a JSON boolean; readAiFlag
         // takes either back.
         return s == Shape::row ? Json(c.isAiGenerated ? 1 : 0) : Json(c.isAiGenerated);
     }},
    {"create_time", "createTime", [](const NoteCard& c, Shape) { return platform::jsonInt(c.createTime); }},
    {"update_time", "updateTime", [](const NoteCard& c, Shape) { return platform::jsonInt(c.updateTime); }},
    {"delete_time", "deleteTime", [](const NoteCard& c, Shape) { return platform::jsonInt(c.deleteTime); }},
}};

// Lenient where the other readers may throw: a missing flag or one of an unexpected kind counts as
// false and does not fail the card.
bool readAiFlag(const platform::Field& f)
{
    if (!f.isPresent())
        return false;
    const Json& v = *f.value;
    if (v.is_boolean())
        return v.get<bool>();
    // The library counts unsigned numbers as integers too, so the value is read in the type it is
    // held in. Just 1 is true; 0, 2 and -1 are false.
    if (v.is_number_integer())
        return v.is_number_unsigned() ? v.get<std::uint64_t>() == 1 : v.get<std::int64_t>() == 1;
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        // Exact spellings: "True" or " 1" gives false.
        return s == "true" || s == "1" || s == "TRUE";
    }
    return false;
}

} // namespace

std::optional<Json> NoteCard::parseExtra(const Json& value)
{
    if (value.is_object())
        return value;
    if (!value.is_string())
        return std::nullopt;
    const QString text = platform::fromUtf8(value.get_ref<const std::string&>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    std::optional<Json> decoded = platform::parseJson(text);
    // Valid JSON of another kind, such as "[1]" or "5", is dropped just like text that does not
    // parse.
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    return decoded;
}

// parseExtra keeps an empty object, so a card read with "{}" holds one in memory and is still
// written as null here.
std::optional<QString> NoteCard::extraText(const std::optional<Json>& extra)
{
    // An empty payload is no payload, on every path that stores or sends it.
    if (!extra || !extra->is_object() || extra->empty())
        return std::nullopt;
    return platform::dumpJson(*extra);
}

Json NoteCard::toJson() const
{
    return platform::writeShape<NoteCard>(*this, cardKeys, Shape::row);
}

Json NoteCard::toServerJson() const
{
    return platform::writeShape<NoteCard>(*this, cardKeys, Shape::server);
}

NoteCard NoteCard::fromJson(const Json& map)
{
    using platform::field;
    using platform::firstPresent;
    platform::requireObject(map);
    NoteCard c;
    c.id = platform::readAnyText(field(map, "id"));
    c.userId = platform::readAnyText(firstPresent(map, {"user_id", "userId"}));
    c.folderId = platform::readAnyText(firstPresent(map, {"folder_id", "folderId"})).value_or(QString());
    // A missing type becomes supplement, as in a fresh NoteCard, and so ranks last in
    // cardTypeRank.
    c.cardType = platform::readAnyText(firstPresent(map, {"card_type", "cardType"})).value_or(u"supplement"_s);
    c.title = platform::readText(firstPresent(map, {"title", "card_title", "cardTitle"}));
    c.answer = platform::readText(firstPresent(map, {"answer", "card_content", "cardContent"})).value_or(QString());
    if (const platform::Field extra = field(map, "extra"); extra.isPresent())
        c.extra = parseExtra(*extra.value);
    c.version = platform::readInteger(field(map, "version")).value_or(1);
    c.isAiGenerated = readAiFlag(firstPresent(map, {"is_ai_generated", "isAiGenerated", "ai_generated"}));
    c.createTime = platform::readInteger(field(map, "create_time"));
    c.updateTime = platform::readInteger(field(map, "update_time"));
    c.deleteTime = platform::readInteger(field(map, "delete_time"));
    return c;
}

// Types not named here fall between questions and supplements, so an unknown type still has a
// definite place.
int cardTypeRank(const QString& cardType)
{
    if (cardType == u"question"_s)
        return 0;
    if (cardType == u"supplement"_s)
        return 2;
    return 1;
}

} // namespace bw

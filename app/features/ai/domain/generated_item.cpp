/*
 * Reads one generated item from JSON, accepting two spellings for some keys and falling back to
 * defaults for absent ones. Answer and difficulty stay empty optionals when no text is found, so
 * later code can tell missing from given.
 */
#include "app/features/ai/domain/generated_item.h"

#include <nlohmann/json.hpp>

namespace bw {

namespace {

std::optional<QString> anyText(const platform::Json& object, std::initializer_list<std::string_view> keys)
{
    return platform::readAnyText(platform::firstPresent(object, keys));
}

} // namespace

GeneratedItem GeneratedItem::fromJson(const platform::Json& object)
{
    GeneratedItem item;
    item.id = anyText(object, {"id"}).value_or(QString());
    item.noteType = anyText(object, {"note_type", "noteType"}).value_or(QStringLiteral("qa"));
    item.stem = anyText(object, {"stem", "question"}).value_or(QString());
    item.answer = anyText(object, {"answer"});
    // An extra of another kind than an object is passed over, which keeps the field's promise of
    // holding an object.
    if (const platform::Field extra = platform::field(object, "extra"); extra.isPresent() && extra.value->is_object())
        item.extra = *extra.value;
    item.difficulty = anyText(object, {"difficulty"});
    // Without a real boolean the item keeps its default and stays selected.
    if (const platform::Field selected = platform::field(object, "selected");
        selected.isPresent() && selected.value->is_boolean())
        item.selected = selected.value->get<bool>();
    return item;
}

} // namespace bw

/*
 * Reads and writes the `extra` JSON of cards through one typed struct for each card type that has
 * one. The read functions go through objectOrEmpty and the member helpers, which report a missing
 * or mistyped value as absent, so a default takes its place. The functions that switch on card
 * type build on this: defaultCardExtra writes a blank struct, cardExtraHasText reads before it
 * tests, and importedCardExtra copies the model's values unchecked, leaving the leniency to a
 * later read.
 */
#include "app/shared/card_extra/card_extra.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace bw {

using platform::Json;

namespace {

// Returns a reference, not a copy: either into `extra`, which must then outlive its use, or to the
// one static empty object.
const Json& objectOrEmpty(const std::optional<Json>& extra)
{
    static const Json empty = Json::object();
    return extra && extra->is_object() ? *extra : empty;
}

// A key that holds JSON null gives a non-null pointer, so a caller that wants null treated as
// missing must test for it, as importedCardExtra does. The pointer is valid only while `object`
// is.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> textMember(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return platform::fromUtf8(value->get_ref<const std::string&>());
}

const Json* arrayMember(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value && value->is_array() ? value : nullptr;
}

// List entries in text form; null entries read as "".
QStringList textsOf(const Json& array)
{
    QStringList out;
    for (const Json& entry : array)
        out.append(entry.is_null() ? QString() : platform::textOf(entry));
    return out;
}

Json textArray(const QStringList& texts)
{
    Json out = Json::array();
    for (const QString& text : texts)
        out.push_back(platform::jsonText(text));
    return out;
}

} // namespace

// Adds the index to the code of 'A' (65), so 3 gives 68, "D". The range is not checked here: 26
// would give "[".
QString choiceOptionKey(int index)
{
    return QString(QChar(u'A' + index));
}

ChoiceExtra readChoiceExtra(const std::optional<Json>& extra)
{
    const Json& object = objectOrEmpty(extra);
    ChoiceExtra out;
    if (const Json* options = arrayMember(object, "options")) {
        for (const Json& entry : *options) {
            if (!entry.is_object())
                continue;
            // An object entry is kept even with both members missing; a dropped non-object makes
            // later options move up. [{"key": "A"}, 5, {"key": "C"}] gives two options, neither
            // with a text.
            out.options.push_back(
                ChoiceOption{textMember(entry, "key").value_or(QString()), textMember(entry, "text")});
        }
    }
    if (const Json* correct = arrayMember(object, "correct"))
        out.correct = textsOf(*correct);
    else if (const std::optional<QString> single = textMember(object, "correct"))
        out.correct = QStringList{*single}; // a model may answer with one text
    // Only a JSON boolean counts; the text "true" leaves the default false.
    if (const Json* multiple = member(object, "multiple"); multiple && multiple->is_boolean())
        out.multiple = multiple->get<bool>();
    out.analysis = textMember(object, "analysis").value_or(QString());
    return out;
}

FillBlankExtra readFillBlankExtra(const std::optional<Json>& extra)
{
    FillBlankExtra out;
    if (const Json* blanks = arrayMember(objectOrEmpty(extra), "blanks")) {
        for (const Json& entry : *blanks) {
            if (!entry.is_object())
                continue;
            FillBlank blank;
            // Unlike "correct", a single text is not accepted here: "answers": "x" leaves the list
            // empty, yet the blank itself is still added.
            if (const Json* answers = arrayMember(entry, "answers"))
                blank.answers = textsOf(*answers);
            blank.hint = textMember(entry, "hint").value_or(QString());
            out.blanks.push_back(std::move(blank));
        }
    }
    return out;
}

ItemExtra readItemExtra(const std::optional<Json>& extra)
{
    return ItemExtra{textMember(objectOrEmpty(extra), "hint").value_or(QString())};
}

Json writeChoiceExtra(const ChoiceExtra& extra)
{
    Json options = Json::array();
    for (const ChoiceOption& option : extra.options) {
        Json entry = Json::object();
        entry["key"] = platform::jsonText(option.key);
        // Reading tells a missing text from an empty one, but writing does not: none becomes "",
        // so an option read back may no longer compare equal.
        entry["text"] = platform::jsonText(option.text.value_or(QString()));
        options.push_back(std::move(entry));
    }
    // The keys come out in the order of these assignments, so moving a line changes the stored
    // text.
    Json out = Json::object();
    out["options"] = std::move(options);
    out["correct"] = textArray(extra.correct);
    out["multiple"] = extra.multiple;
    out["analysis"] = platform::jsonText(extra.analysis);
    return out;
}

Json writeFillBlankExtra(const FillBlankExtra& extra)
{
    Json blanks = Json::array();
    for (const FillBlank& blank : extra.blanks) {
        Json entry = Json::object();
        entry["answers"] = textArray(blank.answers);
        entry["hint"] = platform::jsonText(blank.hint);
        blanks.push_back(std::move(entry));
    }
    Json out = Json::object();
    out["blanks"] = std::move(blanks);
    return out;
}

Json writeItemExtra(const ItemExtra& extra)
{
    Json out = Json::object();
    out["hint"] = platform::jsonText(extra.hint);
    return out;
}

std::optional<Json> defaultCardExtra(const QString& cardType)
{
    if (cardType == card_types::choice) {
        constexpr int defaultOptions = 4;
        ChoiceExtra extra;
        for (int i = 0; i < defaultOptions; ++i)
            extra.options.push_back(ChoiceOption{choiceOptionKey(i), QString()});
        return writeChoiceExtra(extra);
    }
    if (cardType == card_types::fillBlank)
        return writeFillBlankExtra(FillBlankExtra{{FillBlank{QStringList{QString()}, QString()}}});
    if (cardType == card_types::item)
        return writeItemExtra(ItemExtra{});
    return std::nullopt;
}

bool cardExtraHasText(const QString& cardType, const std::optional<Json>& extra)
{
    // Whitespace alone is no text. As option keys are not looked at either, what defaultCardExtra
    // returns counts as having no text for each type.
    const auto written = [](const QString& text) { return !text.trimmed().isEmpty(); };
    if (cardType == card_types::choice) {
        const ChoiceExtra choice = readChoiceExtra(extra);
        return written(choice.analysis)
            || std::any_of(choice.options.begin(), choice.options.end(),
                           [&](const ChoiceOption& o) { return written(o.text.value_or(QString())); });
    }
    if (cardType == card_types::fillBlank) {
        const FillBlankExtra fill = readFillBlankExtra(extra);
        return std::any_of(fill.blanks.begin(), fill.blanks.end(), [&](const FillBlank& b) {
            return written(b.hint) || std::any_of(b.answers.begin(), b.answers.end(), written);
        });
    }
    if (cardType == card_types::item)
        return written(readItemExtra(extra).hint);
    return false;
}

std::optional<Json> importedCardExtra(const QString& cardType, const Json& modelCard)
{
    // Copies whatever JSON type the model gave; null and missing both give the fallback, as does a
    // modelCard that is not an object. For a choice card, {"correct": "B"} is stored as that text
    // beside "options": [] and "analysis": "", and readChoiceExtra later turns it into the one key
    // "B".
    const auto given = [&modelCard](const char* key, Json fallback) {
        const Json* value = member(modelCard, key);
        return value && !value->is_null() ? *value : fallback;
    };
    if (cardType == card_types::choice) {
        Json out = Json::object();
        out["options"] = given("options", Json::array());
        out["correct"] = given("correct", Json::array());
        out["analysis"] = given("analysis", "");
        return out;
    }
    if (cardType == card_types::fillBlank) {
        Json out = Json::object();
        out["blanks"] = given("blanks", Json::array());
        return out;
    }
    return std::nullopt;
}

} // namespace bw

#pragma once

// The structured part (`extra`) of choice, fill-in-the-blank and recitation
// cards: one JSON object stored and sent as JSON text with the card.
//
// Readers are lenient and shared by everything that reads the format: a
// missing or null `extra` is an empty object, a key of another JSON type is
// absent, entries of "options" and "blanks" that are not objects are skipped,
// and a single text under "correct" counts as one key.
// Writers emit the keys in the order below (never sorted).

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/json/json.h"

namespace bw {

namespace card_types {
inline constexpr auto choice = u"choice";
inline constexpr auto fillBlank = u"fill_blank";
inline constexpr auto item = u"item";
} // namespace card_types

inline constexpr int minChoiceOptions = 2;
inline constexpr int maxChoiceOptions = 26;

struct ChoiceOption
{
    QString key;                 // "" when absent or not a text
    std::optional<QString> text; // none when absent or not a text

    bool operator==(const ChoiceOption&) const = default;
};

// {"options": [{"key", "text"}], "correct": [keys], "multiple": false, "analysis": text}
struct ChoiceExtra
{
    std::vector<ChoiceOption> options = {};
    QStringList correct = {};
    bool multiple = false;
    QString analysis = {};

    bool operator==(const ChoiceExtra&) const = default;
};

struct FillBlank
{
    QStringList answers = {}; // the first one is the standard answer
    QString hint = {};

    bool operator==(const FillBlank&) const = default;
};

// {"blanks": [{"answers": [texts], "hint": text}]}
struct FillBlankExtra
{
    std::vector<FillBlank> blanks = {};

    bool operator==(const FillBlankExtra&) const = default;
};

// {"hint": text}
struct ItemExtra
{
    QString hint = {};

    bool operator==(const ItemExtra&) const = default;
};

// The capital letter of an option by its position: 0 is "A", 25 is "Z".
[[nodiscard]] QString choiceOptionKey(int index);

[[nodiscard]] ChoiceExtra readChoiceExtra(const std::optional<platform::Json>& extra);
[[nodiscard]] FillBlankExtra readFillBlankExtra(const std::optional<platform::Json>& extra);
[[nodiscard]] ItemExtra readItemExtra(const std::optional<platform::Json>& extra);

// All four keys; an option without text is written with "".
[[nodiscard]] platform::Json writeChoiceExtra(const ChoiceExtra& extra);
[[nodiscard]] platform::Json writeFillBlankExtra(const FillBlankExtra& extra);
[[nodiscard]] platform::Json writeItemExtra(const ItemExtra& extra);

// Whether the user wrote anything into a card's extra: an option, the
// analysis, a blank's answer or hint, or a recitation hint that is not blank.
// A chosen option alone is no text.
[[nodiscard]] bool cardExtraHasText(const QString& cardType, const std::optional<platform::Json>& extra);

// What a new note of the type stores; none for types without `extra`.
[[nodiscard]] std::optional<platform::Json> defaultCardExtra(const QString& cardType);

// What the AI import stores from one card of the model's answer: choice keeps
// "options", "correct" and "analysis" as given (empty when missing), without
// "multiple"; fill_blank keeps "blanks"; other types store none.
[[nodiscard]] std::optional<platform::Json> importedCardExtra(const QString& cardType, const platform::Json& modelCard);

} // namespace bw

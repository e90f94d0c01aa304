#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace bw {

// Requested counts per question type, in the order of the model calls. Never
// a map: a sorted map would reorder the calls and the item ids.
using NoteTypeCounts = std::vector<std::pair<QString, int>>;

// One item the model generated, as the generator hands it on.
struct GeneratedItem
{
    QString id; // "d1", "d2", ... within one generation
    QString noteType = QStringLiteral("qa");
    QString stem;
    std::optional<QString> answer;
    std::optional<platform::Json> extra; // an object, for choice and fill_blank
    std::optional<QString> difficulty;
    bool selected = true;

    [[nodiscard]] static GeneratedItem fromJson(const platform::Json& object);

    bool operator==(const GeneratedItem&) const = default;
};

// What one generation gave: its items, and how many more the model wrote
// that were left out because a text of theirs is longer than a card holds.
struct AiGeneration
{
    QList<GeneratedItem> items;
    int tooLong = 0;

    bool operator==(const AiGeneration&) const = default;
};

} // namespace bw

#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace bw {

// One card of a note (table `note_cards`).
struct NoteCard
{
    std::optional<QString> id; // "temp_…"/"edit_…" or none until stored
    std::optional<QString> userId;
    QString folderId; // the owning note's id
    QString cardType = QStringLiteral("supplement");
    std::optional<QString> title;
    QString answer;                      // card Markdown
    std::optional<platform::Json> extra; // object of choice, fill-in and item cards
    qint64 version = 1;
    bool isAiGenerated = false;
    std::optional<qint64> createTime; // epoch milliseconds
    std::optional<qint64> updateTime;
    std::optional<qint64> deleteTime;

    // Neither map fills in times. An absent or empty `extra` is written as null.
    [[nodiscard]] platform::Json toJson() const;
    [[nodiscard]] platform::Json toServerJson() const;
    // A card from a row or a payload; throws platform::JsonReadError.
    // Times only under the row keys and only as integers.
    [[nodiscard]] static NoteCard fromJson(const platform::Json& map);
    // An object, or the JSON text of one; none for anything else (never fails).
    [[nodiscard]] static std::optional<platform::Json> parseExtra(const platform::Json& value);
    // The stored and sent text of a payload: compact JSON, or none when empty.
    [[nodiscard]] static std::optional<QString> extraText(const std::optional<platform::Json>& extra);

    bool operator==(const NoteCard&) const = default;
};

// Sort rank of a card type within a note: question 0, supplement 2, others 1.
[[nodiscard]] int cardTypeRank(const QString& cardType);

} // namespace bw

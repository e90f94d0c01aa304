#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/json/json.h"

namespace bw {

// What the review reads of a choice or fill-in card's `extra`. Values of an
// unexpected kind never fail: they read as absent.
struct StructuredExtra
{
    struct Option
    {
        QString key;
        QString text;
        bool operator==(const Option&) const = default;
    };
    struct Blank
    {
        int position = 0;                   // 1-based among every entry of "blanks"
        std::optional<QString> firstAnswer; // none when "answers" is no list or is empty
        bool operator==(const Blank&) const = default;
    };

    QList<Option> options;   // map entries only
    QStringList correctKeys; // a single text counts as one key
    std::optional<QString> analysis;
    QList<Blank> blanks;  // map entries only
    int blankEntries = 0; // every entry of "blanks", maps or not

    [[nodiscard]] static StructuredExtra read(const std::optional<platform::Json>& extra);
    [[nodiscard]] bool isCorrectKey(const QString& key) const { return correctKeys.contains(key); }
};

enum class Verdict { correct, wrong, none };

// Option keys compare case-sensitively.
[[nodiscard]] Verdict isCorrect(const StructuredExtra& extra, const std::optional<QString>& selectedKey);
// inputs[i] is the text typed for the i-th map blank; blank answers compare
// trimmed and case-insensitively, and only the first accepted answer counts.
[[nodiscard]] Verdict isCorrect(const StructuredExtra& extra, const QStringList& inputs);
[[nodiscard]] std::optional<int> suggestedGrade(Verdict verdict, bool isFsrs7);
// "作答正确 · 建议评分 …"; empty for no verdict.
[[nodiscard]] QString suggestionText(Verdict verdict, bool isFsrs7);

} // namespace bw

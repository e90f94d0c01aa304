/*
 * Turns a request's counts and a generated item into what an import writes: bounded counts per
 * question type, a folder name, a note title and card maps. The functions keep no state, so each
 * result follows from the arguments. cardInputsOf builds its maps with the local card helper.
 */
#include "app/features/ai/domain/ai_import_rules.h"

#include <algorithm>

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include "app/features/ai/domain/ai_messages.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int minCount = 1;
constexpr int maxCount = 50;
constexpr int defaultCount = 10;
constexpr qsizetype titleLength = 60;

// An absent extra is written as JSON null, so each map carries the same four keys.
platform::Json card(const QString& title, const QString& answer, const QString& cardType,
                    const std::optional<platform::Json>& extra)
{
    platform::Json out = platform::Json::object();
    out["title"] = platform::toUtf8(title);
    out["answer"] = platform::toUtf8(answer);
    out["cardType"] = platform::toUtf8(cardType);
    out["extra"] = extra ? *extra : platform::Json(nullptr);
    return out;
}

} // namespace

NoteTypeCounts AiImportRules::normalizeCounts(const std::optional<NoteTypeCounts>& counts,
                                              const QString& pendingNoteType)
{
    NoteTypeCounts out;
    if (counts) {
        for (const auto& [rawKey, value] : *counts) {
            const QString key = rawKey.trimmed().toLower();
            if (key != u"qa"_s && key != u"choice"_s && key != u"fill_blank"_s)
                continue;
            // Dropped before the clamp, which would raise a 0 to 1.
            if (value <= 0)
                continue;
            // Searching a vector keeps the order of the request: "QA" 3, "choice" 80, "qa" 5 gives
            // qa 5, then choice 50.
            const auto existing = std::find_if(out.begin(), out.end(),
                                               [&key](const auto& entry) { return entry.first == key; });
            const int count = std::clamp(value, minCount, maxCount);
            if (existing != out.end())
                existing->second = count;
            else
                out.emplace_back(key, count);
        }
    }
    // The pending type goes in as given, without the trimming and the check above.
    if (out.empty())
        out.emplace_back(pendingNoteType, defaultCount);
    return out;
}

QString AiImportRules::containerName(const QDateTime& localTime)
{
    return ai_messages::containerPrefix + localTime.toString(u"MM.dd HH:mm"_s);
}

QString AiImportRules::noteTitleOf(const QString& stem)
{
    static const QRegularExpression whiteSpace(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
    QString title = QString(stem).replace(whiteSpace, u" "_s).trimmed();
    if (title.isEmpty())
        return ai_messages::untitledNote;
    if (title.size() > titleLength) {
        // Lengths count UTF-16 units. If unit 60 is the first half of a pair, 59 units are kept
        // before the ellipsis.
        qsizetype cut = titleLength;
        if (title.at(cut - 1).isHighSurrogate())
            --cut;
        title = title.left(cut) + u"…"_s;
    }
    return title;
}

std::vector<platform::Json> AiImportRules::cardInputsOf(const GeneratedItem& item)
{
    // Choice and fill-in items stay one card with their extra; another type becomes a question
    // card and an answer card, with empty text for a missing answer.
    if (item.noteType == u"choice"_s || item.noteType == u"fill_blank"_s)
        return {card(u"题目"_s, item.stem, item.noteType, item.extra)};
    return {card(u"问题"_s, item.stem, u"question"_s, std::nullopt),
            card(u"答案"_s, item.answer.value_or(QString()), u"answer"_s, std::nullopt)};
}

} // namespace bw

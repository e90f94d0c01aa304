#include "app/features/review_page/presentation/structured_answer_check.h"

#include <nlohmann/json.hpp>

#include "app/features/review/presentation/review_grades.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// How a value shows as text: strings as they are, numbers and flags as JSON
// writes them (2 stays "2"), null as nothing.
QString textForm(const platform::Json& value)
{
    if (value.is_string())
        return platform::fromUtf8(value.get_ref<const std::string&>());
    if (value.is_null())
        return {};
    return platform::dumpJson(value);
}

QString textAt(const platform::Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? QString() : textForm(*it);
}

QString normalised(const QString& text)
{
    return text.trimmed().toLower();
}

} // namespace

StructuredExtra StructuredExtra::read(const std::optional<platform::Json>& extra)
{
    StructuredExtra out;
    if (!extra || !extra->is_object())
        return out;
    const platform::Json& e = *extra;

    if (const auto options = e.find("options"); options != e.end() && options->is_array()) {
        for (const platform::Json& option : *options) {
            if (option.is_object())
                out.options.append({textAt(option, "key"), textAt(option, "text")});
        }
    }
    if (const auto correct = e.find("correct"); correct != e.end()) {
        if (correct->is_array()) {
            for (const platform::Json& key : *correct) {
                if (!key.is_null())
                    out.correctKeys.append(textForm(key));
            }
        } else if (correct->is_string()) {
            out.correctKeys.append(textForm(*correct));
        }
    }
    if (const auto analysis = e.find("analysis"); analysis != e.end() && analysis->is_string())
        out.analysis = textForm(*analysis);
    if (const auto blanks = e.find("blanks"); blanks != e.end() && blanks->is_array()) {
        out.blankEntries = static_cast<int>(blanks->size());
        int position = 0;
        for (const platform::Json& blank : *blanks) {
            ++position;
            if (!blank.is_object())
                continue;
            Blank b{.position = position, .firstAnswer = std::nullopt};
            if (const auto answers = blank.find("answers");
                answers != blank.end() && answers->is_array() && !answers->empty())
                b.firstAnswer = textForm(answers->front());
            out.blanks.append(b);
        }
    }
    return out;
}

Verdict isCorrect(const StructuredExtra& extra, const std::optional<QString>& selectedKey)
{
    if (!selectedKey || extra.correctKeys.isEmpty())
        return Verdict::none;
    return extra.isCorrectKey(*selectedKey) ? Verdict::correct : Verdict::wrong;
}

Verdict isCorrect(const StructuredExtra& extra, const QStringList& inputs)
{
    if (extra.blanks.isEmpty() || extra.blankEntries == 0)
        return Verdict::none;
    for (qsizetype i = 0; i < extra.blanks.size(); ++i) {
        const std::optional<QString>& expected = extra.blanks[i].firstAnswer;
        if (!expected)
            return Verdict::none;
        const QString given = i < inputs.size() ? inputs[i] : QString();
        if (normalised(*expected) != normalised(given))
            return Verdict::wrong;
    }
    return Verdict::correct;
}

std::optional<int> suggestedGrade(Verdict verdict, bool isFsrs7)
{
    switch (verdict) {
    case Verdict::correct:
        return isFsrs7 ? 3 : 4;
    case Verdict::wrong:
        return isFsrs7 ? 0 : 1;
    case Verdict::none:
        break;
    }
    return std::nullopt;
}

QString suggestionText(Verdict verdict, bool isFsrs7)
{
    const std::optional<int> grade = suggestedGrade(verdict, isFsrs7);
    if (!grade)
        return {};
    const bool correct = verdict == Verdict::correct;
    QString gradeText;
    if (isFsrs7)
        gradeText = correct ? u"Good（记得）"_s : u"Again（忘记）"_s;
    else
        gradeText = QString::number(*grade) + u"（"_s + gradeLabel(*grade, false) + u"）"_s;
    return u"作答"_s + (correct ? u"正确"_s : u"错误"_s) + u" · 建议评分 "_s + gradeText;
}

} // namespace bw

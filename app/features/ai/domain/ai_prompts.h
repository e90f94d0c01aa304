#pragma once

#include <QString>

#include "platform/core/app_exception.h"
#include "platform/json/json.h"

namespace bw {

// A model reply without a readable JSON array; the generator keeps it to itself.
class AiFormatException : public AppException
{
public:
    using AppException::AppException;
};

// The most a source (pasted, read from a document, or transcribed) may hold,
// in characters: well past what a model reads in one prompt, and a bound on
// what a document read keeps in memory and each call sends.
inline constexpr qsizetype maxSourceTextChars = 200'000;

// The prompt texts that decide what the model produces, and the reader of its replies.
class AiPrompts
{
public:
    AiPrompts() = delete;

    [[nodiscard]] static QString qaGeneratePrompt(const QString& content);
    [[nodiscard]] static QString choiceGeneratePrompt(const QString& content);
    [[nodiscard]] static QString fillBlankGeneratePrompt(const QString& content);
    // "choice", "fill_blank", and the question-and-answer prompt for any other type.
    [[nodiscard]] static QString promptFor(const QString& type, const QString& content);
    [[nodiscard]] static QString systemMessageFor(const QString& type, int count);
    [[nodiscard]] static QString imagePrompt();
    [[nodiscard]] static QString imageInstruction();

    // The JSON array inside a reply, fenced or with prose around it; throws
    // AiFormatException when there is none.
    [[nodiscard]] static platform::Json parseJsonArray(const QString& reply);
};

} // namespace bw

#pragma once

#include "platform/core/app_exception.h"

namespace bw {

// Every failure of a model call. The message is the finished Chinese text
// shown to the user; cause is the underlying failure's text, or the raw reply
// body for status failures (kept for inspection, never logged).
class AiChatException : public AppException
{
public:
    AiChatException(int statusCode, QString message, QString cause = {})
        : AppException(std::move(message))
        , m_statusCode(statusCode)
        , m_cause(std::move(cause))
    {
    }

    [[nodiscard]] int statusCode() const noexcept { return m_statusCode; }
    [[nodiscard]] const QString& cause() const noexcept { return m_cause; }

private:
    int m_statusCode;
    QString m_cause;
};

// A file that gives the model nothing to work on (unreadable, too large, of a
// kind we cannot read, or without text): the input's fault, which another
// try with the same file cannot mend.
class AiInputException : public AppException
{
public:
    using AppException::AppException;
};

// No complete model configuration to run a generation with.
class AiConfigMissingException : public AppException
{
public:
    AiConfigMissingException();
};

} // namespace bw

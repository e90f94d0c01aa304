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
    // Whether the model settings are what to mend: a refused key (401, 403),
    // an address or model the service does not know (404), a request it
    // refuses as such (400), or an address that cannot be reached or read.
    // Anything else (an overloaded or failing service, a limit, a time-out)
    // may pass on another try.
    [[nodiscard]] bool pointsToSettings() const noexcept
    {
        return m_badAddress || m_statusCode == 400 || m_statusCode == 401 || m_statusCode == 403 || m_statusCode == 404;
    }
    [[nodiscard]] static AiChatException badAddress(QString message, QString cause = {})
    {
        AiChatException e(0, std::move(message), std::move(cause));
        e.m_badAddress = true;
        return e;
    }

private:
    int m_statusCode;
    QString m_cause;
    bool m_badAddress = false;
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

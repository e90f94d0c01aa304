#pragma once

#include "platform/core/app_exception.h"

namespace bw {

// What the sync service raises; retryable says whether trying again can help.
class NetworkException : public AppException
{
public:
    NetworkException(QString message, bool retryable)
        : AppException(std::move(message))
        , m_retryable(retryable)
    {
    }

    [[nodiscard]] bool retryable() const noexcept { return m_retryable; }
    [[nodiscard]] QString toString() const { return QStringLiteral("NetworkException: ") + message(); }

private:
    bool m_retryable;
};

} // namespace bw

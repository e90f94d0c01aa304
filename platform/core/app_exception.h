#pragma once

#include <exception>
#include <string>

#include <QString>

namespace bw {

// Base of every failure the application raises on purpose; carries the
// user-facing (Chinese) message that screens show after "…失败：".
class AppException : public std::exception
{
public:
    explicit AppException(QString message);

    [[nodiscard]] const QString& message() const noexcept { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

} // namespace bw

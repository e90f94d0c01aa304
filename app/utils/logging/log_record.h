#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace bw {

enum class LogLevel { debug, info, warning, error, fatal };

struct CallerFrame
{
    QString className;
    QString methodName;
    bool operator==(const CallerFrame&) const = default;
};

struct LogRecord
{
    LogLevel level = LogLevel::debug;
    QString message;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
    QDateTime time;                                   // local time, taken when the record is made
    std::optional<CallerFrame> caller = std::nullopt; // where the logging call is; a trace's frame wins
};

} // namespace bw

#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace bw {

enum class LogLevel { debug, info, warning, error, fatal };

struct LogRecord
{
    LogLevel level = LogLevel::debug;
    QString message;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
    QDateTime time;   // local time, taken when the record is made
};

} // namespace bw

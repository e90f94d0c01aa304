#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "app/utils/logging/log_record.h"

namespace bw {

class LogFile;

struct CallerFrame
{
    QString className;
    QString methodName;
    bool operator==(const CallerFrame&) const = default;
};

// Turns a record into its one line and hands the line to the log file.
class AppLogPrinter
{
public:
    explicit AppLogPrinter(LogFile& file) : m_file(file) {}

    [[nodiscard]] QStringList log(const LogRecord& record);
    [[nodiscard]] static QString formatMessage(const LogRecord& record);
    [[nodiscard]] static std::optional<CallerFrame> callerFrame(const QString& stackTrace);

private:
    LogFile& m_file;
};

} // namespace bw

#pragma once

#include <optional>
#include <string_view>

#include <QString>
#include <QStringList>

#include "app/utils/logging/log_record.h"

namespace bw {

class LogFile;

// Turns a record into its one line and hands the line to the log file.
class AppLogPrinter
{
public:
    explicit AppLogPrinter(LogFile& file)
        : m_file(file)
    {
    }

    [[nodiscard]] QStringList log(const LogRecord& record);
    [[nodiscard]] static QString formatMessage(const LogRecord& record);
    [[nodiscard]] static std::optional<CallerFrame> callerFrame(const QString& stackTrace);
    // The class (or, outside a class, the source file's name) and the function
    // of a compiler's function name such as "void bw::Foo::bar(int)::<lambda()>".
    [[nodiscard]] static std::optional<CallerFrame> callerFrameOf(std::string_view functionName,
                                                                  std::string_view fileName);

private:
    LogFile& m_file;
};

} // namespace bw

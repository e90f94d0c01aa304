#include "app/utils/logging/app_log_printer.h"

#include <QRegularExpression>

#include "app/utils/logging/log_file.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int levelWidth = 7;

QString levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return u"DEBUG"_s;
    case LogLevel::info: return u"INFO"_s;
    case LogLevel::warning: return u"WARNING"_s;
    case LogLevel::error: return u"ERROR"_s;
    case LogLevel::fatal: return u"FATAL"_s;
    }
    return {};
}

// Frames inside the logging code itself are never the caller.
bool isLoggerFrame(const QString& line)
{
    static const QStringList ownFiles = {u"app_logger."_s, u"app_log_printer."_s, u"log_file."_s};
    for (const QString& f : ownFiles) {
        if (line.contains(f))
            return true;
    }
    return false;
}

} // namespace

QStringList AppLogPrinter::log(const LogRecord& record)
{
    const QString line = formatMessage(record);
    m_file.write(line);
    return {line};
}

QString AppLogPrinter::formatMessage(const LogRecord& record)
{
    QString line = u'[' + record.time.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u"] "_s;
    line += u'[' + levelName(record.level).leftJustified(levelWidth, u' ') + u"] "_s;
    if (record.stackTrace) {
        if (const auto frame = callerFrame(*record.stackTrace))
            line += u'[' + frame->className + u'.' + frame->methodName + u"] "_s;
    }
    line += record.message;
    if (record.error)
        line += u"\nError: "_s + *record.error;
    const bool severe = record.level == LogLevel::error || record.level == LogLevel::fatal;
    if (severe && record.stackTrace)
        line += u"\nStackTrace:\n"_s + *record.stackTrace;
    return line;
}

std::optional<CallerFrame> AppLogPrinter::callerFrame(const QString& stackTrace)
{
    static const QRegularExpression frame(u"#\\d+\\s+(.+?)\\.(\\w+)\\s+\\("_s);
    const QStringList lines = stackTrace.split(u'\n');
    for (const QString& raw : lines) {
        if (isLoggerFrame(raw))
            continue;
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch m = frame.match(line);
        if (m.hasMatch())
            return CallerFrame{m.captured(1), m.captured(2)};
    }
    return std::nullopt;
}

} // namespace bw

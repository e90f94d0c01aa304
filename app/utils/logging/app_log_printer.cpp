/*
 * Formats a log record as text, writes it to the log file and returns it so that the caller can
 * print the same text elsewhere. The caller's name in the text comes from a stack trace if one
 * yields a usable frame, otherwise from the frame stored in the record. Such a stored frame can be
 * made by callerFrameOf, which takes apart a compiler's function name. The formatting and parsing
 * functions are static and touch no file.
 */
#include "app/utils/logging/app_log_printer.h"

#include <cctype>
#include <string>
#include <vector>

#include <QRegularExpression>

#include "app/utils/logging/log_file.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

// The length of "WARNING", the longest name, so that messages line up: "INFO" is padded with three
// spaces.
constexpr int levelWidth = 7;

QString levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return u"DEBUG"_s;
    case LogLevel::info:
        return u"INFO"_s;
    case LogLevel::warning:
        return u"WARNING"_s;
    case LogLevel::error:
        return u"ERROR"_s;
    case LogLevel::fatal:
        return u"FATAL"_s;
    }
    // Reached only for a value outside the enum; the level then shows as seven spaces.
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
    // The trace is searched at every level, though its text is appended only for error and fatal.
    // With neither a usable frame nor a stored caller, the bracket is left out.
    std::optional<CallerFrame> frame = record.stackTrace ? callerFrame(*record.stackTrace) : std::nullopt;
    if (!frame)
        frame = record.caller;
    if (frame)
        line += u'[' + frame->className + u'.' + frame->methodName + u"] "_s;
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
    // The lazy first group grows until a word, white space and "(" follow the dot, so "#1 a.b.c
    // (x)" gives class "a.b" and method "c".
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

// For "void bw::Foo::bar(int)::<lambda()>" the scan stops at the "(" after bar, the space drops
// "void", and the parts bw, Foo and bar give Foo.bar. A lambda is thus named after the function
// around it.
std::optional<CallerFrame> AppLogPrinter::callerFrameOf(std::string_view functionName, std::string_view fileName)
{
    // The qualified name ends at the parameter list, the first "(" outside
    // template arguments that is not part of "operator()".
    std::size_t end = 0;
    int depth = 0;
    for (; end < functionName.size(); ++end) {
        const char c = functionName[end];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            // Steps over both brackets of "operator()", so the next "(" is taken as the start of
            // the parameter list.
            if (functionName.substr(0, end).ends_with("operator") && functionName.substr(end).starts_with("()")) {
                ++end;
                continue;
            }
            break;
        }
    }
    // Without the return type and the template arguments.
    std::string name;
    depth = 0;
    // Spaces inside template arguments are skipped with them; one outside discards what came
    // before, so only the last word stays. A ">" at depth 0, as in "operator->", is kept as part
    // of the name.
    for (const char c : functionName.substr(0, end)) {
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (depth == 0 && c == ' ')
            name.clear();
        else if (depth == 0)
            name += c;
    }
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        const std::size_t to = name.find("::", from);
        parts.push_back(name.substr(from, to == std::string::npos ? std::string::npos : to - from));
        if (to == std::string::npos)
            break;
        from = to + 2;
    }
    // The loop above pushes at least one part even for an empty name, so back() is valid.
    const std::string method = parts.back();
    if (method.empty())
        return std::nullopt;
    std::string owner = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
    // Namespaces are lower case here; a free function is named after its file.
    if (owner.empty() || !std::isupper(static_cast<unsigned char>(owner.front()))) {
        // Either separator is accepted: "app/text/image_source.cpp" becomes "image_source". The
        // cut is at the first dot, and a name without one stays whole.
        const std::size_t slash = fileName.find_last_of("/\\");
        std::string_view file = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
        file = file.substr(0, file.find('.'));
        owner = std::string(file);
    }
    return CallerFrame{QString::fromStdString(owner), QString::fromStdString(method)};
}

} // namespace bw

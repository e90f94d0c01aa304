#pragma once

#include <optional>
#include <source_location>

#include <QString>

namespace bw {

// The application's one logging facade. Only error (and fatal) records reach
// any output: one line on standard output and in the day's file under
// Documents/logs. A record made before init() has finished is lost.
class AppLogger
{
public:
    AppLogger() = delete;

    // Once per process: creates the log folder, names the day's file and
    // removes files older than 7 days. Later calls do nothing.
    static void init();

    static void d(const QString& message);
    static void i(const QString& message);
    static void w(const QString& message);
    // The record names its caller: the first stackTrace line of the form
    // "#0 Class.method (file:line)", else the function that makes this call.
    static void e(const QString& message, const std::optional<QString>& error = {},
                  const std::optional<QString>& stackTrace = {},
                  std::source_location where = std::source_location::current());

    // Whether d() records reach any output, so a caller can skip building
    // a costly one (a sync body of thousands of items).
    [[nodiscard]] static bool writesDebug();

    [[nodiscard]] static bool isInitialized();
    [[nodiscard]] static QString currentLogFilePath();
    // Forgets the set-up, so a test can point Documents elsewhere and init again.
    static void resetForTesting();
};

} // namespace bw

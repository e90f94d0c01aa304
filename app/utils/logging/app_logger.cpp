/*
 * Passes log calls to a test sink, then writes errors and fatal records to the log file and to
 * stdout. Each call builds a record and hands it to write, which may run on any thread: one mutex
 * guards the printer state and the sink, while an atomic flag allows a quick check without it.
 * Setup happens on the first init; a log call made earlier queues one on the application's event
 * loop and is itself not written.
 */
#include "app/utils/logging/app_logger.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QDateTime>

#include "app/utils/logging/app_log_printer.h"
#include "app/utils/logging/log_file.h"
#include "app/utils/logging/log_record.h"
#include "app/utils/logging/log_test_sink.h"

namespace bw {

namespace {

struct LoggerState
{
    LogFile file;
    // Holds a reference to file, so file must be declared first: it is then built before the
    // printer and destroyed after it.
    AppLogPrinter printer{file};
};

std::mutex s_mutex;
std::unique_ptr<LoggerState> s_state; // guarded by s_mutex
std::atomic<bool> s_initialized = false;
LogTestSink s_testSink; // guarded by s_mutex

// Also decides writesDebug, so callers and write cannot disagree about debug output.
bool passes(LogLevel level)
{
    return level == LogLevel::error || level == LogLevel::fatal;
}

void printLine(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    // A failure goes straight to stderr, since logging it would lead back here.
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()))
        std::fprintf(stderr, "console output failed\n");
    std::fflush(stdout);
}

void ensureInitialized()
{
    // Several calls may each queue an init before the first one runs; the check inside init turns
    // the later ones into no-ops. Without an application object nothing is queued.
    if (s_initialized)
        return;
    // Started, not awaited: the record in hand is dropped.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { AppLogger::init(); }, Qt::QueuedConnection);
}

void write(LogRecord record)
{
    {
        std::scoped_lock lock(s_mutex);
        // The sink sees every level, even before setup. It runs with the mutex held, so it must
        // not log or replace itself.
        if (s_testSink)
            s_testSink(record.level, record.message);
    }
    ensureInitialized();
    if (!s_initialized || !passes(record.level))
        return;
    QStringList lines;
    {
        std::scoped_lock lock(s_mutex);
        // The flag was read without the lock, so resetForTesting may have removed the state since.
        if (!s_state)
            return;
        lines = s_state->printer.log(record);
    }
    // Printed after the lock is released, so a slow console does not hold up other threads; their
    // console order may differ from the file's.
    for (const QString& line : lines)
        printLine(line);
}

LogRecord record(LogLevel level, const QString& message)
{
    return {level, message, std::nullopt, std::nullopt, QDateTime::currentDateTime()};
}

} // namespace

void AppLogger::init()
{
    std::scoped_lock lock(s_mutex);
    if (s_initialized)
        return;
    auto state = std::make_unique<LoggerState>();
    state->file.init();
    s_state = std::move(state);
    // Set last, once the state is in place, so that a thread seeing the flag does not lose its
    // record to a half-done setup.
    s_initialized = true;
}

void setLogSinkForTesting(LogTestSink sink)
{
    std::scoped_lock lock(s_mutex);
    s_testSink = std::move(sink);
}

void AppLogger::d(const QString& message)
{
    write(record(LogLevel::debug, message));
}
bool AppLogger::writesDebug()
{
    return passes(LogLevel::debug);
}
void AppLogger::i(const QString& message)
{
    write(record(LogLevel::info, message));
}
void AppLogger::w(const QString& message)
{
    write(record(LogLevel::warning, message));
}

void AppLogger::e(const QString& message, const std::optional<QString>& error, const std::optional<QString>& stackTrace,
                  std::source_location where)
{
    LogRecord r = record(LogLevel::error, message);
    r.error = error;
    r.stackTrace = stackTrace;
    // Only a fallback: formatMessage prefers a frame found in stackTrace.
    r.caller = AppLogPrinter::callerFrameOf(where.function_name(), where.file_name());
    write(std::move(r));
}

bool AppLogger::isInitialized()
{
    return s_initialized;
}

QString AppLogger::currentLogFilePath()
{
    std::scoped_lock lock(s_mutex);
    return s_state ? s_state->file.currentFilePath() : QString();
}

void AppLogger::resetForTesting()
{
    std::scoped_lock lock(s_mutex);
    // The sink is kept; the next log call queues a fresh init if an application exists.
    s_initialized = false;
    s_state.reset();
}

} // namespace bw

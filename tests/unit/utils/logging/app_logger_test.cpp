/*
 * Covers logging in two layers. The printer tests are pure text work: a record with a fixed time
 * becomes a line, and the caller named in it comes from the first stack frame outside the logger
 * or, failing that, from the place of the call. The logger tests run the whole path from a log
 * call through the level filter to the console and the dated file, with a temporary folder in
 * place of the documents folder. The logger's state is static, so the fixture resets it before and
 * after each test, and a record is written only once init has run.
 */
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/utils/logging/app_log_printer.h"
#include "app/utils/logging/app_logger.h"
#include "app/utils/logging/log_record.h"
#include "platform/core/paths.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using namespace bw;

namespace {

class AppLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test logs without a
        // folder of its own.
        ASSERT_TRUE(m_documents.isValid());
        platform::setDocumentsDirOverride(m_documents.path());
        AppLogger::resetForTesting();
    }
    void TearDown() override
    {
        // The folder is deleted later, when m_documents is destroyed with the fixture, so the
        // logger is reset while its path still exists.
        AppLogger::resetForTesting();
        platform::setDocumentsDirOverride({});
    }
    [[nodiscard]] QString logsDir() const { return m_documents.path() + u"/logs"_s; }
    [[nodiscard]] static QString today() { return QDate::currentDate().toString(u"yyyy-MM-dd"_s); }
    // A file that can't be opened reads as empty text, so a missing file fails a comparison with
    // real content instead of stopping the test.
    [[nodiscard]] static QString readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The assertions need a void return type and leave only this helper: the calling test goes on
    // with the failure recorded.
    static void touch(const QString& path, const QDateTime& modified)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close(); // a close after the write would move the time again
        // Setting the time needs an open file, and ReadWrite opens it without truncating it.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    QTemporaryDir m_documents;
};

} // namespace

TEST(AppLogPrinter, FormatsTheLineFromItsParts)
{
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5, 2));
    // The first frame lies in the logger itself and has to be skipped, which makes
    // FolderServer.createFolder the caller.
    const QString trace =
        u"#0      AppLogger.e (app_logger.cpp:10:5)\n#1      FolderServer.createFolder (folder_server.cpp:88:3)\n"_s;
    struct Case
    {
        const char* name;
        LogRecord record;
        QString expected;
    };
    // Level names are padded to seven characters, the length of WARNING, so INFO gets three
    // blanks. In the warning row the trace serves only to find the caller: A.b appears, but no
    // StackTrace section. The trace in the info row has no frames and so adds nothing.
    const Case cases[] = {
        {"error only",
         {LogLevel::error, u"同步失败"_s, std::nullopt, std::nullopt, at},
         u"[2026-03-07 09:05:02] [ERROR  ] 同步失败"_s},
        {"with error, no trace",
         {LogLevel::error, u"m"_s, u"timeout"_s, std::nullopt, at},
         u"[2026-03-07 09:05:02] [ERROR  ] m\nError: timeout"_s},
        {"with trace",
         {LogLevel::error, u"m"_s, u"e"_s, trace, at},
         u"[2026-03-07 09:05:02] [ERROR  ] [FolderServer.createFolder] m\nError: e\nStackTrace:\n"_s + trace},
        {"fatal", {LogLevel::fatal, u"m"_s, std::nullopt, std::nullopt, at}, u"[2026-03-07 09:05:02] [FATAL  ] m"_s},
        {"warning fills the width",
         {LogLevel::warning, u"m"_s, std::nullopt, u"#0 A.b (x.cpp:1)"_s, at},
         u"[2026-03-07 09:05:02] [WARNING] [A.b] m"_s},
        {"info has no trace section",
         {LogLevel::info, u"m"_s, std::nullopt, u"no frames here"_s, at},
         u"[2026-03-07 09:05:02] [INFO   ] m"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppLogPrinter::formatMessage(c.record), c.expected);
    }
}

TEST(AppLogPrinter, CallerIsTheFirstFrameOutsideTheLogger)
{
    // Frames 0 and 1 belong to logging classes and are passed over. The blank line and the indent
    // before #2 don't end the search, which takes that frame and ignores #3.
    EXPECT_EQ(
        AppLogPrinter::callerFrame(u"#0 LogFile.write (log_file.cpp:3)\n#1 AppLogPrinter.log (app_log_printer.cpp:9)\n"
                                   u"\n   #2   SyncManager.run (sync_manager.cpp:40)\n#3 Other.call (o.cpp:1)"_s),
        (CallerFrame{u"SyncManager"_s, u"run"_s}));
    // Neither line counts as a frame: the first has no number and the second has an x in its
    // place.
    EXPECT_EQ(AppLogPrinter::callerFrame(u"garbage\n#x Foo.bar ("_s), std::nullopt);
}

TEST(AppLogPrinter, CallerFromTheCompilersFunctionName)
{
    struct Case
    {
        const char* function;
        const char* file;
        const char* className;
        const char* method;
    };
    // Return type, parameters, template arguments and lambda parts fall away, leaving the
    // innermost class and the function: Repo<int>::find<bw::X> becomes Repo and find. The brackets
    // of operator() are part of its name and must not be cut off as parameters. Functions outside
    // a class take the file's base name instead, and a backslash separates folders just as a slash
    // does.
    const Case cases[] = {
        {"void bw::FolderServer::saveFolder(const QString&, const bw::Folder&)", "a/folder_server.cpp", "FolderServer",
         "saveFolder"},
        {"bw::FolderNotifier::load(const QString&)::<lambda(const bw::AppException&)>", "f.cpp", "FolderNotifier",
         "load"},
        {"std::optional<bw::Folder> bw::Repo<int>::find<bw::X>(const QString&) const", "r.cpp", "Repo", "find"},
        {"bool bw::Slot::operator()(int) const", "s.cpp", "Slot", "operator()"},
        {"void bw::{anonymous}::logRemoteFailure(const QString&)", "app/core/seed/seed_data_service.cpp",
         "seed_data_service", "logRemoteFailure"},
        {"int main(int, char**)", "C:\\src\\main.cpp", "main", "main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(AppLogPrinter::callerFrameOf(c.function, c.file),
                  (CallerFrame{QString::fromUtf8(c.className), QString::fromUtf8(c.method)}));
    }
    // Without a function name there is no caller, even though the file is known.
    EXPECT_EQ(AppLogPrinter::callerFrameOf("", "x.cpp"), std::nullopt);

    // A trace's own frame still wins over the place of the call.
    LogRecord r{LogLevel::error, u"m"_s, std::nullopt, u"#0 A.b (x.cpp:1)"_s,
                QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2))};
    r.caller = CallerFrame{u"C"_s, u"d"_s};
    EXPECT_EQ(AppLogPrinter::formatMessage(r),
              u"[2026-03-07 09:05:02] [ERROR  ] [A.b] m\nStackTrace:\n#0 A.b (x.cpp:1)"_s);
    // With the trace gone, the place of the call is used and the StackTrace section disappears
    // too.
    r.stackTrace = std::nullopt;
    EXPECT_EQ(AppLogPrinter::formatMessage(r), u"[2026-03-07 09:05:02] [ERROR  ] [C.d] m"_s);
}

TEST_F(AppLoggerTest, OnlyErrorRecordsReachConsoleAndFile)
{
    AppLogger::init();
    const QString file = logsDir() + u"/app_"_s + today() + u".log"_s;
    EXPECT_EQ(AppLogger::currentLogFilePath(), file);

    testing::internal::CaptureStdout();
    AppLogger::d(u"debug"_s);
    AppLogger::i(u"应用启动，平台: windows"_s);
    AppLogger::w(u"warning"_s);
    AppLogger::e(u"写入失败"_s, u"disk full"_s);
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());

    // The record names the function that logged it.
    static const QRegularExpression line(u"^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\[ERROR  \\] "
                                         u"\\[AppLoggerTest_OnlyErrorRecordsReachConsoleAndFile_Test\\.TestBody\\] "
                                         u"写入失败\nError: disk full\n$"_s);
    // The test macro turns this test into a class with a TestBody method, so renaming the test or
    // its fixture changes the expected caller. The anchors at both ends also show that the three
    // lower levels printed nothing.
    EXPECT_TRUE(line.match(console).hasMatch()) << console.toStdString();
    // Both outputs get the same text, down to the final newline.
    EXPECT_EQ(readAll(file), console);
}

TEST_F(AppLoggerTest, RecordsBeforeInitAreLost)
{
    testing::internal::CaptureStdout();
    AppLogger::e(u"too early"_s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The early call must not create the folder either, which also rules out a record left in some
    // file there.
    EXPECT_FALSE(QDir(logsDir()).exists());
}

TEST_F(AppLoggerTest, AFullFileRollsOverAndTheLineStartsTheNewFile)
{
    QDir().mkpath(logsDir());
    const QString day = logsDir() + u"/app_"_s + today() + u".log"_s;
    {
        QFile f(day);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 5 * 1024 * 1024 bytes, the size at which the next record goes to a new file. The block
        // closes the file so that init finds it complete.
        ASSERT_EQ(f.write(QByteArray(5'242'880, 'x')), 5'242'880);
    }
    AppLogger::init();
    // Taken after init because the new file's name carries a time in milliseconds, expected to be
    // that of the first write and not of the start.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    testing::internal::CaptureStdout();
    AppLogger::e(u"first of the new file"_s);
    AppLogger::e(u"second"_s);
    (void)testing::internal::GetCapturedStdout();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    // The full file keeps its size, so not even part of the new line went into it.
    EXPECT_EQ(QFileInfo(day).size(), 5'242'880);
    const QString rolled = AppLogger::currentLogFilePath();
    static const QRegularExpression name(u"/app_(\\d{4}-\\d\\d-\\d\\d)_(\\d+)\\.log$"_s);
    const QRegularExpressionMatch m = name.match(rolled);
    ASSERT_TRUE(m.hasMatch()) << rolled.toStdString();
    EXPECT_EQ(m.captured(1), today());
    EXPECT_GE(m.captured(2).toLongLong(), before);
    EXPECT_LE(m.captured(2).toLongLong(), after);
    const QStringList lines = readAll(rolled).split(u'\n', Qt::SkipEmptyParts);
    // The second record joins the first, as the new file is far from full.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(u"] first of the new file"_s));
}

TEST_F(AppLoggerTest, StartRemovesFilesOlderThanSevenDaysWhateverTheirName)
{
    // Creates the logs folder along with archive; touch could not create its files without it.
    QDir().mkpath(logsDir() + u"/archive"_s);
    const QDateTime now = QDateTime::currentDateTime();
    // This name carries no date, so the age has to come from the modification time. Eight days is
    // past the limit and the six days of recent.log are not.
    touch(logsDir() + u"/old.txt"_s, now.addDays(-8));
    touch(logsDir() + u"/app_2020-01-01.log"_s, now.addDays(-8));
    touch(logsDir() + u"/recent.log"_s, now.addDays(-6));
    // The clean-up is part of init, so the files must be in place before it.
    AppLogger::init();
    EXPECT_FALSE(QFile::exists(logsDir() + u"/old.txt"_s));
    EXPECT_FALSE(QFile::exists(logsDir() + u"/app_2020-01-01.log"_s));
    EXPECT_TRUE(QFile::exists(logsDir() + u"/recent.log"_s));
    EXPECT_TRUE(QDir(logsDir() + u"/archive"_s).exists());
}

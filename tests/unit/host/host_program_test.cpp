/*
 * Runs the built host as a separate process and judges it from outside, by its exit code, its
 * output and the files it leaves behind. runHost sets up the environment, starts the program and
 * collects an Outcome. One test starts the program where it was built and expects a full start;
 * the other copies it into a fresh folder where the application library is missing or has no entry
 * point.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int processTimeoutMs = 60'000;

struct Outcome
{
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome runHost(const QString& program, const QString& documents)
{
    QProcess p;
    // Starts from the system's environment and adds to it, so settings the process may need, such
    // as library search paths, are kept.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"BW_DOCUMENTS_DIR"_s, documents);
    // Makes the host end by itself after a good start; waitForFinished depends on that.
    env.insert(u"BW_EXIT_AFTER_FIRST_FRAME"_s, u"1"_s);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(documents); // the data folder must come from the program's folder
    p.start(program, {u"--ignored"_s, u"参数"_s});
    if (!p.waitForFinished(processTimeoutMs))
        p.kill();
    // exitCode() means something only after a normal exit, so a crash is reported as -1, which
    // neither test expects.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(HostProgram, FirstStartDrawsTheFirstFrameAndCreatesTheDatabase)
{
    QTemporaryDir documents;
    ASSERT_TRUE(documents.isValid());
    // A planted data/app.so in the current folder must not be loaded.
    QDir(documents.path()).mkpath(u"data"_s);
    // This library has no entry point, so a host that loaded it would end with exit code 1, as the
    // next test shows, and not with the 0 expected here.
    QFile::copy(QString::fromUtf8(TEST_NO_ENTRY_LIBRARY), documents.filePath(u"data/app.so"_s));

    const Outcome o = runHost(QString::fromUtf8(HOST_PROGRAM), documents.path());
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(o.out.count(u"[启动诊断]"_s), 1);
    EXPECT_TRUE(o.out.contains(u"[启动诊断] isDevelopment=false isProduction=true apiBaseUrl=https://"_s))
        << o.out.toStdString();
    EXPECT_TRUE(QFile::exists(documents.filePath(u"brindlewick.db"_s)));
    // The start-up info record is filtered: the log folder exists and no file
    // carries it (the first start's guest may log its failed service calls).
    const QDir logs(documents.filePath(u"logs"_s));
    EXPECT_TRUE(logs.exists());
    // A log folder without files passes as well; what counts is that no file holds the start-up
    // text.
    for (const QFileInfo& f : logs.entryInfoList(QDir::Files)) {
        QFile file(f.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(QString::fromUtf8(file.readAll()).contains(u"应用启动"_s)) << f.fileName().toStdString();
    }
}

TEST(HostProgram, EndsWithExitCodeOneWhenTheApplicationCannotRun)
{
    struct Case
    {
        const char* name;
        const char* library;
    };
    const Case cases[] = {{"no data/app.so", nullptr}, {"no entry point", TEST_NO_ENTRY_LIBRARY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir bundle;
        ASSERT_TRUE(bundle.isValid());
        // The host looks for its data folder beside itself, so a copy in a fresh folder sees just
        // what the case puts there.
        const QString program = bundle.filePath(u"Tovana"_s);
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(HOST_PROGRAM), program)); // libraries come from its run path
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        // A null library leaves even the data folder out.
        if (c.library != nullptr) {
            QDir(bundle.path()).mkpath(u"data"_s);
            ASSERT_TRUE(QFile::copy(QString::fromUtf8(c.library), bundle.filePath(u"data/app.so"_s)));
        }
        const Outcome o = runHost(program, bundle.path());
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_TRUE(o.err.contains(u"Failed to create view controller.\n"_s)) << o.err.toStdString();
        // The first test finds this line after a good start. Its absence here shows that the
        // application did not get that far.
        EXPECT_FALSE(o.out.contains(u"[启动诊断]"_s));
    }
}

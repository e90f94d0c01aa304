// Cold start of the host program on an empty Documents folder (database
// created, first frame on the screen) against a bare Qt window that draws its
// first frame. Both are whole processes; run under the platform of the caller
// (offscreen when QT_QPA_PLATFORM is unset).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

constexpr const char* bareWindowFlag = "--bare-window";
constexpr int processTimeoutMs = 60'000;

class FirstFrameWindow final : public QWidget
{
protected:
    // Ends at the first frame, as the host does when it is measured.
    void paintEvent(QPaintEvent*) override
    {
        QTimer::singleShot(0, qApp, [] {
            std::fflush(nullptr);
            std::_Exit(0);
        });
    }
};

int runBareWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    FirstFrameWindow window;
    window.setWindowTitle(QStringLiteral("brindlewick"));
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return app.exec();
}

QProcessEnvironment environment(const QString& documents)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("BW_DOCUMENTS_DIR"), documents);
    env.insert(QStringLiteral("BW_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    return env;
}

bool runToExit(const QString& program, const QStringList& args, const QString& documents)
{
    QProcess p;
    p.setProcessEnvironment(environment(documents));
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(processTimeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_HostColdStart(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir documents;
        state.ResumeTiming();
        if (!runToExit(QStringLiteral(HOST_PROGRAM), {}, documents.path())) {
            state.SkipWithError("host did not exit cleanly");
            return;
        }
        state.PauseTiming();
        if (!QFile::exists(documents.filePath(QStringLiteral("brindlewick.db"))))
            state.SkipWithError("no database was created");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HostColdStart)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareQtWindowFirstFrame(benchmark::State& state)
{
    const QString self = QCoreApplication::applicationFilePath();
    QTemporaryDir documents;
    for (auto _ : state) {
        if (!runToExit(self, {QString::fromLatin1(bareWindowFlag)}, documents.path())) {
            state.SkipWithError("bare window did not exit cleanly");
            return;
        }
    }
}
BENCHMARK(BM_BareQtWindowFirstFrame)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], bareWindowFlag) == 0)
            return runBareWindow(argc, argv);
    }
    QCoreApplication app(argc, argv); // for the program's own path
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}

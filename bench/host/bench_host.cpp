// Cold start of the host program on an empty Documents folder (database
// created, first frame on the screen) and on one of a million notes (read
// from the disk, or from the page cache), against a bare Qt window that draws
// its first frame. All are whole processes; run under the platform of the
// caller (offscreen when QT_QPA_PLATFORM is unset).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/database/schema.h"
#include "platform/core/paths.h"
#include "platform/core/time_units.h"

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

constexpr int largeNoteCount = 1'000'000;

// The database of a million notes in 100 folders, one task each (as
// bench_study lays them out), made once through the application's own open
// and kept under the build folder for later runs: about 315 MB, a minute to
// make. A new schema version makes a new file.
QString largeDatabase()
{
    const QString folder = QStringLiteral(LARGE_DATABASE_DIR "/v%1").arg(bw::databaseSchemaVersion);
    const QString file = folder + QStringLiteral("/brindlewick.db");
    if (QFileInfo::exists(file))
        return file;
    // Made beside it and moved in whole: a run cut short leaves nothing to reuse.
    const QString making = folder + QStringLiteral(".making");
    QDir(making).removeRecursively();
    QDir().mkpath(making);
    std::fprintf(stderr, "bench_host: laying out %d notes in %s\n", largeNoteCount, qPrintable(folder));
    bw::platform::setDocumentsDirOverride(making);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bw::DatabaseService::transaction([&](bw::platform::Transaction& txn) {
        txn.execute(QStringLiteral("INSERT INTO plans (id, user_id, plan_name, stages, plan_type, create_time,"
                                   " update_time) VALUES ('u1_plan_fsrs7_default', 'u1', 'FSRS-7', '[]', 'fsrs7',"
                                   " ?1, ?1)"),
                    {now});
        txn.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 100)"
                                   " INSERT INTO folders (id, user_id, folder_name, parent_id, type, create_time,"
                                   " update_time) SELECT 'folder' || i, 'u1', '文件夹 ' || i, NULL, 0, ?1, ?1 FROM n"),
                    {now});
        txn.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)"
                                   " INSERT INTO folders (id, user_id, folder_name, parent_id, ancestors, level, type,"
                                   " create_time, update_time) SELECT 'note' || i, 'u1', '笔记 ' || i,"
                                   " 'folder' || (i % 100), json_array('folder' || (i % 100)), 2, 1, ?2, ?2 FROM n"),
                    {largeNoteCount, now});
        txn.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)"
                                   " INSERT INTO user_plan_task (id, user_id, plan_id, folder_id, next_review_time,"
                                   " review_count, last_review_time, stability, difficulty, create_time,"
                                   " update_time, delete_time) SELECT 'task' || i, 'u1', 'u1_plan_fsrs7_default',"
                                   " 'note' || i, CASE WHEN i % 20 = 0 THEN NULL ELSE ?2 + ((i * 7919) % 90 - 30)"
                                   " * ?3 + i END, 3, ?2 - 2 * ?3, 5.0, 5.0, ?2, ?2,"
                                   " CASE WHEN i % 50 = 0 THEN ?2 END FROM n"),
                    {largeNoteCount, now, bw::platform::dayMs});
    });
    // Closed, so that its log is copied into the file and removed.
    bw::DatabaseService::resetForTesting();
    bw::platform::setDocumentsDirOverride({});
    QDir(folder).removeRecursively();
    if (!QDir().rename(making, folder))
        return {};
    return file;
}

// The database's files, written through to the disk and dropped from the
// page cache, so that the start reads them from the disk as after a reboot;
// or read whole, so that it finds them in the cache.
bool dropFromPageCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

void readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(1 << 20).isEmpty()) { }
}

// How much of the file is in the page cache now.
double residentMiB(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    double resident = -1;
    if (void* map = size > 0 ? ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
        map != MAP_FAILED) {
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> pages(size_t((size + page - 1) / page));
        if (::mincore(map, size_t(size), pages.data()) == 0) {
            qint64 in = 0;
            for (const unsigned char p : pages)
                in += p & 1;
            resident = double(in * page) / (1024.0 * 1024.0);
        }
        ::munmap(map, size_t(size));
    }
    ::close(fd);
    return resident;
}

// The start on a copy of the large database: arg 1 from the disk (each
// iteration drops the file from the page cache first), 0 from the cache.
void BM_HostStartLargeFile(benchmark::State& state)
{
    const bool fromDisk = state.range(0) == 1;
    const QString source = largeDatabase();
    if (source.isEmpty()) {
        state.SkipWithError("the large database could not be made");
        return;
    }
    // A copy of its own beside the kept one (the same disk), which the
    // starts may write to.
    QTemporaryDir documents(QFileInfo(source).absolutePath() + QStringLiteral("/../run-XXXXXX"));
    const QString db = documents.filePath(QStringLiteral("brindlewick.db"));
    if (!documents.isValid() || !QFile::copy(source, db)) {
        state.SkipWithError("the large database could not be copied");
        return;
    }
    const QStringList files{db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")};
    double residentAtStart = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& f : files) {
            if (!QFileInfo::exists(f))
                continue;
            if (fromDisk)
                dropFromPageCache(f);
            else
                readWhole(f);
        }
        residentAtStart = residentMiB(db);
        state.ResumeTiming();
        if (!runToExit(QStringLiteral(HOST_PROGRAM), {}, documents.path())) {
            state.SkipWithError("host did not exit cleanly");
            return;
        }
    }
    state.counters["file_MiB"] = double(QFileInfo(db).size()) / (1024.0 * 1024.0);
    state.counters["cached_MiB_at_start"] = residentAtStart;
}
BENCHMARK(BM_HostStartLargeFile)
    ->ArgName("from_disk")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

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

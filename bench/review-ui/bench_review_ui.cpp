// The review modal on the keyboard road, over the real holders and a
// temporary database of 50 due notes with Markdown cards.
//   ModalOpens: a review started from the page, its modal opening with the
//   first task's cards (the entrance played at its own pace): the longest
//   the UI loop went without turning (max_stall_ms; target: under 16 ms),
//   the first open of the process apart (first_max_stall_ms).
//   NextTaskRendered: from Space on a graded task to the next task's cards
//   laid out and painted (target: under 100 ms).
//   GradeToDoneBanner: from a grade key to the done banner, the grade stored
//   locally; the service is not reached (target: under 50 ms).
//   LayoutBubbles500: the sky's bubble layout of 500 due tasks at 1280 x 820
//   (reported; it runs once per change of the tasks or the size).
//   SkyRelayout500: the UI thread's part of laying the sky of 500 due notes
//   out again, as a change of size makes it (target: under 8 ms); the
//   layout's landing is awaited untimed.
//   SkyFrames500: one frame of the sky at 1280 x 820 with 500 due notes
//   entering and drifting, as the 60 fps loop draws it (target: no frame
//   over 16 ms; p50, p99 and the longest frame are reported).
//   SkyIdleCpu: the sky with 20 due notes at rest and drifting in a window:
//   cpu_pct is the process's CPU time per second of wall time, in percent of
//   a core (target: under 5); paints_per_s counts the sky's paint events.
//   ListScroll500: one 40 px scroll step of the review list holding 500
//   loaded tasks, drawn (targets: p99 under 8 ms, no frame over 16 ms);
//   then the whole list scrolled through page by page: rss_mb is the
//   process's resident size after that (target: under 60 MB), list_mb what
//   the list added to it.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/data/note_repository_impl.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/review_page/presentation/bubble_layout.h"
#include "app/features/review_page/presentation/desktop_review_page.h"
#include "app/features/review_page/presentation/review_list_view.h"
#include "app/features/review_page/presentation/review_modal.h"
#include "app/features/review_page/presentation/review_sky_view.h"
#include "platform/core/paths.h"
#include "platform/core/time_units.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/animation_scale.h"
#include "bench/notes-ui/first_photo.h"

namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

constexpr int noteCount = 50;

const QString answerText = uR"(## 要点

光合作用分为**光反应**与**暗反应**两个阶段：

1. 光反应在类囊体薄膜上进行，产生 ATP 和 NADPH；
2. 暗反应在叶绿体基质中进行，固定二氧化碳。

> 光反应为暗反应提供能量。

`6CO2 + 6H2O → C6H12O6 + 6O2`)"_s;

void seed()
{
    const qint64 past = QDateTime::currentMSecsSinceEpoch() - bw::platform::hourMs;
    bw::DatabaseService::insert(u"plans"_s,
                                Json{{"id", "p6"},
                                     {"user_id", "u1"},
                                     {"plan_name", "计划"},
                                     {"stages", "[]"},
                                     {"plan_type", "sm19"},
                                     {"target_r", 0.9},
                                     {"version", 1},
                                     {"create_time", 1000},
                                     {"update_time", 1000}});
    for (int i = 0; i < noteCount; ++i) {
        const std::string note = u"n%1"_s.arg(i).toStdString();
        bw::DatabaseService::insert(u"folders"_s,
                                    Json{{"id", note},
                                         {"user_id", "u1"},
                                         {"folder_name", u"笔记 %1"_s.arg(i).toStdString()},
                                         {"parent_id", "root"},
                                         {"type", 1},
                                         {"create_time", 1000},
                                         {"update_time", 1000}});
        bw::DatabaseService::insert(u"user_plan_task"_s,
                                    Json{{"id", u"t%1"_s.arg(i).toStdString()},
                                         {"user_id", "u1"},
                                         {"plan_id", "p6"},
                                         {"folder_id", note},
                                         {"current_stage", 0},
                                         {"stability", 1.0},
                                         {"difficulty", 5.0},
                                         {"review_count", 0},
                                         {"lapse_count", 0},
                                         {"last_grade", -1},
                                         {"consecutive_successes", 0},
                                         {"version", 1},
                                         {"algorithm_type", 0},
                                         {"next_review_time", past + i},
                                         {"create_time", 1000},
                                         {"update_time", 1000}});
        int order = 0;
        for (const auto& [type, text] : {std::pair<const char*, QString>{"question", u"光合作用分为哪两个阶段？"_s},
                                         {"answer", answerText},
                                         {"supplement", u"补充：叶绿素吸收红光与蓝紫光。"_s}}) {
            bw::DatabaseService::insert(u"note_cards"_s,
                                        Json{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                             {"user_id", "u1"},
                                             {"folder_id", note},
                                             {"card_type", type},
                                             {"answer", text.toStdString()},
                                             {"version", 1},
                                             {"create_time", 1000 + ++order},
                                             {"update_time", 1000}});
        }
    }
}

// The page in a window, with a review open over the seeded queue.
struct Fixture
{
    QTemporaryDir documents;
    bw::platform::ProviderScope scope;
    QWidget window;
    bw::DesktopReviewPage* page = nullptr;

    explicit Fixture(bool openQueue = true)
    {
        bw::platform::setDocumentsDirOverride(documents.path());
        bw::platform::AnimationScale::setFactor(0);
        seed();
        auto repo = std::make_shared<bw::ReviewRepositoryImpl>(nullptr, nullptr, bw::ReviewRepositoryOptions{});
        bw::ReviewStateAccess access{.currentUserId = [] { return u"u1"_s; },
                                     .repository = [repo] { return std::shared_ptr<bw::ReviewRepository>(repo); }};
        auto closed = [] { return false; };
        std::shared_ptr<bw::NoteRepository> notes = std::make_shared<bw::NoteRepositoryImpl>(
            std::make_shared<bw::FolderServer>(nullptr, closed),
            std::make_shared<bw::NoteCardServer>(
                nullptr, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, closed));
        scope.overrideWith(bw::pendingTasksProvider,
                           [access](bw::platform::Ref&) { return std::make_shared<bw::PendingTasksNotifier>(access); });
        scope.overrideWith(bw::reviewProvider, [access](bw::platform::Ref&) {
            return std::make_shared<bw::ReviewNotifier>(access, [](std::function<void()> done) { done(); });
        });
        scope.overrideWith(bw::noteCardProvider, [notes](bw::platform::Ref&) {
            return std::make_shared<bw::NoteCardNotifier>(notes, u"u1"_s);
        });
        scope.overrideWithValue(bw::notesDataVersionProvider, std::make_shared<bw::NotesDataVersion>(0));
        window.resize(1280, 820);
        page = new bw::DesktopReviewPage(
            scope, [] {}, &window);
        page->resize(window.size());
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        if (openQueue)
            startQueue();
    }
    ~Fixture()
    {
        delete page;
        bw::platform::workerPool().waitForDone();
        bw::DatabaseService::resetForTesting();
        bw::platform::setDocumentsDirOverride({});
    }

    bw::DesktopReviewPageState& state() const { return page->state(); }

    void startQueue()
    {
        (void)bw::DatabaseService::rawQuery(u"UPDATE user_plan_task SET next_review_time = 1000 + rowid"_s);
        (void)QTest::qWaitFor([this] { return !scope.read(bw::pendingTasksProvider).state().isLoading; }, 10'000);
        state().startReview(scope.read(bw::pendingTasksProvider).state().items.front());
        (void)QTest::qWaitFor([this] { return state().fields().modalOpen && !state().currentCards().isEmpty(); },
                              10'000);
        QTest::qWait(0);
    }
    void press(Qt::Key key) const { QTest::keyClick(page, key); }
    bool bannerShown() const { return page->modal()->findChild<QWidget*>(u"doneBanner"_s) != nullptr; }
    // Graded and waiting for Space; a new queue when this one is at its end.
    void gradeCurrent()
    {
        if (state().fields().index >= state().fields().queue.size() - 1) {
            state().closeModal();
            startQueue();
        }
        if (!state().fields().revealed)
            press(Qt::Key_Space);
        press(Qt::Key_3);
        (void)QTest::qWaitFor([this] { return state().fields().graded; }, 10'000);
    }
};

void NextTaskRendered(benchmark::State& bench)
{
    Fixture f;
    for (auto _ : bench) {
        f.gradeCurrent();
        const int next = f.state().fields().index + 1;
        QElapsedTimer timer;
        timer.start();
        f.press(Qt::Key_Space);
        while (!(f.state().fields().index == next && !f.state().currentCards().isEmpty()
                 && f.page->modal()->findChild<QWidget*>(u"markdownText"_s) != nullptr))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        f.window.repaint();
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(NextTaskRendered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void ModalOpens(benchmark::State& bench)
{
    Fixture f(false);
    bw::platform::AnimationScale::setFactor(1);
    (void)bw::DatabaseService::rawQuery(u"UPDATE user_plan_task SET next_review_time = 1000 + rowid"_s);
    (void)QTest::qWaitFor([&f] { return !f.scope.read(bw::pendingTasksProvider).state().isLoading; }, 10'000);
    QTest::qWait(300); // the page at rest, as a user finds it
    std::vector<double> stalls;
    for (auto _ : bench) {
        const bw::ReviewTaskVO task = f.scope.read(bw::pendingTasksProvider).state().items.front();
        stalls.push_back(bw::bench::longestStall([&] { f.state().startReview(task); },
                                                 [&] {
                                                     return f.state().fields().modalOpen
                                                         && !f.state().currentCards().isEmpty()
                                                         && f.page->modal()->findChild<QWidget*>(u"markdownText"_s)
                                                         != nullptr;
                                                 },
                                                 600));
        f.state().closeModal();
        QTest::qWait(600);
    }
    bw::platform::AnimationScale::setFactor(0);
    bench.counters["first_max_stall_ms"] = stalls.front();
    std::sort(stalls.begin(), stalls.end());
    bench.counters["max_stall_ms"] = stalls[stalls.size() / 2];
}
BENCHMARK(ModalOpens)->Unit(benchmark::kMillisecond)->Iterations(7);

void GradeToDoneBanner(benchmark::State& bench)
{
    Fixture f;
    for (auto _ : bench) {
        if (f.state().fields().graded) {
            if (f.state().fields().index >= f.state().fields().queue.size() - 1) {
                f.state().closeModal();
                f.startQueue();
            } else {
                f.press(Qt::Key_Space);
                (void)QTest::qWaitFor([&f] { return !f.state().currentCards().isEmpty(); }, 10'000);
            }
        }
        f.press(Qt::Key_Space); // reveal
        QElapsedTimer timer;
        timer.start();
        f.press(Qt::Key_4);
        while (!f.bannerShown())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        f.window.repaint();
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(GradeToDoneBanner)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void LayoutBubbles500(benchmark::State& bench)
{
    QList<bw::ReviewTaskVO> tasks;
    QList<int> levels;
    for (int i = 0; i < 500; ++i) {
        bw::ReviewTaskVO task;
        task.id = QString::number(i);
        tasks.append(task);
        levels.append(i % 10 < 2 ? 0 : i % 10 < 5 ? 1 : 2);
    }
    for (auto _ : bench)
        benchmark::DoNotOptimize(bw::layoutBubbles(tasks, levels, QSizeF(1280, 820)));
}
BENCHMARK(LayoutBubbles500)->Unit(benchmark::kMillisecond)->Iterations(5);

// 500 tasks due since a minute to 500 minutes ago, with metrics for the list.
QList<bw::ReviewTaskVO> dueTasks()
{
    QList<bw::ReviewTaskVO> tasks;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 500; ++i) {
        bw::ReviewTaskVO task;
        task.id = u"d%1"_s.arg(i);
        task.noteTitle = u"复习笔记 %1：光合作用的两个阶段"_s.arg(i);
        task.nextReviewTime = now - qint64(i + 1) * 60'000;
        task.algorithmType = i % 2;
        task.planName = i % 3 == 0 ? u"考研冲刺"_s : QString();
        task.stability = 3.5 + i % 7;
        task.difficulty = 4.2;
        task.retrievability = 0.6 + 0.001 * (i % 300);
        task.reviewCount = i % 9;
        task.lapseCount = i % 3;
        tasks.append(task);
    }
    return tasks;
}

struct FrameTimes
{
    std::vector<double> ms;
    void add(const QElapsedTimer& t) { ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6); }
    void report(benchmark::State& bench)
    {
        std::sort(ms.begin(), ms.end());
        if (ms.empty())
            return;
        auto at = [this](double p) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))]; };
        bench.counters["p50_ms"] = at(0.5);
        bench.counters["p99_ms"] = at(0.99);
        bench.counters["max_ms"] = ms.back();
    }
};

// A sky of these tasks filling the fixture's window.
bw::ReviewSkyView* showSky(Fixture& f, const QList<bw::ReviewTaskVO>& tasks)
{
    auto* sky = new bw::ReviewSkyView(
        f.state(),
        [&tasks] {
            return bw::SkyInput{tasks, false};
        },
        [] { return QDateTime::currentDateTime(); }, [] {}, &f.window);
    sky->setGeometry(0, 0, 1280, 820);
    sky->show();
    sky->raise();
    return sky;
}

void SkyFrames500(benchmark::State& bench)
{
    Fixture f(false);
    bw::platform::AnimationScale::setFactor(1); // the bubbles enter and drift
    const QList<bw::ReviewTaskVO> tasks = dueTasks();
    bw::ReviewSkyView* sky = showSky(f, tasks);
    sky->refresh();
    FrameTimes frames;
    QElapsedTimer sinceLast;
    sinceLast.start();
    for (auto _ : bench) {
        // One frame of the 60 fps loop: the events of the last 16 ms, then the paint.
        while (sinceLast.elapsed() < 16)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        sinceLast.restart();
        QElapsedTimer frame;
        frame.start();
        sky->repaint();
        frames.add(frame);
        bench.SetIterationTime(static_cast<double>(frame.nsecsElapsed()) / 1e9);
    }
    frames.report(bench);
    bench.counters["bubbles"] = static_cast<double>(sky->specs().size());
    delete sky;
    bw::platform::AnimationScale::setFactor(0);
}
BENCHMARK(SkyFrames500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

// 20 tasks as a day of study leaves them: 6 overdue, 8 due later today and
// 6 within the next three days.
QList<bw::ReviewTaskVO> restingTasks()
{
    QList<bw::ReviewTaskVO> tasks;
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 tomorrow = now.date().addDays(1).startOfDay().toMSecsSinceEpoch();
    for (int i = 0; i < 20; ++i) {
        bw::ReviewTaskVO task;
        task.id = u"r%1"_s.arg(i);
        task.noteTitle = u"笔记 %1：细胞的结构与功能"_s.arg(i);
        task.nextReviewTime = i < 6 ? nowMs - qint64(i + 1) * 60'000
            : i < 14                ? nowMs + (tomorrow - nowMs) * (i - 5) / 9
                                    : tomorrow + qint64(i - 13) * 6 * bw::platform::hourMs;
        task.retrievability = 0.8;
        tasks.append(task);
    }
    return tasks;
}

// Counts the paint events of a widget.
class PaintCounter final : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The event loop as the application runs it, for ms of wall time.
void runLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void SkyIdleCpu(benchmark::State& bench)
{
    Fixture f(false);
    f.page->hide(); // its own sky would drift too
    bw::platform::AnimationScale::setFactor(1);
    const QList<bw::ReviewTaskVO> tasks = restingTasks();
    bw::ReviewSkyView* sky = showSky(f, tasks);
    sky->refresh();
    runLoop(1500); // past the entrance
    PaintCounter counter;
    sky->installEventFilter(&counter);
    double cpu = 0;
    double wall = 0;
    for (auto _ : bench) {
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        runLoop(5000);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        cpu += processCpuSeconds() - cpuBefore;
        wall += seconds;
        bench.SetIterationTime(seconds);
    }
    bench.counters["cpu_pct"] = 100 * cpu / wall;
    bench.counters["paints_per_s"] = counter.paints / wall;
    bench.counters["bubbles"] = static_cast<double>(sky->specs().size());
    sky->removeEventFilter(&counter);
    delete sky;
    bw::platform::AnimationScale::setFactor(0);
}
BENCHMARK(SkyIdleCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The process's resident size in MB, from /proc.
double residentMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
}

void SkyRelayout500(benchmark::State& bench)
{
    Fixture f(false);
    const QList<bw::ReviewTaskVO> tasks = dueTasks();
    bw::ReviewSkyView* sky = showSky(f, tasks);
    const auto landed = [sky](int layouts) {
        return QTest::qWaitFor([sky, layouts] { return sky->layoutCount() > layouts; }, 60'000);
    };
    (void)landed(0);
    int width = 1280;
    for (auto _ : bench) {
        const int layouts = sky->layoutCount();
        width = width == 1280 ? 1281 : 1280;
        QElapsedTimer thread;
        thread.start();
        sky->resize(width, 820); // a shown widget takes its resize event at once
        bench.SetIterationTime(static_cast<double>(thread.nsecsElapsed()) / 1e9);
        if (!landed(layouts))
            bench.SkipWithError("the layout never landed");
    }
    bench.counters["bubbles"] = static_cast<double>(sky->specs().size());
    delete sky;
}
BENCHMARK(SkyRelayout500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void ListScroll500(benchmark::State& bench)
{
    Fixture f(false);
    const double residentBefore = residentMb();
    const QList<bw::ReviewTaskVO> tasks = dueTasks();
    auto* list = new bw::ReviewListView(
        f.state(),
        [&tasks] {
            return bw::ReviewListInput{tasks, false, false, std::nullopt};
        },
        [] { return QDateTime::currentDateTime(); }, [] {}, &f.window);
    list->setGeometry(0, 0, 1280, 820);
    list->show();
    list->raise();
    QTest::qWait(0);
    list->repaint();
    QScrollBar* bar = list->scrollArea()->verticalScrollBar();
    FrameTimes frames;
    for (auto _ : bench) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(bar->value() + 40 > bar->maximum() ? 0 : bar->value() + 40);
        list->repaint();
        frames.add(frame);
        bench.SetIterationTime(static_cast<double>(frame.nsecsElapsed()) / 1e9);
    }
    frames.report(bench);
    for (bar->setValue(0);; bar->setValue(bar->value() + bar->pageStep())) {
        list->repaint();
        if (bar->value() >= bar->maximum())
            break;
    }
    const double residentAfter = residentMb();
    bench.counters["rss_mb"] = residentAfter;
    bench.counters["list_mb"] = residentAfter - residentBefore;
    delete list;
}
BENCHMARK(ListScroll500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char** argv)
{
    int written = 0;
    if (bw::bench::writePhotoIfAsked(written))
        return written;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

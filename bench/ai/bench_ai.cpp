// One generation run that imports 150 items (50 questions and answers, 50
// choice and 50 fill-in items) as notes with their cards and review tasks,
// over the loopback fake model and fake service and a real database. Besides
// the run's time it reports the longest stretch the UI thread went without
// serving its event loop while the run was on (a frame must fit in 16 ms).
// A second run does the same through the generation dialog, which shows its
// progress view meanwhile, and reports its longest frame there as well as the
// time from the run's end to its result view of 150 items being drawn, with
// p50 and p99 of its frames: once with the whole window drawn every 16 ms,
// once with only what the spinner and the progress mark dirty. On a busy
// machine a stall is partly time the UI thread waited for a core:
// max_ui_stall_cpu_ms is the most CPU time it spent between two turns.
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/ai/presentation/ai_generate_dialog.h"
#include "app/features/ai/presentation/ai_type_chip.h"
#include "platform/core/paths.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/animation_scale.h"
#include "tests/support/ai/ai_workflow_scope.h"

namespace {

using namespace Qt::StringLiterals;
using bw::test::FakeModelReply;
using nlohmann::ordered_json;

constexpr int perType = 50;

std::string replyOf(const char* type)
{
    ordered_json list = ordered_json::array();
    for (int i = 0; i < perType; ++i) {
        const std::string n = std::to_string(i);
        if (std::string(type) == "qa") {
            list.push_back({{"question", "问题 " + n}, {"answer", "答案 " + n}, {"difficulty", "medium"}});
        } else if (std::string(type) == "choice") {
            list.push_back({{"stem", "题干 " + n},
                            {"options",
                             ordered_json::array({{{"key", "A"}, {"text", "甲"}},
                                                  {{"key", "B"}, {"text", "乙"}},
                                                  {{"key", "C"}, {"text", "丙"}},
                                                  {{"key", "D"}, {"text", "丁"}}})},
                            {"correct", ordered_json::array({"A"})},
                            {"analysis", "解析"},
                            {"difficulty", "easy"}});
        } else {
            list.push_back(
                {{"stem", "填空 ___ " + n},
                 {"blanks", ordered_json::array({{{"answers", ordered_json::array({"答"})}, {"hint", "提示"}}})},
                 {"difficulty", "hard"}});
        }
    }
    return list.dump();
}

// The fake model saved as the configuration, and loaded as the settings.
void configureAndLoad(bw::test::AiWorkflowScope& harness)
{
    harness.configure();
    bool loaded = false;
    harness.scope().read(bw::aiSettingsProvider).load([&loaded] { loaded = true; });
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

void importOneHundredFiftyItems(benchmark::State& state)
{
    QTemporaryDir documents;
    bw::platform::setDocumentsDirOverride(documents.path());
    {
        bw::test::FakeService service;
        bw::test::FakeModelServer model;
        bw::test::AiWorkflowScope harness(service, model);
        configureAndLoad(harness);
        bw::AiNotifier& ai = harness.scope().read(bw::aiProvider);
        const std::string replies[] = {replyOf("qa"), replyOf("choice"), replyOf("fill_blank")};

        qint64 worstStall = 0;
        for (auto _ : state) {
            for (const std::string& r : replies)
                model.enqueue(FakeModelReply::chat(r));
            bool over = false;
            std::optional<QString> error;
            ai.submitAnalyze(u"MANUAL"_s, u"资料"_s, u"text"_s, std::nullopt, 0,
                             bw::NoteTypeCounts{{u"qa"_s, perType}, {u"choice"_s, perType}, {u"fill_blank"_s, perType}},
                             {.onFinished = [&over](const QString&) { over = true; },
                              .onFailure =
                                  [&](const bw::AppException& e) {
                                      error = e.message();
                                      over = true;
                                  }});
            QElapsedTimer sinceTurn;
            sinceTurn.start();
            QTimer probe;
            probe.setInterval(1);
            QObject::connect(&probe, &QTimer::timeout, [&] { worstStall = std::max(worstStall, sinceTurn.restart()); });
            probe.start();
            while (!over)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            probe.stop();
            if (error) {
                state.SkipWithError(error->toStdString().c_str());
                break;
            }
        }
        state.counters["items"] = 3 * perType;
        state.counters["max_ui_stall_ms"] = static_cast<double>(worstStall);
        bw::platform::workerPool().waitForDone();
    }
    bw::DatabaseService::resetForTesting();
    bw::platform::setDocumentsDirOverride({});
}
BENCHMARK(importOneHundredFiftyItems)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// How the frames of the progress view come about: the whole window drawn
// every 16 ms (a resize, a view switch), or only what the spinner's turns and
// the progress changes mark dirty, as on screen.
enum class Frames { wholeWindow, asMarked };

// A window that times each of its paint passes.
class TimedWindow final : public QWidget
{
public:
    std::function<void(double ms)> painted;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::UpdateRequest || !painted)
            return QWidget::event(e);
        QElapsedTimer t;
        t.start();
        const bool taken = QWidget::event(e);
        painted(static_cast<double>(t.nsecsElapsed()) / 1e6);
        return taken;
    }
};

// The calling thread's CPU time.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void progressViewDuringTheImport(benchmark::State& state, Frames driver)
{
    const double scale = bw::platform::AnimationScale::factor();
    bw::platform::AnimationScale::setFactor(1); // the spinner turns
    QTemporaryDir documents;
    bw::platform::setDocumentsDirOverride(documents.path());
    {
        bw::test::FakeService service;
        bw::test::FakeModelServer model;
        bw::test::AiWorkflowScope harness(service, model);
        configureAndLoad(harness);
        const std::string replies[] = {replyOf("qa"), replyOf("choice"), replyOf("fill_blank")};
        TimedWindow window;
        harness.scope().attachTo(&window);
        window.resize(1100, 760);
        window.show();
        // The window's first exposure draws it whole, before any run as on
        // screen, not in the middle of the first one.
        while (!window.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        qint64 worstStall = 0;
        qint64 worstStallCpuNs = 0;
        double worstFrame = 0;
        qint64 worstResult = 0;
        double firstRunFrame = 0;
        std::vector<double> frames; // after the first run
        int run = 0;
        for (auto _ : state) {
            for (const std::string& r : replies)
                model.enqueue(FakeModelReply::chat(r));
            bw::AiGenerateDialog::show(
                &window, [] {}, std::nullopt, 0);
            auto* dialog = window.findChild<bw::AiGenerateDialog*>();
            dialog->choose(bw::AiInputType::text);
            dialog->findChild<QPlainTextEdit*>(QStringLiteral("aiText"))->setPlainText(u"资料"_s);
            for (const QString& type : {u"qa"_s, u"choice"_s, u"fill_blank"_s})
                dialog->chip(type)->setCount(perType);
            // The process's first paint loads the fonts; that is no frame of the run.
            window.repaint();
            dialog->start();

            QElapsedTimer sinceTurn;
            sinceTurn.start();
            qint64 cpuAtTurn = threadCpuNs();
            QTimer probe;
            probe.setInterval(1);
            const auto inProgress = [dialog] { return dialog->view() == bw::AiGenerateDialog::View::progress; };
            QObject::connect(&probe, &QTimer::timeout, [&] {
                const qint64 stall = sinceTurn.restart();
                const qint64 cpu = threadCpuNs();
                if (inProgress()) {
                    worstStall = std::max(worstStall, stall);
                    worstStallCpuNs = std::max(worstStallCpuNs, cpu - cpuAtTurn);
                }
                cpuAtTurn = cpu;
            });
            // The process's first run lays out and styles the view and looks
            // up fallback fonts once; it is reported apart.
            const auto record = [&](double ms) {
                if (!inProgress())
                    return;
                double& worst = run == 0 ? firstRunFrame : worstFrame;
                worst = std::max(worst, ms);
                if (run > 0)
                    frames.push_back(ms);
            };
            // Whole-window frames: one every 16 ms, drawn at once so its cost is measured.
            QTimer wholeWindow;
            wholeWindow.setInterval(16);
            QObject::connect(&wholeWindow, &QTimer::timeout, [&] {
                if (!inProgress())
                    return;
                QElapsedTimer frame;
                frame.start();
                window.repaint();
                record(static_cast<double>(frame.nsecsElapsed()) / 1e6);
            });
            if (driver == Frames::asMarked)
                window.painted = record;
            probe.start();
            if (driver == Frames::wholeWindow)
                wholeWindow.start();
            QElapsedTimer sinceProgress;
            while (dialog->view() == bw::AiGenerateDialog::View::input || inProgress()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
                if (inProgress())
                    sinceProgress.restart();
            }
            // From the last turn in the progress view to the result drawn.
            window.repaint();
            worstResult = std::max(worstResult, sinceProgress.elapsed());
            probe.stop();
            wholeWindow.stop();
            window.painted = nullptr;
            if (dialog->view() == bw::AiGenerateDialog::View::error) {
                state.SkipWithError("the run failed");
                break;
            }
            dialog->closeDialog();
            while (window.findChild<bw::AiGenerateDialog*>()) {
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            ++run;
        }
        state.counters["max_ui_stall_ms"] = static_cast<double>(worstStall);
        state.counters["max_ui_stall_cpu_ms"] = static_cast<double>(worstStallCpuNs) / 1e6;
        state.counters["first_run_max_frame_ms"] = firstRunFrame;
        state.counters["max_frame_ms"] = worstFrame;
        state.counters["result_view_ms"] = static_cast<double>(worstResult);
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["p50_frame_ms"] = percentile(frames, 0.5);
        state.counters["p99_frame_ms"] = percentile(frames, 0.99);
        bw::platform::workerPool().waitForDone();
    }
    bw::DatabaseService::resetForTesting();
    bw::platform::setDocumentsDirOverride({});
    bw::platform::AnimationScale::setFactor(scale);
}
BENCHMARK_CAPTURE(progressViewDuringTheImport, wholeWindow, Frames::wholeWindow)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->UseRealTime();
BENCHMARK_CAPTURE(progressViewDuringTheImport, asMarked, Frames::asMarked)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The dialog needs a GUI; no display is needed to draw it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bw::platform::AnimationScale::setFactor(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

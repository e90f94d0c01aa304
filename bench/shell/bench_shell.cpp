// Drawing costs of the shell's screens, into an image the size of a window:
//   BM_SpaceBackgroundPaint/1: a repaint of the night sky at 1920 x 1080 with
//     its gradient layers kept (the widget's own case); /0: from nothing.
//   BM_SplashFrame: one frame of the splash at 1280 x 820 (sky, logo pulse,
//     dots), stepping the animations by 1/60 s; counter max_ms is the slowest
//     frame of the run.
//   BM_SettingsFsrs7FrameWhileTraining: one repaint of the FSRS-7 section of
//     the settings page (training shown, weights expanded, 880 wide) while a
//     training over 100k synthetic reviews runs on another thread; max_ms is
//     the slowest frame (target: under 16 ms).
// Run on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "app/components/desktop_space_background.h"
#include "app/features/algorithm/domain/fsrs7_memory_state.h"
#include "app/features/algorithm/domain/fsrs7_trainer.h"
#include "app/features/settings/presentation/fsrs7_section.h"
#include "app/features/shell/presentation/desktop_splash.h"
#include "tools/synthetic_reviews/synthetic_reviews.h"

namespace {

void BM_SpaceBackgroundPaint(benchmark::State& state)
{
    const bool keepLayers = state.range(0) != 0;
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QImage layers;
    const bw::SpaceBackgroundOptions options;
    for (auto _ : state) {
        if (!keepLayers)
            layers = QImage();
        QPainter p(&target);
        bw::paintSpaceBackground(p, target.size(), options, &layers);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_SpaceBackgroundPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SplashFrame(benchmark::State& state)
{
    QImage target(1280, 820, QImage::Format_ARGB32_Premultiplied);
    QImage layers;
    const bw::SpaceBackgroundOptions options{true, 48, 0.09, 0.13, true};
    double maxMs = 0;
    int frame = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double t = frame++ / 60.0;
        bw::SplashFrame f;
        f.entrance = std::min(1.0, t / 0.7);
        f.pulse = 0.5 - 0.5 * std::cos(t / 2.6 * 2 * std::numbers::pi);
        f.dots = std::fmod(t / 1.1, 1.0);
        QPainter p(&target);
        bw::paintSpaceBackground(p, target.size(), options, &layers);
        bw::paintSplashColumn(p, target.size(), f);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
        maxMs = std::max(maxMs,
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["max_ms"] = maxMs;
}
BENCHMARK(BM_SplashFrame)->Unit(benchmark::kMillisecond);

void BM_SettingsFsrs7FrameWhileTraining(benchmark::State& state)
{
    const auto sequences = bw::synthetic::syntheticTrainingSequences(
        {.reviewCount = 100'000, .meanReviewsPerTask = 10, .seed = 2024});
    bw::Fsrs7Section section({});
    bw::Fsrs7OptimizerState shown;
    shown.status = bw::Fsrs7OptimizerStatus::training;
    shown.reviewLogCount = 100'000;
    bw::Fsrs7ParamProfile profile;
    profile.weights.assign(bw::fsrs7DefaultWeights.begin(), bw::fsrs7DefaultWeights.end());
    profile.weights[3] *= 1.1;
    shown.globalProfile = profile;
    section.setStates(shown, {0.9, false});
    section.setWeightsExpanded(true);
    section.resize(880, 1000);
    QImage target(section.size(), QImage::Format_ARGB32_Premultiplied);
    section.render(&target); // the page is on screen before the training starts

    std::atomic<bool> training = true;
    std::thread trainer([&] {
        const bw::TrueFsrs7Trainer fsrs7;
        benchmark::DoNotOptimize(fsrs7.train(sequences));
        training = false;
    });

    double maxMs = 0;
    int framesDuringTraining = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        section.setStates(shown, {0.9, false}); // a state change, as progress arrives
        target.fill(Qt::black);
        section.render(&target);
        QCoreApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (training) {
            maxMs = std::max(maxMs, ms);
            ++framesDuringTraining;
        }
    }
    state.counters["max_ms"] = maxMs;
    state.counters["frames_while_training"] = framesDuringTraining;
    trainer.join();
}
BENCHMARK(BM_SettingsFsrs7FrameWhileTraining)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

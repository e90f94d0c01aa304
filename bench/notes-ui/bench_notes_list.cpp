// The note list with a folder of 1,000 notes, in grid and in list mode.
//   NoteListFirstFrame: from building the list to its first painted frame,
//   the folder's rows loaded (target: under 200 ms); also with detail on.
//   NoteListScroll: the list scrolled from top to bottom 60 px a frame, each
//   frame painted; p50/p99/max of the frame times (target: no frame over 16 ms).
#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include "app/features/notes/application/folder_pages_notifier.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/presentation/list/note_list_view.h"
#include "platform/core/time_units.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/animation_scale.h"
#include "tests/support/notes/memory_note_repository.h"

namespace {

using namespace Qt::StringLiterals;

// Times the first frame and the scrolling of a NoteListView over rows held in memory, so no
// database takes part. thousandNotes() makes the rows, and ListWindow puts them behind the
// provider of the top-level folder, builds the view and returns from its constructor only when a
// frame is painted. Both benchmarks gather their own frame times and report them through
// percentile(), next to the time the library measures.
constexpr int noteCount = 1000;

// Rows differ so that cards vary: creation times go back an hour a note, update times a minute.
// Two of three notes have a task, 666 in all, and those with i divisible by 3 have none. Reviews
// lie around now: note 1 was due 299 hours ago, note 301 is due in one hour.
std::shared_ptr<bw::test::MemoryNoteRepository> thousandNotes()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<bw::FolderPlanTaskVo> rows;
    for (int i = 0; i < noteCount; ++i) {
        bw::FolderPlanTaskVo vo;
        vo.id = u"n"_s + QString::number(i);
        vo.type = bw::ContentType::note;
        vo.title = u"第 "_s + QString::number(i) + u" 条笔记：细胞膜的结构与功能"_s;
        vo.createTime = now - qint64(i) * bw::platform::hourMs;
        vo.updateTime = now - qint64(i) * 60'000;
        if (i % 3 != 0) {
            vo.taskId = u"t"_s + QString::number(i);
            vo.planId = u"p1"_s;
            vo.nextReviewTime = now + qint64(i - 300) * bw::platform::hourMs;
        }
        rows << vo;
    }
    auto repository = std::make_shared<bw::test::MemoryNoteRepository>();
    repository->setChildren(QString(), rows);
    return repository;
}

// A window 1280 x 820 showing the list of the top level.
struct ListWindow
{
    ListWindow(const std::shared_ptr<bw::test::MemoryNoteRepository>& repository, bw::NoteViewMode mode,
               bool detail = false)
    {
        // Set before the view is created, so that the view finds this notifier when it asks for
        // its folder. Each window has its own, and so loads the rows itself even when the
        // repository is shared.
        scope.overrideWith(bw::folderPagesProvider(std::nullopt), [repository](bw::platform::Ref&) {
            return std::make_shared<bw::FolderPagesNotifier>(repository, u"u1"_s, std::nullopt,
                                                             std::make_shared<bw::NotesDataVersion>(0));
        });
        window.resize(1280, 820);
        scope.attachTo(&window);
        view = new bw::NoteListView(
            std::nullopt, u"我的笔记"_s, {{QString(), u"我的笔记"_s}}, [](QString, QString) {}, [](QString) {}, [] {},
            [] {}, &window);
        // Mode and detail are chosen before the window is shown, so the first frame is already in
        // the form to be measured and no other layout is painted before it.
        view->setViewMode(mode);
        if (detail)
            view->toggleDetail();
        view->setGeometry(0, 0, 1280, 820);
        // The view was made a child before this call and so appears together with the window, with
        // no show() of its own.
        window.show();
        while (view->phase() == bw::NoteListView::Phase::loading)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        window.repaint();
    }

    // Declared before the window so that it outlives it: the window is destroyed first and deletes
    // the view, which it owns as its parent.
    bw::platform::ProviderScope scope;
    QWidget window;
    bw::NoteListView* view = nullptr;
};

// Takes the value at the nearest rank, without interpolation. Ten values and p = 0.5 give 4.5 +
// 0.5 = 5, the sixth smallest; p = 1 gives the largest. The vector is a copy, so sorting leaves
// the caller's order alone.
double percentile(std::vector<double> values, double p)
{
    // Without this, size() - 1 would wrap round to a huge index.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void NoteListFirstFrame(benchmark::State& state)
{
    bw::platform::AnimationScale::setFactor(0);
    const auto mode = state.range(0) == 1 ? bw::NoteViewMode::list : bw::NoteViewMode::grid;
    const bool detail = state.range(0) == 2;
    // Made outside the loop, so building the rows is in no frame time.
    const auto repository = thousandNotes();
    std::vector<double> frames;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ListWindow shown(repository, mode, detail);
        // Taken while the window still exists. Its destruction at the end of the body falls into
        // the library's time for the iteration, but not into these counters.
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(shown.view->builtCardCount());
    }
    state.counters["first_frame_p50_ms"] = percentile(frames, 0.5);
    state.counters["first_frame_max_ms"] = percentile(frames, 1.0);
    state.SetLabel(detail ? "grid, detail" : mode == bw::NoteViewMode::grid ? "grid" : "list");
}
BENCHMARK(NoteListFirstFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(10);

void NoteListScroll(benchmark::State& state)
{
    bw::platform::AnimationScale::setFactor(0);
    const auto mode = state.range(0) == 0 ? bw::NoteViewMode::grid : bw::NoteViewMode::list;
    ListWindow shown(thousandNotes(), mode);
    QScrollBar* bar = shown.view->scrollArea()->verticalScrollBar();
    std::vector<double> frames;
    for (auto _ : state) {
        // The way back to the top is handled before the steps begin, so this long jump is not
        // counted as a frame of the scroll.
        bar->setValue(0);
        QCoreApplication::processEvents();
        // The maximum is read at each step, so a list whose height changes is still followed to
        // its end. A maximum of 200 gives steps at 0, 60, 120 and 180.
        for (int y = 0; y < bar->maximum(); y += 60) {
            QElapsedTimer frame;
            frame.start();
            bar->setValue(y);
            QCoreApplication::processEvents(); // paints what scrolled in and flushes it
            frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        }
    }
    // The sum over both passes, as `frames` is not cleared between iterations.
    state.counters["frames"] = double(frames.size());
    state.counters["frame_p50_ms"] = percentile(frames, 0.5);
    state.counters["frame_p99_ms"] = percentile(frames, 0.99);
    state.counters["frame_max_ms"] = percentile(frames, 1.0);
    state.SetLabel(mode == bw::NoteViewMode::grid ? "grid" : "list");
}
BENCHMARK(NoteListScroll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

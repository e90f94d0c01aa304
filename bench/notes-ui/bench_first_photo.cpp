// The first photo of a process in the note editor.
//   FirstPhotoInEditor: a 4032x3024 JPEG in an editor's image block in a
//   1280x800 window; max_stall_ms is the longest the UI loop went without
//   turning from the block's creation until the photo is shown and settled
//   (target: no frame over 16 ms); next_max_stall_ms the same for a second
//   photo. Run it alone (--benchmark_filter=FirstPhotoInEditor): only the
//   first photo of a process is a first. A block whose file is missing is
//   shown before the photos: first_view_max_stall_ms is its stall, the
//   first image block of the process, which the photo does not cause. It
//   starts as the application does (its text set-up begun on a worker) and
//   leaves the UI loop idle for 300 ms after the window's first paint.
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "app/components/editor/cached_resizable_image.h"
#include "bench/notes-ui/first_photo.h"
#include "platform/ui/text_warmup.h"

namespace {

using namespace Qt::StringLiterals;

double showInEditorBlock(QWidget& window, const QString& photo)
{
    QWidget page(&window);
    page.setGeometry(window.rect());
    auto* column = new QVBoxLayout(&page);
    bw::CachedResizableImage* block = nullptr;
    const double stall = bw::bench::longestStall(
        [&] {
            block = new bw::CachedResizableImage(photo, window.width() - 80, std::nullopt, bw::ImageAlign::left, true,
                                                 {});
            column->addWidget(block, 0, Qt::AlignLeft | Qt::AlignTop);
            page.show();
        },
        [&] {
            const auto* image = block->findChild<bw::ImageBox*>();
            return image && image->status() != bw::ImageBox::Status::loading;
        });
    const auto* image = block->findChild<bw::ImageBox*>();
    const bool shown = image && image->status() == bw::ImageBox::Status::loaded;
    return shown || !QFileInfo::exists(photo) ? stall : -1;
}

void FirstPhotoInEditor(benchmark::State& state)
{
    // As the application does at its start.
    bw::platform::warmTextInBackground();
    QTemporaryDir dir;
    const QString first = bw::bench::photoWrittenByChild(dir.path(), 0);
    const QString second = bw::bench::photoWrittenByChild(dir.path(), 1);
    QWidget window;
    bw::bench::showExposed(window);
    bw::bench::idleAfterStart();
    for (auto _ : state) {
        state.counters["first_view_max_stall_ms"] = showInEditorBlock(window, dir.path() + u"/missing.jpg"_s);
        state.counters["max_stall_ms"] = showInEditorBlock(window, first);
        state.counters["next_max_stall_ms"] = showInEditorBlock(window, second);
    }
}
BENCHMARK(FirstPhotoInEditor)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

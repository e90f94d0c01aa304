// The first photo of a process in the review modal's card view.
//   FirstPhotoInModal: a card of a 4032x3024 JPEG between two paragraphs,
//   shown by the card view the review modal uses, 900 wide in a 1280x800
//   window; max_stall_ms is the longest the UI loop went without turning
//   from the view's creation until the photo is shown and settled (target:
//   no frame over 16 ms); next_max_stall_ms the same for a second photo. Run
//   it alone (--benchmark_filter=FirstPhotoInModal): only the first photo of
//   a process is a first. A card of text alone is shown before the photos:
//   first_view_max_stall_ms is its stall, the first text view of the
//   process (its fonts), which the photo does not cause. It starts as the
//   application does (its text set-up begun on a worker) and leaves the UI
//   loop idle for 300 ms after the window's first paint.
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "app/components/images/image_box.h"
#include "app/features/review_page/presentation/review_markdown_view.h"
#include "bench/notes-ui/first_photo.h"
#include "platform/ui/text_warmup.h"

namespace {

using namespace Qt::StringLiterals;

double showCard(QWidget& window, const QString& markdown)
{
    auto* view = new bw::MarkdownDark(markdown, &window);
    const double stall = bw::bench::longestStall(
        [&] {
            view->setGeometry(40, 40, 900, 700);
            view->show();
        },
        [] { return true; });
    delete view;
    return stall;
}

double showInCard(QWidget& window, const QString& photo)
{
    bw::MarkdownDark* view = nullptr;
    const double stall = bw::bench::longestStall(
        [&] {
            view = new bw::MarkdownDark(u"细胞的结构\n\n![]("_s + photo + u")\n\n线粒体供能。"_s, &window);
            view->setGeometry(40, 40, 900, 700);
            view->show();
        },
        [&] {
            const QList<bw::ImageBox*> images = view->images();
            return !images.isEmpty() && images.front()->status() != bw::ImageBox::Status::loading;
        });
    const QList<bw::ImageBox*> images = view->images();
    const bool loaded = !images.isEmpty() && images.front()->status() == bw::ImageBox::Status::loaded;
    delete view;
    return loaded ? stall : -1;
}

void FirstPhotoInModal(benchmark::State& state)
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
        state.counters["first_view_max_stall_ms"] = showCard(window, u"细胞的结构\n\n线粒体供能。"_s);
        state.counters["max_stall_ms"] = showInCard(window, first);
        state.counters["next_max_stall_ms"] = showInCard(window, second);
    }
}
BENCHMARK(FirstPhotoInModal)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

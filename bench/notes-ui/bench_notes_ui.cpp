// Card text and card images.
//   CardMarkdownReadWrite: a 20 KB card read into a document and written
//   back (target: under 2 ms).
//   EditorLoad / EditorExport: the 20 KB card put into a card editor's state
//   (target: under 30 ms) and its stored text written from the editor
//   (target: under 5 ms).
//   EditorKeystroke: one typed character in a shown 10,000-character card,
//   repainted (target: under 16 ms).
//   ThirtyCachedImages: thirty images already in the disk cache fill a
//   1920x1080 window; max_frame_ms is the longest the UI loop went without
//   turning while they decoded, against a 1 ms timer (target: no frame over
//   16 ms, on two cores as on more). cores is how many the process may use:
//   run it under taskset -c 7 and taskset -c 6,7 for one and two.
#include <algorithm>
#include <chrono>
#include <iostream>

#include <ext/stdio_filebuf.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include "app/components/images/brindlewick_image_cache.h"
#include "app/components/images/cached_image.h"
#include "app/shared/card_markdown/card_markdown.h"
#include "app/shared/editor/rich_text_editor.h"
#include "bench/notes-ui/first_photo.h"
#include "platform/core/heap.h"
#include "platform/state/provider_scope.h"
#include "tests/support/images/image_server.h"

namespace {

using namespace Qt::StringLiterals;

// A card of the editor's usual blocks, repeated up to about 20 KB.
QString twentyKilobyteCard()
{
    const QString section = uR"(# 第一章 细胞的结构

细胞是生物体**结构和功能**的基本单位，由*细胞膜*、细胞质和<u>细胞核</u>组成。公式 $E=mc^2$ 与 `code` 也会出现。

* 细胞膜：控制物质进出
	* 磷脂双分子层
	* 蛋白质 [详见](https://example.com/membrane)
1. 第一步
- [x] 已复习
- [ ] 待复习

> 引用一段课本原文，其中有 ~~删除~~ 的内容。

![](https://oss.example.com/images/cell.png)

|结构|功能|
|-|-|
|线粒体|供能|
|核糖体|合成蛋白质|

---

⠀
)"_s;
    QString card;
    while (card.toUtf8().size() < 20 * 1024)
        card += section;
    return card;
}

void CardMarkdownReadWrite(benchmark::State& state)
{
    const QString card = twentyKilobyteCard();
    for (auto _ : state) {
        const bw::CardDocument document = bw::markdownToCompatibleDocument(card);
        QString written = bw::documentToCompatibleMarkdown(document);
        benchmark::DoNotOptimize(written);
    }
    state.counters["card_bytes"] = static_cast<double>(card.toUtf8().size());
}
BENCHMARK(CardMarkdownReadWrite)->Unit(benchmark::kMillisecond);

void EditorLoad(benchmark::State& state)
{
    const bw::CardDocument document = bw::markdownToCompatibleDocument(twentyKilobyteCard());
    bw::EditorState editor;
    for (auto _ : state) {
        editor.load(document);
        benchmark::DoNotOptimize(editor.textDocument()->characterCount());
    }
}
BENCHMARK(EditorLoad)->Unit(benchmark::kMillisecond);

void EditorExport(benchmark::State& state)
{
    const bw::EditorState editor(bw::markdownToCompatibleDocument(twentyKilobyteCard()));
    for (auto _ : state) {
        QString written = bw::documentToCompatibleMarkdown(editor.document());
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(EditorExport)->Unit(benchmark::kMillisecond);

void EditorKeystroke(benchmark::State& state)
{
    QString card;
    while (card.size() < 12'000) // 10,000 characters once the marks are read
        card += u"细胞是生物体**结构和功能**的基本单位，由细胞膜、细胞质和细胞核组成。\n\n"_s;
    bw::EditorState editor(bw::markdownToCompatibleDocument(card));
    QWidget window;
    window.resize(900, 1000);
    auto* view = new bw::RichTextEditor(editor, &window);
    view->setGeometry(0, 0, 900, view->height());
    window.show();
    QCoreApplication::processEvents();
    const int middle = editor.textDocument()->characterCount() / 2;
    editor.setSelection(bw::EditorSelection::caret(middle));
    for (auto _ : state) {
        editor.insertText(u"字"_s);
        view->viewport()->repaint();
    }
    state.counters["card_chars"] = static_cast<double>(editor.textDocument()->characterCount());
}
BENCHMARK(EditorKeystroke)->Unit(benchmark::kMillisecond);

constexpr int imageCount = 30;
constexpr int columns = 6;

void ThirtyCachedImages(benchmark::State& state)
{
    QTemporaryDir dir;
    auto cache = std::make_shared<bw::BrindlewickImageCacheManager>(dir.path());
    QStringList urls;
    {
        bw::test::ImageServer server;
        for (int i = 0; i < imageCount; ++i) {
            const std::string path = "/photo" + std::to_string(i) + ".png";
            server.put(path, bw::test::pngBytes(1200, 800, QColor::fromHsv(i * 12, 160, 220)));
            const QString url = QString::fromStdString(server.url(path));
            (void)cache->download(url, url, {});
            urls.append(url);
        }
    } // the server is gone: every image must come from the disk cache
    // The pictures fill a page of a window already on the screen: a new
    // window's first paint (its backing store touched for the first time)
    // would be the longest frame, whatever the pictures did.
    QWidget window;
    window.resize(1920, 1080);
    window.show();
    while (!window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.repaint();
    double worstFrameMs = 0;
    for (auto _ : state) {
        bw::platform::ProviderScope scope;
        scope.overrideWithValue(bw::brindlewickImageCacheManager, cache);
        QWidget page(&window);
        page.setGeometry(window.rect());
        scope.attachTo(&page);
        auto* grid = new QGridLayout(&page);
        std::vector<bw::CachedImage*> views;
        for (int i = 0; i < imageCount; ++i) {
            auto* view = new bw::CachedImage(urls[i], 300, 200, bw::ImageFit::cover);
            grid->addWidget(view, i / columns, i % columns);
            views.push_back(view);
        }
        QElapsedTimer frame;
        double worst = 0;
        // A timer of 1 ms, not 0: between turns the loop sleeps, as a UI
        // thread does between frames, instead of spinning on a core that
        // the decodes could use.
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worst = std::max(worst, static_cast<double>(frame.nsecsElapsed()) / 1e6);
            frame.restart();
        });
        page.show();
        frame.start();
        tick.start();
        const auto allLoaded = [&] {
            return std::all_of(views.begin(), views.end(),
                               [](const bw::CachedImage* v) { return v->status() != bw::ImageBox::Status::loading; });
        };
        while (!allLoaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window.repaint();
        worst = std::max(worst, static_cast<double>(frame.nsecsElapsed()) / 1e6);
        worstFrameMs = std::max(worstFrameMs, worst);
        tick.stop();
    }
    state.counters["max_frame_ms"] = worstFrameMs;
    state.counters["cores"] = QThread::idealThreadCount();
}
BENCHMARK(ThirtyCachedImages)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// In bench_note_editor.cpp.
void releaseNoteEditorBench();

int main(int argc, char** argv)
{
    int written = 0;
    if (bw::bench::writePhotoIfAsked(written))
        return written;
    // As the application does at its start.
    bw::platform::keepFreedHeapForReuse();
    // Standard output carries the report alone (--benchmark_format=json must
    // parse); the application's console lines go to standard error.
    const int report = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    __gnu_cxx::stdio_filebuf<char> reportBuffer(report, std::ios::out);
    std::streambuf* const consoleBuffer = std::cout.rdbuf(&reportBuffer);

    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    int status = 0;
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        releaseNoteEditorBench();
    }
    std::cout.flush();
    std::cout.rdbuf(consoleBuffer);
    return status;
}

// Card text reading at the size cap's scale.
//   CardMarkdownRead/<shape>: a card of about 1 MB of one shape read into a
//   document (target: under 200 ms, i.e. bytes_per_second over 5 MB/s).
//   Shapes: paragraphs of styled text, nested lists, a three-column table, a
//   table at the column cap, lists nested deep, runs of unpaired markers, a
//   table of one-letter cells, a wide header over lines without pipes (each
//   still a whole row of cells), addresses typed as text one per line, and
//   lines that each open a bracket, and long runs of the marks that escape by
//   their run ("*", "_", "$", "~"). The 1 MB tables pass the cells a card's
//   tables may have, so they read as text; the cell-cap shape is a
//   three-column table of just that many cells, read as a table, and its
//   bytes_per_second is the read rate of tables.
//   CardMarkdownFirstRead/<shape>: the same read as the first of a process
//   (target: under 200 ms): run each shape alone in a fresh process, e.g.
//   --benchmark_filter=CardMarkdownFirstRead/7/.
//   CardMarkdownWrite/<shape>: the document of the same card written back.
#include <benchmark/benchmark.h>

#include <QString>

#include "app/shared/card_markdown/card_markdown.h"
#include "bench/notes-ui/card_shapes.h"

namespace {

using bw::bench::card;
using bw::bench::shapeNames;

void CardMarkdownRead(benchmark::State& state)
{
    const QString text = card(static_cast<int>(state.range(0)));
    state.SetLabel(shapeNames[state.range(0)]);
    const qsizetype bytes = text.toUtf8().size();
    for (auto _ : state) {
        bw::CardDocument document = bw::markdownToCompatibleDocument(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["card_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(CardMarkdownRead)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);

void CardMarkdownFirstRead(benchmark::State& state)
{
    const QString text = card(static_cast<int>(state.range(0)));
    state.SetLabel(shapeNames[state.range(0)]);
    for (auto _ : state) {
        bw::CardDocument document = bw::markdownToCompatibleDocument(text);
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(CardMarkdownFirstRead)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->Iterations(1);

void CardMarkdownWrite(benchmark::State& state)
{
    const bw::CardDocument document = bw::markdownToCompatibleDocument(card(static_cast<int>(state.range(0))));
    state.SetLabel(shapeNames[state.range(0)]);
    for (auto _ : state) {
        QString written = bw::documentToCompatibleMarkdown(document);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(CardMarkdownWrite)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);

} // namespace

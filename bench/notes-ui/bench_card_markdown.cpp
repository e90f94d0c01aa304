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
//   CardMarkdownWrite/<shape>: the document of the same card written back.
#include <benchmark/benchmark.h>

#include <QString>

#include "app/shared/card_markdown/card_markdown.h"
#include "platform/markdown/markdown.h"

namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype megabyte = 1000 * 1000;

QString repeatedTo(const QString& unit, qsizetype bytes = megabyte)
{
    const qsizetype unitBytes = unit.toUtf8().size();
    return unit.repeated(std::max<qsizetype>(1, bytes / unitBytes));
}

// A row of 100 numbered cells, or the delimiter row under it.
QString wideRow(bool delimiter)
{
    QString row = u"|"_s;
    for (int c = 0; c < 100; ++c)
        row += delimiter ? u"-|"_s : u"c"_s + QString::number(c) + u'|';
    return row + u'\n';
}

QString card(int shape)
{
    switch (shape) {
    case 0:
        return repeatedTo(u"细胞是生物体**结构和功能**的基本单位，由*细胞膜*、<u>细胞核</u>组成；"
                          u"公式 $E=mc^2$、`code` 与 [链接](https://example.com/a) 也会出现。\n\n"_s);
    case 1:
        return repeatedTo(u"* 细胞膜：控制物质进出\n\t* 磷脂双分子层\n\t\t1. 第一步 **重点**\n"
                          u"- [x] 已复习\n- [ ] 待复习\n\n"_s);
    case 2: {
        const QString head = u"|结构|功能|备注|\n|-|-|-|\n"_s;
        return head + repeatedTo(u"|线粒体|供能 **ATP**|双层膜|\n"_s, megabyte - head.toUtf8().size());
    }
    case 3: {
        const QString row = wideRow(false);
        return row + wideRow(true) + repeatedTo(row, megabyte - 2 * row.size());
    }
    case 4: {
        QString unit;
        for (int depth = 0; depth < 30; ++depth)
            unit += QString(depth, u'\t') + u"* 第 "_s + QString::number(depth) + u" 层\n"_s;
        return repeatedTo(unit + u'\n');
    }
    case 5:
        return repeatedTo(u"*a _b $c [d <u>e `f ~~g ![h &i \\"_s);
    case 6:
        return u"|a|b|c|\n|-|-|-|\n"_s + repeatedTo(u"|a|b|c|\n"_s);
    case 7:
        return wideRow(false) + wideRow(true) + repeatedTo(u"a\n"_s);
    case 8:
        return repeatedTo(u"user\\@example.com\n"_s);
    case 9:
        return repeatedTo(u"[a\n"_s);
    case 11: {
        // One paragraph: a run of each mark, a quarter of the card each, stored escaped.
        QString text;
        for (const QString& mark : {u"\\*"_s, u"\\_"_s, u"\\$"_s, u"\\~"_s})
            text += repeatedTo(mark, megabyte / 4) + u" alpha "_s;
        return text;
    }
    default: {
        const int rows = bw::platform::markdown::maxTableCells / 3 - 1;
        return u"|结构|功能|备注|\n|-|-|-|\n"_s + u"|线粒体|供能 **ATP**|双层膜|\n"_s.repeated(rows);
    }
    }
}

const char* const shapeNames[] = {"paragraphs", "lists",        "table",          "table100Columns",
                                  "deepLists",  "openMarkers",  "tinyCells",      "bareRows",
                                  "addresses",  "bracketLines", "tableAtCellCap", "markerRuns"};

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

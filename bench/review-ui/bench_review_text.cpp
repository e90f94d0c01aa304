// The review page's text view (MarkdownDark) built from a card's text, laid
// out at the modal's width and its first screen painted, as showing the card
// does; no window.
//   ReviewTextMarks/<mark>: one paragraph of 1,000 bold, italic, inline-code
//   or link marks (target: under 50 ms).
//   ReviewTextMarkedList: a list of 1,000 items, each with a bold word
//   (target: under 50 ms).
//   ReviewTextCard/<shape>: a card of about 1 MB of each shape of the
//   card-text benchmark (target: under 200 ms).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QLayout>
#include <QString>

#include "app/features/review_page/presentation/review_markdown_view.h"
#include "bench/notes-ui/card_shapes.h"

namespace {

using namespace Qt::StringLiterals;

constexpr int modalTextWidth = 640;
constexpr int screenHeight = 820;
constexpr int markCount = 1000;

void buildAndLayOut(benchmark::State& state, const QString& text)
{
    QImage screen(modalTextWidth, screenHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bw::MarkdownDark view(text);
        view.resize(modalTextWidth, view.heightForWidth(modalTextWidth));
        view.layout()->activate();
        view.render(&screen, QPoint(), QRegion(0, 0, modalTextWidth, screenHeight));
        benchmark::DoNotOptimize(screen.bits());
    }
    state.counters["card_bytes"] = static_cast<double>(text.toUtf8().size());
}

const char* const markNames[] = {"bold", "italic", "code", "link"};

QString marked(int kind, int i)
{
    const QString word = u"词"_s + QString::number(i);
    switch (kind) {
    case 0:
        return u"**"_s + word + u"**"_s;
    case 1:
        return u"*"_s + word + u"*"_s;
    case 2:
        return u"`"_s + word + u"`"_s;
    default:
        return u"["_s + word + u"](https://example.com/"_s + QString::number(i) + u")"_s;
    }
}

void ReviewTextMarks(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(markNames[kind]);
    QString text;
    for (int i = 0; i < markCount; ++i)
        text += marked(kind, i) + u" 文字 "_s;
    buildAndLayOut(state, text);
}
BENCHMARK(ReviewTextMarks)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void ReviewTextMarkedList(benchmark::State& state)
{
    QString text;
    for (int i = 0; i < markCount; ++i)
        text += u"- 第 "_s + QString::number(i) + u" 项 "_s + marked(0, i) + u'\n';
    buildAndLayOut(state, text);
}
BENCHMARK(ReviewTextMarkedList)->Unit(benchmark::kMillisecond);

void ReviewTextCard(benchmark::State& state)
{
    const int shape = static_cast<int>(state.range(0));
    state.SetLabel(bw::bench::shapeNames[shape]);
    buildAndLayOut(state, bw::bench::card(shape));
}
BENCHMARK(ReviewTextCard)->DenseRange(0, bw::bench::shapeCount - 1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

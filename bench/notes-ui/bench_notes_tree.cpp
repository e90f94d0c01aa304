// The folder tree.
//   TreeSearchKeystroke/rows:N: one keystroke in the tree's search over N
//   loaded rows of one level (1,000 and 10,000), filtered, laid out and
//   repainted; p50, p99 and the longest keystroke (target: p99 under 8 ms,
//   none over 16 ms), and `first_ms`, the first keystroke after the tree loads.
#include <algorithm>
#include <memory>
#include <vector>
#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/presentation/tree/folder_tree_panel.h"
#include "app/features/notes/presentation/tree/tree_panel_ui.h"
#include "app/features/notes/presentation/tree/tree_rows.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/animation_scale.h"
#include "tests/support/notes/memory_note_repository.h"

namespace {

using namespace Qt::StringLiterals;

QList<bw::FolderPlanTaskVo> rowsOf(int rowCount)
{
    QList<bw::FolderPlanTaskVo> rows;
    for (int i = 0; i < rowCount; ++i) {
        bw::FolderPlanTaskVo vo;
        vo.id = u"r"_s + QString::number(i);
        vo.type = i % 2 == 0 ? bw::ContentType::folder : bw::ContentType::note;
        vo.ancestors = QStringList{};
        vo.title = u"第 "_s + QString::number(i) + u" 章 细胞的结构与功能"_s;
        rows << vo;
    }
    return rows;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void TreeSearchKeystroke(benchmark::State& state)
{
    const int rowCount = static_cast<int>(state.range(0));
    bw::platform::AnimationScale::setFactor(0);
    auto repository = std::make_shared<bw::test::MemoryNoteRepository>();
    repository->setChildren(QString(), rowsOf(rowCount));
    bw::platform::ProviderScope scope;
    scope.overrideWith(bw::folderListProvider(std::nullopt), [repository](bw::platform::Ref&) {
        return std::make_shared<bw::FolderListNotifier>(repository, u"u1"_s, std::nullopt,
                                                        std::make_shared<bw::NotesDataVersion>(0));
    });
    QWidget window;
    window.resize(300, 900);
    scope.attachTo(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new bw::FolderTreePanel(
        std::nullopt, [](std::optional<QString>, QString) {}, [](QString) {}, [] {}, [](std::optional<QString>) {},
        bw::TreePanelUi{}, &window);
    layout->addWidget(panel);
    window.show();
    while (panel->topLevel()->folderNodes().size() < static_cast<std::size_t>(rowCount / 2))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    // Each keystroke changes what matches: "1" keeps about a third, "12" a few rows.
    const QString queries[] = {u"1"_s, u"12"_s};
    int next = 0;
    std::vector<double> times;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        panel->searchField()->setText(queries[next]);
        next = 1 - next;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["rows"] = rowCount;
    state.counters["first_ms"] = times.empty() ? 0 : times.front();
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}
BENCHMARK(TreeSearchKeystroke)->ArgName("rows")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

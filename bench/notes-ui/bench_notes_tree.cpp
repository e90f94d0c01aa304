// The folder tree.
//   TreeSearchKeystroke: one keystroke in the tree's search over 1,000 loaded
//   rows of one level, filtered, laid out and repainted (target: under 16 ms).
#include <memory>
#include <optional>

#include <QCoreApplication>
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

constexpr int rowCount = 1000;

QList<bw::FolderPlanTaskVo> thousandRows()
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

void TreeSearchKeystroke(benchmark::State& state)
{
    bw::platform::AnimationScale::setFactor(0);
    auto repository = std::make_shared<bw::test::MemoryNoteRepository>();
    repository->setChildren(QString(), thousandRows());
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
    while (panel->topLevel()->folderNodes().size() < rowCount / 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    // Each keystroke changes what matches: "1" keeps about a third, "12" a few rows.
    const QString queries[] = {u"1"_s, u"12"_s};
    int next = 0;
    for (auto _ : state) {
        panel->searchField()->setText(queries[next]);
        next = 1 - next;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
    }
    state.counters["rows"] = rowCount;
}
BENCHMARK(TreeSearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

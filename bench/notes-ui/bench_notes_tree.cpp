// The folder tree.
//   TreeSearchKeystroke/rows:N: one keystroke in the tree's search over N
//   loaded rows of one level (1,000 and 10,000), filtered, laid out and
//   repainted; p50, p99 and the longest keystroke (target: p99 under 8 ms,
//   none over 16 ms), and `first_ms`, the first keystroke after the tree loads.
//   TreeSearchFolderArrives/notes:N: with a search typed, an open folder that
//   matches it and holds N notes (100,000) has its notes arrive; the longest
//   the UI loop went without turning from its opening until its notes are
//   shown and 150 ms more (max_stall_ms; target: under 16 ms), and when they
//   were shown (shown_ms); then keystrokes that keep all of them or a tenth
//   (keystroke_p50_ms, keystroke_max_ms); then a reload of the folder with a
//   note renamed, its longest stall until the new title is shown
//   (reload_max_stall_ms); then the search cleared with the folder open by
//   the search alone, its longest stall until the folder has closed
//   (clear_max_stall_ms; target: under 16 ms).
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
#include "bench/notes-ui/first_photo.h"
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

// A panel 300 x 900 over the repository, with the lists of the given parents.
struct TreeWindow
{
    TreeWindow(const std::shared_ptr<bw::test::MemoryNoteRepository>& repository,
               const QList<std::optional<QString>>& parents)
    {
        for (const std::optional<QString>& parent : parents) {
            scope.overrideWith(bw::folderListProvider(parent), [this, repository, parent](bw::platform::Ref&) {
                return std::make_shared<bw::FolderListNotifier>(repository, u"u1"_s, parent, version);
            });
        }
        window.resize(300, 900);
        scope.attachTo(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new bw::FolderTreePanel(
            std::nullopt, [](std::optional<QString>, QString) {}, [](QString) {}, [] {}, [](std::optional<QString>) {},
            bw::TreePanelUi{}, &window);
        layout->addWidget(panel);
        window.show();
    }

    std::shared_ptr<bw::NotesDataVersion> version = std::make_shared<bw::NotesDataVersion>(0);
    bw::platform::ProviderScope scope;
    QWidget window;
    bw::FolderTreePanel* panel = nullptr;
};

void TreeSearchKeystroke(benchmark::State& state)
{
    const int rowCount = static_cast<int>(state.range(0));
    bw::platform::AnimationScale::setFactor(0);
    auto repository = std::make_shared<bw::test::MemoryNoteRepository>();
    repository->setChildren(QString(), rowsOf(rowCount));
    TreeWindow shown(repository, {std::nullopt});
    QWidget& window = shown.window;
    bw::FolderTreePanel* panel = shown.panel;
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

void TreeSearchFolderArrives(benchmark::State& state)
{
    const int noteCount = static_cast<int>(state.range(0));
    bw::platform::AnimationScale::setFactor(0);
    auto repository = std::make_shared<bw::test::MemoryNoteRepository>();
    bw::FolderPlanTaskVo folder;
    folder.id = u"big"_s;
    folder.type = bw::ContentType::folder;
    folder.ancestors = QStringList{};
    folder.title = u"细胞生物学"_s;
    repository->setChildren(QString(), {folder});
    QList<bw::FolderPlanTaskVo> notes;
    notes.reserve(noteCount);
    for (int i = 0; i < noteCount; ++i) {
        bw::FolderPlanTaskVo vo;
        vo.id = u"n"_s + QString::number(i);
        vo.type = bw::ContentType::note;
        vo.parentId = u"big"_s;
        vo.ancestors = QStringList{u"big"_s};
        vo.title = u"第 "_s + QString::number(i) + u" 条笔记：细胞膜的结构与功能"_s;
        notes << vo;
    }
    repository->setChildren(u"big"_s, notes);
    notes.clear(); // the repository's copy is the only one, as a read's rows are
    std::vector<double> stalls;
    std::vector<double> shownAt;
    std::vector<double> keystrokes;
    std::vector<double> reloadStalls;
    std::vector<double> clearStalls;
    for (auto _ : state) {
        TreeWindow shown(repository, {std::nullopt, u"big"_s});
        QWidget& window = shown.window;
        bw::FolderTreePanel* panel = shown.panel;
        while (panel->topLevel()->folderNodes().empty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        panel->searchField()->setText(u"细胞"_s);
        QCoreApplication::processEvents();
        window.repaint();
        QElapsedTimer timer;
        double at = -1;
        const auto notesShown = [&] {
            const bw::TreeLevel* level = panel->topLevel()->folderNodes().front()->childLevel();
            return level && level->shownNotes().size() == noteCount;
        };
        stalls.push_back(bw::bench::longestStall(
            [&] {
                timer.start();
                panel->state().toggleExpand(u"big"_s);
            },
            [&] {
                if (at < 0 && notesShown()) {
                    window.repaint();
                    at = double(timer.nsecsElapsed()) / 1e6;
                }
                return at >= 0;
            }));
        shownAt.push_back(at);
        // Keystrokes over the open folder's notes: "细胞膜" keeps all, "细胞膜9" a tenth.
        const QString queries[] = {u"细胞膜9"_s, u"细胞膜"_s};
        for (int i = 0; i < 6; ++i) {
            QElapsedTimer keystroke;
            keystroke.start();
            panel->searchField()->setText(queries[i % 2]);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            window.repaint();
            keystrokes.push_back(double(keystroke.nsecsElapsed()) / 1e6);
        }
        // Another device renamed one of them: the folder reads its 100,000 notes again.
        QList<bw::FolderPlanTaskVo> renamed = repository->childrenWithPlanTask(u"u1"_s, u"big"_s);
        renamed[noteCount / 2].title = u"细胞膜 改过"_s;
        repository->setChildren(u"big"_s, std::move(renamed));
        const auto renameShown = [&] {
            const bw::TreeLevel* level = panel->topLevel()->folderNodes().front()->childLevel();
            return level && level->shownNotes().size() > noteCount / 2
                && level->shownNotes()[noteCount / 2]->title == u"细胞膜 改过"_s;
        };
        reloadStalls.push_back(
            bw::bench::longestStall([&] { bw::bumpNotesDataVersion(*shown.version); }, [&] { return renameShown(); }));
        // Only the search keeps the folder open now; clearing it closes the folder and lets its notes go.
        panel->state().toggleExpand(u"big"_s);
        QCoreApplication::processEvents();
        clearStalls.push_back(
            bw::bench::longestStall([&] { panel->searchField()->clear(); },
                                    [&] { return panel->topLevel()->folderNodes().front()->childLevel() == nullptr; }));
    }
    state.counters["max_stall_ms"] = percentile(stalls, 0.5);
    state.counters["max_stall_worst_ms"] = percentile(stalls, 1.0);
    state.counters["shown_ms"] = percentile(shownAt, 0.5);
    state.counters["keystroke_p50_ms"] = percentile(keystrokes, 0.5);
    state.counters["keystroke_max_ms"] = percentile(keystrokes, 1.0);
    state.counters["reload_max_stall_ms"] = percentile(reloadStalls, 0.5);
    state.counters["clear_max_stall_ms"] = percentile(clearStalls, 0.5);
}
BENCHMARK(TreeSearchFolderArrives)->ArgName("notes")->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

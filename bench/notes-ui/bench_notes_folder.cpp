// A large folder opened in the note list, over a temporary database through
// the real repository: folders of 10,000 and of 100,000 notes, each note with
// a Markdown title and a task of a plan. Run it with its filter
// (--benchmark_filter=Folder): it points the process's database at its own.
//   FolderOpen/notes:N: from building the list to its first note card
//   painted, warm (first_card_ms; target: under 100 ms), to the whole order
//   in after a first page told early (whole_ms), and the longest the UI
//   loop went without turning until the view is filled, the whole order is
//   in, and 150 ms more (max_stall_ms; target: under 16 ms).
//   FolderOrderAndFirstPage/notes:N: the worker's part of that open alone,
//   the first page told early (early_ms, its keys and rows), the order read
//   (read_ms), sorted (sort_ms) and the first page (page_ms).
//   FolderScroll/notes:N: 60 px steps over the first 2,000 frames, each frame
//   painted (frame p50/p99/max), then the scroll bar taken to 20 places spread
//   down to the end, each time until the cards there are shown (jump_max_ms)
//   and the longest stall meanwhile (jump_max_stall_ms); reached = 1 when
//   the last notes and the new-note card after them are shown at the end.
#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "app/core/database/database_service.h"
#include "app/features/auth/application/auth_notifier.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/folder_pages_notifier.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_repository_impl.h"
#include "app/features/notes/domain/folder_child_key.h"
#include "app/features/notes/presentation/list/note_list_cards.h"
#include "app/features/notes/presentation/list/note_list_view.h"
#include "app/features/review/domain/review_task.h"
#include "bench/notes-ui/first_photo.h"
#include "platform/core/paths.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/animation_scale.h"

namespace {

using namespace Qt::StringLiterals;

const QString user = u"u1"_s;

QString folderOf(int notes)
{
    return u"big"_s + QString::number(notes);
}

// One database with a folder of each size, made once per process.
class FolderDatabase
{
public:
    FolderDatabase()
    {
        bw::DatabaseService::resetForTesting();
        bw::platform::setDocumentsDirOverride(m_documents.path());
        bw::DatabaseService::database().transaction([](bw::platform::Transaction& txn) {
            txn.execute(u"INSERT INTO plans (id, user_id, plan_name, stages, create_time, update_time)"
                        u" VALUES ('p1', 'u1', '艾宾浩斯复习计划', '[{\"value\":1,\"unit\":\"day\"}]', 1, 1)"_s);
            for (const int notes : {10'000, 100'000}) {
                const QString folder = folderOf(notes);
                txn.execute(u"INSERT INTO folders (id, user_id, folder_name, type, level, create_time, update_time)"
                            u" VALUES (?, 'u1', ?, 0, 1, 1, 1)"_s,
                            {folder.toStdString(), folder.toStdString()});
                txn.execute(uR"(WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < ?1)
                    INSERT INTO folders (id, user_id, folder_name, parent_id, ancestors, type, level, create_time,
                        update_time)
                    SELECT ?1 || 'n' || k, 'u1', '# 第 ' || k || ' 条笔记：细胞膜的**结构**与`功能`',
                        ?2, '["' || ?2 || '"]', 1, 2, 1700000000000 + k * 1000, 1700000000000 + k * 1000 FROM n)"_s,
                            {notes, folder.toStdString()});
                txn.execute(uR"(INSERT INTO user_plan_task (id, user_id, plan_id, folder_id, current_stage,
                        last_review_time, next_review_time, stability, difficulty, review_count, create_time,
                        update_time)
                    SELECT id || 't', 'u1', 'p1', id, 1, 1700000000000, 1760000000000 + (rowid * 7919) % 90000000000,
                        3.5, 0.4, 2, 1, 1 FROM folders WHERE parent_id = ?)"_s,
                            {folder.toStdString()});
            }
        });
        m_repository = std::make_shared<bw::NoteRepositoryImpl>(std::make_shared<bw::FolderServer>(nullptr), nullptr);
    }

    [[nodiscard]] std::shared_ptr<bw::NoteRepository> repository() const { return m_repository; }

private:
    QTemporaryDir m_documents;
    std::shared_ptr<bw::NoteRepository> m_repository;
};

FolderDatabase& database()
{
    static FolderDatabase db;
    return db;
}

// A window 1280 x 820 and its scope over the database, as the application has them.
struct FolderWindow
{
    explicit FolderWindow(std::shared_ptr<bw::NoteRepository> repository)
    {
        bw::User account;
        account.id = user;
        auto auth = std::make_shared<bw::AuthNotifier>(bw::AuthState::authenticated(account));
        scope.overrideWithValue(bw::authProvider, auth);
        scope.overrideWith(bw::currentUserProvider,
                           [auth](bw::platform::Ref&) { return std::make_shared<bw::CurrentUserNotifier>(*auth); });
        scope.overrideWithValue(bw::noteRepositoryProvider, std::move(repository));
        scope.overrideWithValue(bw::notesDataVersionProvider, std::make_shared<bw::NotesDataVersion>(0));
        window.resize(1280, 820);
        scope.attachTo(&window);
        window.show();
        window.repaint();
    }

    void open(int notes)
    {
        view = new bw::NoteListView(
            folderOf(notes), folderOf(notes), {{QString(), u"我的笔记"_s}, {folderOf(notes), folderOf(notes)}},
            [](QString, QString) {}, [](QString) {}, [] {}, [] {}, &window);
        view->setGeometry(0, 0, 1280, 820);
        view->show();
    }

    // Every note cell that reaches into the view has its card. Looked at
    // every 10 ms at most: the look walks every cell, and runs on the UI
    // thread between the turns measured.
    [[nodiscard]] bool filled(bool throttled = true)
    {
        if (throttled && m_lastLook.isValid() && m_lastLook.elapsed() < 10)
            return false;
        m_lastLook.start();
        if (!view || view->phase() != bw::NoteListView::Phase::content)
            return false;
        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        const QRect shown(0, bar->value(), view->contentWidth(), view->scrollArea()->viewport()->height());
        QList<int> tops;
        for (const bw::NoteItemCard* card : view->findChildren<bw::NoteItemCard*>())
            tops << card->geometry().top();
        const QList<QRect> cells = view->cellRects();
        for (qsizetype i = 0; i + 1 < cells.size(); ++i) {
            if (cells[i].intersects(shown) && !tops.contains(cells[i].top()))
                return false;
        }
        return true;
    }

    // The list's order is the folder's whole one, not a start told early.
    [[nodiscard]] bool wholeOrderIn(int notes)
    {
        const bw::FolderPagesState& pages =
            scope.read(bw::folderPagesProvider(std::optional<QString>(folderOf(notes)))).state();
        return pages.value && pages.value->knownKeys < 0;
    }

    bw::platform::ProviderScope scope;
    QWidget window;
    bw::NoteListView* view = nullptr;

private:
    QElapsedTimer m_lastLook;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void FolderOpen(benchmark::State& state)
{
    bw::platform::AnimationScale::setFactor(0);
    const int notes = int(state.range(0));
    const auto repository = database().repository();
    { // the database's pages read once: warm
        FolderWindow warm(repository);
        warm.open(notes);
        while (!warm.filled(false) || !warm.wholeOrderIn(notes))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::vector<double> firstCard;
    std::vector<double> wholeOrder;
    std::vector<double> stalls;
    for (auto _ : state) {
        FolderWindow shown(repository);
        QElapsedTimer timer;
        double first = -1;
        double whole = -1;
        stalls.push_back(bw::bench::longestStall(
            [&] {
                timer.start();
                shown.open(notes);
            },
            [&] {
                if (first < 0 && shown.view->builtCardCount() > 0) {
                    shown.window.repaint();
                    first = double(timer.nsecsElapsed()) / 1e6;
                }
                if (whole < 0 && shown.wholeOrderIn(notes))
                    whole = double(timer.nsecsElapsed()) / 1e6;
                return first >= 0 && whole >= 0 && shown.filled();
            }));
        firstCard.push_back(first);
        wholeOrder.push_back(whole);
    }
    state.counters["first_card_ms"] = percentile(firstCard, 0.5);
    state.counters["first_card_max_ms"] = percentile(firstCard, 1.0);
    state.counters["whole_ms"] = percentile(wholeOrder, 0.5);
    state.counters["max_stall_ms"] = percentile(stalls, 0.5);
    state.counters["max_stall_worst_ms"] = percentile(stalls, 1.0);
}
BENCHMARK(FolderOpen)->ArgName("notes")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The worker's part of an open, on its own: the order read, sorted, and the
// first page of rows.
void FolderOrderAndFirstPage(benchmark::State& state)
{
    const int notes = int(state.range(0));
    const auto repository = database().repository();
    double early = 0;
    double read = 0;
    double sort = 0;
    double page = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<bw::FolderHead> head = repository->firstChildKeys(
            user, folderOf(notes), true, bw::FolderPagesNotifier::defaultPageSize,
            bw::startOfLocalDay(QDateTime::currentDateTime()));
        if (head) {
            QStringList firstIds;
            for (const bw::FolderChildKey& key : head->first)
                firstIds << key.id;
            benchmark::DoNotOptimize(repository->childrenByIds(user, folderOf(notes), firstIds));
        }
        early += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const QList<bw::FolderChildKey> keys = repository->childKeys(user, folderOf(notes));
        read += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const QList<bw::FolderChildKey> order = bw::shownOrder(keys, true);
        sort += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        QStringList ids;
        for (qsizetype i = 0; i < std::min<qsizetype>(120, order.size()); ++i)
            ids << order[i].id;
        benchmark::DoNotOptimize(repository->childrenByIds(user, folderOf(notes), ids));
        page += double(timer.nsecsElapsed()) / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["early_ms"] = early / n;
    state.counters["read_ms"] = read / n;
    state.counters["sort_ms"] = sort / n;
    state.counters["page_ms"] = page / n;
}
BENCHMARK(FolderOrderAndFirstPage)->ArgName("notes")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void FolderScroll(benchmark::State& state)
{
    bw::platform::AnimationScale::setFactor(0);
    const int notes = int(state.range(0));
    FolderWindow shown(database().repository());
    shown.open(notes);
    while (!shown.filled(false))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QScrollBar* bar = shown.view->scrollArea()->verticalScrollBar();
    std::vector<double> frames;
    std::vector<double> jumps;
    std::vector<double> jumpStalls;
    bool reached = false;
    for (auto _ : state) {
        bar->setValue(0);
        QCoreApplication::processEvents();
        for (int i = 0; i < 2000 && i * 60 <= bar->maximum(); ++i) {
            QElapsedTimer frame;
            frame.start();
            bar->setValue(i * 60);
            QCoreApplication::processEvents(); // paints what scrolled in and flushes it
            frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        }
        for (int j = 1; j <= 20; ++j) {
            QElapsedTimer timer;
            jumpStalls.push_back(bw::bench::longestStall(
                [&] {
                    timer.start();
                    bar->setValue(int(qint64(bar->maximum()) * j / 20));
                },
                [&] { return shown.filled(); }, 0));
            jumps.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        reached = bar->value() == bar->maximum() && shown.filled(false) && shown.view->findChild<bw::NewNoteCard*>();
    }
    state.counters["frames"] = double(frames.size());
    state.counters["frame_p50_ms"] = percentile(frames, 0.5);
    state.counters["frame_p99_ms"] = percentile(frames, 0.99);
    state.counters["frame_max_ms"] = percentile(frames, 1.0);
    state.counters["jump_p50_ms"] = percentile(jumps, 0.5);
    state.counters["jump_max_ms"] = percentile(jumps, 1.0);
    state.counters["jump_max_stall_ms"] = percentile(jumpStalls, 1.0);
    state.counters["reached"] = reached ? 1 : 0;
}
BENCHMARK(FolderScroll)->ArgName("notes")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

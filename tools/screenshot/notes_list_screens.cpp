// The note list over folder rows kept in memory, on the app's night sky.
#include <algorithm>
#include <memory>
#include <optional>

#include <QCursor>
#include <QDateTime>
#include <QVBoxLayout>

#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/presentation/list/note_list_cards.h"
#include "app/features/notes/presentation/editor/editor_cards.h"
#include "app/features/notes/presentation/list/note_list_view.h"
#include "app/features/notes/presentation/tree/folder_tree_panel_state.h"
#include "app/features/review_page/presentation/desktop_review_page.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/core/time_units.h"
#include "platform/state/provider_scope.h"
#include "tests/support/notes/memory_note_repository.h"
#include "tools/screenshot/screen_data.h"
#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

namespace {

using namespace Qt::StringLiterals;

using platform::dayMs;
using platform::hourMs;

// Builds a folder row with its two counts. The review fields stay at their defaults, as a folder
// has no review task here.
FolderPlanTaskVo folder(const QString& id, const QString& name, qint64 notes, qint64 folders)
{
    FolderPlanTaskVo vo;
    vo.id = id;
    vo.type = ContentType::folder;
    vo.title = name;
    vo.noteAmount = notes;
    vo.childFolderAmount = folders;
    return vo;
}

// Builds a note row whose times are relative to the moment of the call. next and last are absolute
// times in milliseconds, while updatedAgo is a span: 26 * hourMs means updated 26 hours ago.
FolderPlanTaskVo note(const QString& id, const QString& title, std::optional<qint64> next, std::optional<qint64> last,
                      qint64 updatedAgo, int algorithmType)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    FolderPlanTaskVo vo;
    vo.id = id;
    vo.type = ContentType::note;
    vo.title = title;
    vo.createTime = now - 40 * dayMs;
    vo.updateTime = now - updatedAgo;
    vo.nextReviewTime = next;
    vo.lastReviewTime = last;
    // Only a note with a next review time gets a task, a plan and memory figures. n4 passes no
    // time and so shows a note that isn't under review.
    if (next) {
        vo.taskId = u"t-"_s + id;
        vo.planId = u"p-"_s + id;
        // Algorithm type 0 leaves the plan name unset although the plan id is filled in, so n2
        // covers a planned note without a plan name.
        vo.planName = algorithmType == 0 ? std::nullopt : std::optional<QString>(u"艾宾浩斯记忆法"_s);
        vo.algorithmType = algorithmType;
        vo.stability = 6.4;
        vo.difficulty = 4.2;
        vo.reviewCount = 5;
        vo.lapseCount = 1;
    }
    return vo;
}

QList<FolderPlanTaskVo> sampleRows()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    // One minute before the coming midnight, the latest time used for a review that should still
    // count as today's.
    const qint64 endOfToday = today.addDays(1).toMSecsSinceEpoch() - 60'000;
    // The rows cover different review states. n1 is due within the hour but capped to today: at
    // 23:30 an hour ahead would be 00:30 tomorrow, so min() picks 23:59. n2 is overdue by three
    // days and an hour. n3 was last reviewed one minute after today's midnight, and its title
    // holds markup characters to show how they are drawn. n5 is due in two days.
    return {
        folder(u"f1"_s, u"高中生物"_s, 24, 3),
        folder(u"f2"_s, u"英语词汇 · 一个名字很长很长很长很长很长的文件夹"_s, 120, 0),
        note(u"n1"_s, u"细胞膜的结构与功能"_s, std::min(endOfToday, now + hourMs), now - 2 * dayMs, 50 * 60'000, 1),
        note(u"n2"_s, u"光合作用的两个阶段"_s, now - 3 * dayMs - hourMs, now - 9 * dayMs, 26 * hourMs, 0),
        note(u"n3"_s, u"<b>DNA</b> 的复制"_s, now + 6 * dayMs, today.toMSecsSinceEpoch() + 60'000, 30'000, 1),
        note(u"n4"_s, u"减数分裂"_s, std::nullopt, std::nullopt, 45 * dayMs, 1),
        note(u"n5"_s, u"有丝分裂各时期的特点"_s, now + 2 * dayMs, now - dayMs, 5 * dayMs, 1),
    };
}

// The first crumb is the top of the tree and has an empty id. The last one has the id f0, the
// folder buildList() fills and shows.
QList<BreadcrumbEntry> shortPath()
{
    return {{QString(), u"我的笔记"_s}, {u"fa"_s, u"学科"_s}, {u"f0"_s, u"生物复习"_s}};
}

// Ten levels of long names down to the shown folder.
QList<BreadcrumbEntry> deepPath()
{
    QList<BreadcrumbEntry> path{{QString(), u"我的笔记"_s}};
    const QStringList names{
        u"高中生物必修一分子与细胞"_s, u"第二章组成细胞的分子"_s,     u"第三节蛋白质是生命活动的主要承担者"_s,
        u"氨基酸及其种类"_s,           u"脱水缩合与肽键的形成过程"_s, u"蛋白质结构多样性的原因"_s,
        u"蛋白质的功能举例"_s,         u"课后练习与易错题整理"_s,     u"期末复习重点难点归纳总结"_s};
    // Only the last name gets the id f0, to match the folder on show. The others get d0 to d7, so
    // with the top entry the nine names make ten crumbs.
    for (qsizetype i = 0; i < names.size(); ++i)
        path.append({i + 1 == names.size() ? u"f0"_s : u"d"_s + QString::number(i), names[i]});
    return path;
}

// Builds the list on the night background and returns the background, so later steps must find the
// list or its cards as children. The rows and the provider override are set up before the view is
// created, and prepare then adjusts the view before it is shown to the caller.
QWidget* buildList(platform::ProviderScope& scope, QWidget* window, QList<FolderPlanTaskVo> rows,
                   std::function<void(NoteListView&)> prepare, QList<BreadcrumbEntry> crumbs = shortPath())
{
    auto repository = std::make_shared<test::MemoryNoteRepository>();
    repository->setChildren(u"f0"_s, std::move(rows));
    // The override covers the list of f0 alone. The id given to setChildren, the provider key, the
    // notifier and the view must all agree, or the view would ask for a list that has no sample
    // rows behind it.
    scope.overrideWith(folderListProvider(std::optional<QString>(u"f0"_s)), [repository](platform::Ref&) {
        return std::make_shared<FolderListNotifier>(repository, u"u1"_s, std::optional<QString>(u"f0"_s),
                                                    std::make_shared<NotesDataVersion>(0));
    });
    auto* background = new NightBackground(window);
    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    // The name is copied out before the crumbs are moved. Reading it inside the constructor call
    // would be wrong, because the order in which arguments are evaluated isn't fixed and the list
    // might already be empty.
    const QString name = crumbs.back().name;
    auto* list = new NoteListView(
        u"f0"_s, name, std::move(crumbs), [](QString, QString) {}, [](QString) {}, [] {}, [] {}, background);
    layout->addWidget(list);
    // Screens that show the list as it starts pass an empty function, which must not be called.
    if (prepare)
        prepare(*list);
    return background;
}

// The pointer rests in a corner, so no card shows its hover look.
void parkPointer(QWidget* screen)
{
    // QCursor works in global coordinates, so the point two pixels in from the bottom left corner
    // is mapped from the screen first.
    QCursor::setPos(screen->mapToGlobal(QPoint(2, screen->height() - 2)));
}

} // namespace

std::vector<ScreenshotScreen> notesListScreens()
{
    // Each entry gives a name, a description, a build step and a settling step. sampleRows() is
    // called inside the build step, so the relative times are worked out when the screen is built
    // and not when this list is made.
    return {
        {u"notes-list-grid"_s, u"the note list as a grid, detail off"_s,
         [](platform::ProviderScope& scope, QWidget* window) { return buildList(scope, window, sampleRows(), {}); },
         parkPointer},
        {u"notes-list-grid-detail"_s, u"the note list as a grid with each note's review state"_s,
         [](platform::ProviderScope& scope, QWidget* window) {
             return buildList(scope, window, sampleRows(), [](NoteListView& v) { v.toggleDetail(); });
         },
         parkPointer},
        {u"notes-list-rows"_s, u"the note list in list mode"_s,
         [](platform::ProviderScope& scope, QWidget* window) {
             return buildList(scope, window, sampleRows(), [](NoteListView& v) { v.setViewMode(NoteViewMode::list); });
         },
         parkPointer},
        {u"notes-list-rows-detail"_s, u"list mode with detail on, a folder card lit as a drop target"_s,
         [](platform::ProviderScope& scope, QWidget* window) {
             return buildList(scope, window, sampleRows(), [](NoteListView& v) {
                 v.setViewMode(NoteViewMode::list);
                 v.toggleDetail();
             });
         },
         [](QWidget* screen) {
             // The pointer is parked first, so the only lit card is the one highlighted by hand.
             // findChild returns a single folder card, and the check covers a list that has none.
             parkPointer(screen);
             if (auto* card = screen->findChild<FolderCard*>())
                 card->setHighlighted(true);
         }},
        {u"notes-list-deep-crumbs"_s, u"ten levels of long crumbs and a toast with a long folder name"_s,
         [](platform::ProviderScope& scope, QWidget* window) {
             return buildList(scope, window, sampleRows(), {}, deepPath());
         },
         [](QWidget* screen) {
             parkPointer(screen);
             // The folder named in the toast is the last crumb of deepPath(), so the long name
             // appears in both places.
             ToastUtils::showToast(screen, u"已移动 1 个项目到「期末复习重点难点归纳总结」"_s, 0);
         }},
        {u"notes-menus"_s, u"every context menu of the application with its icons, open side by side"_s,
         [](platform::ProviderScope& scope, QWidget* window) { return buildList(scope, window, sampleRows(), {}); },
         [](QWidget* screen) {
             parkPointer(screen);
             // The menus come from the same functions the application's views offer, so a changed
             // entry shows up here without an edit. The last two are single review items built on
             // the spot, one of them with its last flag set.
             const std::vector<std::vector<platform::MenuEntry>> menus{
                 FolderTreePanelState::blankMenuEntries(),
                 FolderTreePanelState::folderMenuEntries(),
                 FolderTreePanelState::noteMenuEntries(),
                 FolderTreePanelState::batchMenuEntries(),
                 NoteListView::menuEntries(ContentType::note),
                 NoteListView::menuEntries(ContentType::folder),
                 AddCardMenu::entries(),
                 {reviewMenuItem(u"0"_s, {u"取消复习"_s, u"event_busy"_s, false}),
                  reviewMenuItem(u"1"_s, {u"删除此笔记"_s, u"delete"_s, true})},
             };
             // Four to a row, as the window's width allows.
             const int columnWidth = std::max(170, screen->width() / 4);
             for (size_t i = 0; i < menus.size(); ++i) {
                 // The index gives the cell: the remainder picks the column and the quotient the
                 // row. Menu 5 lands in column 1 of row 1, at x = 8 + columnWidth and y = 298. The
                 // nine menus fill two rows and start a third at y = 588; a menu taller than 290
                 // would run into the one below.
                 const QPoint at(8 + int(i % 4) * columnWidth, 8 + int(i / 4) * 290);
                 platform::OverlayHost::of(screen).showMenu(at, menus[i], {}, 160);
             }
         }},
        {u"notes-list-empty"_s, u"an empty folder"_s,
         [](platform::ProviderScope& scope, QWidget* window) { return buildList(scope, window, {}, {}); }, parkPointer},
    };
}

} // namespace bw::tools

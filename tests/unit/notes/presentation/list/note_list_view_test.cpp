/*
 * Drives a real NoteListView inside a window, over an in-memory store, through loading, paging,
 * sorting, dragging, menus, dialogs and breadcrumbs. The fixture puts a fixed clock and notifiers
 * over the store into the provider scope, and show() then builds the view and waits for its first
 * load. Reads and writes end on a worker pool and come back through the event loop, so tests wait
 * for a state instead of checking straight after an action. A change from elsewhere is played by
 * replacing the store's rows first and bumping the shared data version after that.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/folder_pages_notifier.h"
#include "app/features/notes/presentation/list/note_drag_payload.h"
#include "app/features/notes/presentation/list/note_list_cards.h"
#include "app/features/notes/presentation/list/note_list_view.h"
#include "app/features/review/domain/review_task.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/overlay_host.h"
#include "tests/support/notes/memory_note_repository.h"
#include "tests/support/toast_text.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

// Local time, like the day limits the list works with. 10:00 leaves room on both sides: two hours
// later is still today, and 30 hours earlier is 04:00 on the 18th, which is overdue.
const qint64 nowMs = QDateTime(QDate(2026, 4, 19), QTime(10, 0)).toMSecsSinceEpoch();
constexpr qint64 hourMs = 3'600'000;

// Only the direct parent goes into the ancestors. A folder nested deeper needs its list filled in
// by the test.
FolderPlanTaskVo folderRow(const QString& id, const QString& title, std::optional<QString> parent = std::nullopt)
{
    FolderPlanTaskVo vo;
    vo.id = id;
    vo.parentId = parent;
    vo.type = ContentType::folder;
    if (parent) // a top-level folder has no ancestors stored
        vo.ancestors = QStringList{*parent};
    vo.title = title;
    return vo;
}

FolderPlanTaskVo noteRow(const QString& id, std::optional<qint64> next, std::optional<QString> parent = std::nullopt)
{
    FolderPlanTaskVo vo;
    vo.id = id;
    vo.parentId = parent;
    vo.type = ContentType::note;
    vo.title = u"笔记 "_s + id;
    vo.nextReviewTime = next;
    vo.createTime = nowMs - 2 * hourMs;
    // Only a note with a review time gets a task and a plan, so a note made with std::nullopt has
    // no schedule to show in detail mode.
    if (next) {
        vo.taskId = u"t-"_s + id;
        vo.planId = u"p1"_s;
    }
    return vo;
}

// count notes due a minute apart, from now on.
QList<FolderPlanTaskVo> minuteApartNotes(int count)
{
    QList<FolderPlanTaskVo> rows;
    // The ids count up with the due times, so order by review time is order by id. Row i is due i
    // minutes after 10:00, and midnight is 840 minutes away: lists of up to 840 rows are due today
    // throughout, which the counts in the tests below build on.
    for (int i = 0; i < count; ++i)
        rows << noteRow(QString::number(i), nowMs + i * 60'000);
    return rows;
}

// The list over an in-memory folder store, in a window 1100 wide, with the
// device clock fixed at 2026-04-19 10:00.
class NoteListViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::AnimationScale::setFactor(0);
        // The view takes "now" from this clock. The pages notifier gets the same day through the
        // callback it is given below.
        m_scope.overrideWithValue(
            platform::deviceClockProvider,
            std::shared_ptr<platform::DeviceClock>(std::make_shared<platform::ManualDeviceClock>(nowMs)));
        // Only the root and the folders f1, f2 and f3 get notifiers over m_repo. A test that opens
        // a folder with another id has to add it here.
        for (const std::optional<QString>& parent :
             {std::optional<QString>(), std::optional<QString>(u"f1"_s), std::optional<QString>(u"f2"_s),
              std::optional<QString>(u"f3"_s)}) {
            // The factory can run after this loop has ended, so it keeps its own copy of parent.
            // Both notifiers share m_version, and one bump reaches them all.
            m_scope.overrideWith(folderListProvider(parent), [this, parent](platform::Ref&) {
                return std::make_shared<FolderListNotifier>(m_repo, u"u1"_s, parent, m_version);
            });
            // m_pageSize is read when the notifier is built, not here. A test can therefore still
            // change it, as long as it does so before show().
            m_scope.overrideWith(folderPagesProvider(parent), [this, parent](platform::Ref&) {
                return std::make_shared<FolderPagesNotifier>(
                    m_repo, u"u1"_s, parent, m_version, m_pageSize, FolderListNotifier::defaultLoadTimeout,
                    [] { return startOfLocalDay(QDateTime::fromMSecsSinceEpoch(nowMs)); });
            });
        }
        m_window.resize(1100, 800);
        // show() creates its views as children of this window, so the scope has to be attached to
        // it first.
        m_scope.attachTo(&m_window);
    }
    // The toast is static state that outlives the fixture. Left standing, it could be read by the
    // next test as its own.
    void TearDown() override { ToastUtils::hideLoading(); }

    // Builds a view over the given folder and returns once it is no longer loading. A failed load
    // and an empty folder end the wait too, so a test that needs rows has to check the phase
    // itself. The window owns the view; m_view only points to it, and a second call adds a second
    // view unless the test deletes the first.
    NoteListView& show(std::optional<QString> folderId = std::nullopt)
    {
        // The callbacks write what was asked for into opened as plain words. The root folder has
        // an empty id, so opening it leaves two spaces: "folder  我的笔记".
        m_view = new NoteListView(
            folderId, u"我的笔记"_s, {{QString(), u"我的笔记"_s}},
            [this](QString id, QString name) { opened << u"folder "_s + id + u' ' + name; },
            [this](QString id) { opened << u"note "_s + id; }, [this] { opened << u"create"_s; },
            [this] { opened << u"ai"_s; }, &m_window);
        m_view->setGeometry(0, 0, 1100, 800);
        m_view->show(); // the window may be shown already
        m_window.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_view->phase() != NoteListView::Phase::loading; }, 30'000));
        return *m_view;
    }

    // The rows as a list of pages of three.
    NoteListView& showPagedList(const QList<FolderPlanTaskVo>& rows)
    {
        // Has to come before show(), which leads to the notifier being built with this size.
        m_pageSize = 3;
        m_repo->setChildren(QString(), rows);
        NoteListView& view = show();
        view.setViewMode(NoteViewMode::list);
        return view;
    }
    // The cards by their top, once every row cell that reaches into the view has its card.
    static std::optional<QMap<int, FolderPlanTaskVo>> cardsInView(NoteListView& view)
    {
        const QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        // The visible part in the coordinates of the scrolled content, the same ones the cells and
        // cards use: the bar's value is its top edge.
        const QRect shown(0, bar->value(), view.contentWidth(), view.scrollArea()->viewport()->height());
        QMap<int, FolderPlanTaskVo> byTop;
        // Takes in each card that is built, also those outside the visible part. The key is the
        // top edge alone, so two cards side by side would overwrite each other; use it with one
        // column.
        for (const GlassCard* card : view.findChildren<GlassCard*>()) {
            if (const auto* note = qobject_cast<const NoteItemCard*>(card))
                byTop[note->geometry().top()] = note->row();
            else if (const auto* folder = qobject_cast<const FolderCard*>(card))
                byTop[folder->geometry().top()] = folder->row();
        }
        // Rows are loaded and cards built bit by bit. A visible cell without a card means the view
        // is not ready, and the empty result tells the caller to go on waiting.
        const QList<QRect> cells = view.cellRects();
        for (qsizetype i = 0; i + 1 < cells.size(); ++i) { // the last cell is the new-note card
            if (cells[i].intersects(shown) && !byTop.contains(cells[i].top()))
                return std::nullopt;
        }
        return byTop;
    }
    // "id title" of every row met scrolling from the top to the end.
    static QStringList shownScrollingThrough(NoteListView& view)
    {
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        QMap<int, FolderPlanTaskVo> seen;
        // Steps of 150 are cut off at the bar's maximum, so the last step always lands on the very
        // end.
        for (int y = 0;; y += 150) {
            bar->setValue(std::min(y, bar->maximum()));
            std::optional<QMap<int, FolderPlanTaskVo>> inView;
            // Moving the bar can ask for pages that are not loaded yet, so each stop waits for its
            // cards.
            EXPECT_TRUE(QTest::qWaitFor([&] { return (inView = cardsInView(view)).has_value(); }, 30'000)) << y;
            // A failed EXPECT does not leave the function, and the empty optional must not be read
            // below.
            if (!inView)
                break;
            // Cards met at several stops have the same top and are counted once. The map is sorted
            // by top, which gives the rows from top to bottom.
            seen.insert(*inView);
            if (y >= bar->maximum())
                break;
        }
        QStringList shown;
        for (const FolderPlanTaskVo& row : seen)
            shown << *row.id + u' ' + row.title;
        return shown;
    }

    std::shared_ptr<test::MemoryNoteRepository> m_repo = std::make_shared<test::MemoryNoteRepository>();
    // Shared with every notifier made in SetUp; bumping it is how a test plays a sync that brought
    // changes.
    std::shared_ptr<NotesDataVersion> m_version = std::make_shared<NotesDataVersion>(0);
    int m_pageSize = FolderPagesNotifier::defaultPageSize;
    // Declared before m_window and so destroyed after it: the views, being children of the window,
    // are gone before the scope they read from.
    platform::ProviderScope m_scope;
    QWidget m_window;
    NoteListView* m_view = nullptr;
    QStringList opened;
};

TEST_F(NoteListViewTest, CountsOrdersAndHeadSwitches)
{
    // "late" was due at 04:00 yesterday and is overdue, "none" has no time, and folders are not
    // counted, which leaves 1 of the 5 for today.
    m_repo->setChildren(QString(),
                        {noteRow(u"none"_s, std::nullopt), noteRow(u"late"_s, nowMs - 30 * hourMs),
                         folderRow(u"f1"_s, u"甲"_s), noteRow(u"due"_s, nowMs + 2 * hourMs),
                         folderRow(u"f2"_s, u"乙"_s)});
    NoteListView& view = show();
    ASSERT_EQ(view.phase(), NoteListView::Phase::content);
    EXPECT_EQ(view.findChild<QLabel*>(u"countsText"_s)->text(), u"共 5 项 · 今日待复习 1"_s);
    QStringList order;
    for (const FolderPlanTaskVo& r : view.shownRows())
        order << *r.id;
    // Folders lead in the store's order. The notes follow by review time, and the one without a
    // time comes last.
    EXPECT_EQ(order, (QStringList{u"f1"_s, u"f2"_s, u"late"_s, u"due"_s, u"none"_s}));

    auto* sort = view.findChild<QPushButton*>(u"sortButton"_s);
    auto* detail = view.findChild<QPushButton*>(u"detailButton"_s);
    // Both buttons are labelled with the state in force, not with what a click would change to.
    EXPECT_EQ(sort->text(), u"按复习时间"_s);
    EXPECT_EQ(detail->text(), u"简洁"_s);
    sort->click();
    detail->click();
    view.findChild<QPushButton*>(u"listModeButton"_s)->click();
    EXPECT_FALSE(view.sortByReviewTime());
    EXPECT_EQ(sort->text(), u"按更新时间"_s);
    EXPECT_EQ(detail->text(), u"详细"_s);
    EXPECT_EQ(view.viewMode(), NoteViewMode::list);
    // Detail mode shows the schedule only for notes with a task and a plan.
    QMap<QString, bool> schedules;
    for (NoteItemCard* card : view.findChildren<NoteItemCard*>())
        schedules[*card->row().id] = card->hasSchedule();
    EXPECT_EQ(schedules, (QMap<QString, bool>{{u"due"_s, true}, {u"late"_s, true}, {u"none"_s, false}}));

    // The state survives another folder.
    view.setFolder(u"f1"_s, u"甲"_s, {{QString(), u"我的笔记"_s}, {u"f1"_s, u"甲"_s}});
    // Nothing was stored for f1, so this load ends as empty. Waiting for content would never end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.phase() != NoteListView::Phase::loading; }, 30'000));
    EXPECT_EQ(view.viewMode(), NoteViewMode::list);
    EXPECT_TRUE(view.showDetail());
    view.findChild<QPushButton*>(u"aiGenerateButton"_s)->click();
    EXPECT_EQ(opened, QStringList{u"ai"_s});
}

TEST_F(NoteListViewTest, EmptyFolderInBothModes)
{
    // Nothing was put into the store, so the root has no rows.
    NoteListView& view = show();
    EXPECT_EQ(view.phase(), NoteListView::Phase::empty);
    EXPECT_EQ(view.countsText(), u"共 0 项 · 今日待复习 0"_s);
    view.setViewMode(NoteViewMode::list);
    EXPECT_EQ(view.phase(), NoteListView::Phase::empty);
    EXPECT_EQ(view.builtCardCount(), 0);
}

TEST_F(NoteListViewTest, ColumnsFollowWindowAndContentWidth)
{
    m_repo->setChildren(QString(), {folderRow(u"f1"_s, u"甲"_s), folderRow(u"f2"_s, u"乙"_s)});
    NoteListView& view = show();
    // The window stays 1100 wide and only the content changes: 600 gives one full-width cell, 700
    // gives two of 340. The 20 between them puts the second cell at 360.
    for (const auto& [width, columns, cell] : {std::tuple{600, 1, 600}, std::tuple{700, 2, 340}}) {
        view.resize(width + 64, 800); // the page margins take 32 on each side
        QCoreApplication::processEvents();
        ASSERT_EQ(view.contentWidth(), width);
        EXPECT_EQ(view.columns(), (NoteGridColumns{columns, double(cell)}));
        const QList<QRect> cells = view.cellRects();
        ASSERT_EQ(cells.size(), 3); // two folders and the new-note card
        EXPECT_EQ(cells[0].width(), cell);
        // Equal tops mean the same row, which must hold exactly when there are two columns.
        EXPECT_EQ(cells[1].top() == cells[0].top(), columns == 2);
        if (columns == 2) {
            EXPECT_EQ(cells[1].left(), 360);
        }
    }
}

TEST_F(NoteListViewTest, PlanArgumentsThenRefreshAndToast)
{
    m_repo->setChildren(QString(), {noteRow(u"n1"_s, std::nullopt)});
    NoteListView& view = show();
    std::function<void(const ReviewPlan&)> choose;
    std::function<void()> manage;
    int closed = 0;
    QList<std::pair<QStringList, NotePlanArguments>> saved;
    // Replaces the plan picker and the saving with lambdas. The picker keeps the two callbacks so
    // that the test can answer in the user's place, and returns the function that closes it, which
    // here only counts. The lambdas refer to locals of this test, so the view must not use them
    // after it ends.
    view.setUi({.pickPlan = [&](QWidget*, std::function<void(const ReviewPlan&)> onSelected,
                                std::function<void()> onManage) -> std::function<void()> {
                    choose = std::move(onSelected);
                    manage = std::move(onManage);
                    return [&] { ++closed; };
                },
                .savePlan =
                    [&](const QStringList& ids, const NotePlanArguments& a, std::function<void()> done,
                        std::function<void(const AppException&)>) {
                        saved.append({ids, a});
                        // Reports success at once, on the same call; the refresh and the toast
                        // that follow are the view's own work.
                        done();
                    }});
    ReviewPlan sm19;
    sm19.id = u"sm"_s;
    sm19.planType = u"sm19"_s;
    ReviewPlan fixed;
    fixed.planType = u"ebbinghaus"_s;
    for (const ReviewPlan& plan : {sm19, fixed}) {
        view.runNoteAction(view.shownRows().front(), u"setPlan"_s);
        ASSERT_TRUE(choose);
        choose(plan);
        // Saving refreshes the list. The next round takes shownRows().front(), so the rows have to
        // be back before it starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.phase() == NoteListView::Phase::content; }, 30'000));
    }
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].first, QStringList{u"n1"_s});
    EXPECT_EQ(saved[0].second, (NotePlanArguments{0, std::nullopt, u"sm"_s}));
    // This plan has no id, so it goes out as an empty string. Its time is exactly nowMs because
    // the view reads the fixed clock.
    EXPECT_EQ(saved[1].second, (NotePlanArguments{1, nowMs, QString()}));
    // Choosing a plan closes the picker too, once for each of the two plans.
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(test::toastText(), u"已设置复习计划"_s);

    // "管理计划" closes the picker and goes to the plan list.
    view.runNoteAction(view.shownRows().front(), u"setPlan"_s);
    manage();
    EXPECT_EQ(closed, 3);
    EXPECT_EQ(m_scope.read(desktopNavIndexProvider).state(), navIndex::planList);
    // Still two: going to the plan list saved nothing.
    EXPECT_EQ(saved.size(), 2);
}

// The result of moving one row, so moved has to be 0 or 1 for the two totals to add up.
FolderBatchResult batch(int moved, std::optional<QString> message)
{
    FolderBatchResult r;
    r.totalSuccess = moved;
    r.totalFailed = 1 - moved;
    r.message = std::move(message);
    return r;
}

TEST_F(NoteListViewTest, DropsToastOnlyWhatHappened)
{
    // The title holds markup on purpose: the toasts must show the tags as typed.
    FolderPlanTaskVo target = folderRow(u"f1"_s, u"<b>目标</b>"_s);
    m_repo->setChildren(QString(), {target, noteRow(u"n1"_s, std::nullopt)});
    NoteListView& view = show();

    // A note from the tree that already lies in the target: nothing is called.
    view.dropOnFolder(target, noteRow(u"n9"_s, std::nullopt, u"f1"_s));
    EXPECT_EQ(test::toastText(), u"已在「<b>目标</b>」中"_s);
    // calls() does not hold the loads made by show(), so an empty list proves that no move was
    // tried.
    EXPECT_TRUE(m_repo->calls().isEmpty());

    // A message from the store is shown word for word. Without one the toast depends on what
    // really moved, and a result that moved nothing stays silent.
    const struct
    {
        FolderBatchResult result;
        QString toast;
    } cases[] = {
        {batch(1, std::nullopt), u"已移动到「<b>目标</b>」"_s},
        {batch(0, std::nullopt), QString()}, // moved nothing
        {batch(0, u"不能移动到自身"_s), u"不能移动到自身"_s},
    };
    for (const auto& c : cases) {
        // Clears the toast of the round before, which the silent case would otherwise read as its
        // own.
        ToastUtils::hideLoading();
        m_repo->setMoveResult(c.result);
        const qsizetype before = m_repo->calls().size();
        view.dropOnFolder(target, noteRow(u"n1"_s, std::nullopt));
        // The silent case has no toast to wait for. The test follows the work itself instead:
        // first the store is called, then the pool finishes, then the posted result is delivered.
        // Checked earlier, a missing toast would prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_repo->calls().size() > before; }, 30'000));
        // The result comes back through the event loop once the worker is done.
        platform::workerPool().waitForDone();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(test::toastText(), c.toast);
    }
    // The first recorded call is the first case, so the drop above the table really left no trace.
    EXPECT_EQ(m_repo->calls().front(), u"move n1 to f1"_s);
}

// Each write of the list that fails says why after its action word, and the
// naming dialog stays open with the name typed.
TEST_F(NoteListViewTest, FailedWritesSayWhyAndTheNamingDialogKeepsTheName)
{
    const FolderPlanTaskVo folder = folderRow(u"f1"_s, u"甲"_s);
    const FolderPlanTaskVo note = noteRow(u"n1"_s, std::nullopt);
    m_repo->setChildren(QString(), {folder, note});
    NoteListView& view = show();
    const QString why = u"磁盘空间不足，请清理磁盘后重试"_s;
    std::function<void(const ReviewPlan&)> choose;
    // The plan case fails inside savePlan with the same reason, since this lambda takes the place
    // of the store for plans. The other three writes fail in m_repo.
    view.setUi({.pickPlan = [&](QWidget*, std::function<void(const ReviewPlan&)> onSelected,
                                std::function<void()>) -> std::function<void()> {
                    choose = std::move(onSelected);
                    return [] {};
                },
                .savePlan = [&](const QStringList&, const NotePlanArguments&, std::function<void()>,
                                std::function<void(const AppException&)> failed) { failed(AppException(why)); }});
    // Set after show(), when the list has already been loaded.
    m_repo->failWrites(why);
    struct Case
    {
        const char* kind;
        std::function<void()> write;
        QString toast;
    };
    // Each case starts its write the way a user would and names the full toast: the action's own
    // words followed by the reason.
    const Case cases[] = {
        {"rename",
         [&] {
             view.runFolderAction(folder, u"rename"_s);
             // Dialogs are laid over the window as overlay content, so they are found through the
             // host and not among the children of the view.
             QWidget* dialog = platform::OverlayHost::of(&view).topContent();
             dialog->findChild<QLineEdit*>(u"renameField"_s)->setText(u"乙"_s);
             dialog->findChild<QPushButton*>(u"renameConfirm"_s)->click();
         },
         u"重命名失败："_s + why},
        {"delete",
         [&] {
             view.runNoteAction(note, u"delete"_s);
             platform::OverlayHost::of(&view).topContent()->findChild<QPushButton*>(u"confirmAccept"_s)->click();
         },
         u"删除失败："_s + why},
        {"move", [&] { view.dropOnFolder(folder, note); }, u"移动失败："_s + why},
        {"plan",
         [&] {
             view.runNoteAction(note, u"setPlan"_s);
             choose(ReviewPlan{});
         },
         u"设置复习计划失败："_s + why},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each case must bring its own toast, so the one before is taken away first.
        ToastUtils::hideLoading();
        c.write();
        EXPECT_TRUE(QTest::qWaitFor([&] { return test::toastText() == c.toast; }, 30'000))
            << test::toastText().toStdString();
        // Only the naming dialog outlives its failed write. It is cancelled here so that the check
        // for no open layer holds for all four cases.
        if (std::string_view(c.kind) == "rename") {
            // The naming dialog is still there, with the name as typed, ready for another try.
            QWidget* dialog = platform::OverlayHost::of(&view).topContent();
            ASSERT_NE(dialog, nullptr);
            auto* field = dialog->findChild<QLineEdit*>(u"renameField"_s);
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->text(), u"乙"_s);
            // After the failure the field takes input again and the button can be pressed, so a
            // second try needs no new dialog.
            EXPECT_FALSE(field->isReadOnly());
            EXPECT_TRUE(dialog->findChild<QPushButton*>(u"renameConfirm"_s)->isEnabled());
            dialog->findChild<QPushButton*>(u"renameCancel"_s)->click();
        }
        EXPECT_EQ(platform::OverlayHost::of(&view).layerCount(), 0);
    }
}

TEST_F(NoteListViewTest, TitlesArePlainTextAndRenameToSameNameDoesNothing)
{
    // QLabel guesses its format by default and would draw this title in italics without the tags.
    // Each label therefore has to be set to plain text.
    FolderPlanTaskVo folder = folderRow(u"f1"_s, u"<i>x</i>"_s);
    m_repo->setChildren(QString(), {folder});
    NoteListView& view = show();
    // Puts tags into the heading and the crumb as well, so the loop below also covers the labels
    // made from them.
    view.setFolder(std::nullopt, u"<b>根</b>"_s, {{QString(), u"<b>根</b>"_s}});
    for (QLabel* label : view.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    QList<QString> initial;
    // Answers at once with the old name between spaces. Trimmed it equals the title, so neither a
    // write nor a toast may follow.
    view.setUi({.rename = [&](QWidget*, const QString& name, NameAnswer answer) {
        initial << name;
        answer(u"  <i>x</i>  "_s, [](NameOutcome) {});
    }});
    view.runFolderAction(folder, u"rename"_s);
    EXPECT_EQ(initial, QList<QString>{u"<i>x</i>"_s});
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_repo->calls().isEmpty());
    EXPECT_EQ(test::toastText(), QString());

    // The delete question shows the title as typed.
    view.runFolderAction(folder, u"delete"_s);
    QWidget* dialog = platform::OverlayHost::of(&view).topContent();
    ASSERT_NE(dialog, nullptr);
    auto* text = dialog->findChild<QLabel*>(u"confirmText"_s);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    // The question names everything that goes with the folder, and the title stands in it with its
    // tags.
    EXPECT_EQ(text->text(), u"确定删除文件夹「<i>x</i>」吗？其中全部子文件夹、笔记、复习任务将一并删除。"_s);
    dialog->findChild<QPushButton*>(u"confirmAccept"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::toastText() == u"已删除「<i>x</i>」"_s; }, 30'000));
    // Only the delete is recorded, which shows once more that the rename to the same name never
    // reached the store.
    EXPECT_EQ(m_repo->calls(), QStringList{u"delete f1"_s});
}

TEST_F(NoteListViewTest, LoadFailureAndRetry)
{
    // Set before show(), so it is the first load that fails.
    m_repo->failLoads(u"数据库不可用"_s);
    NoteListView& view = show();
    ASSERT_EQ(view.phase(), NoteListView::Phase::error);
    EXPECT_EQ(view.findChild<QLabel*>(u"loadError"_s)->text(), u"加载失败：数据库不可用"_s);
    // The store has to work again before the click, because the retry reads it anew.
    m_repo->failLoads(std::nullopt);
    m_repo->setChildren(QString(), {folderRow(u"f1"_s, u"甲"_s)});
    view.findChild<QPushButton*>(u"retryButton"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.phase() == NoteListView::Phase::content; }, 30'000));
    EXPECT_EQ(view.countsText(), u"共 1 项 · 今日待复习 0"_s);
}

TEST_F(NoteListViewTest, LargeFolderBuildsOnlyCardsNearTheView)
{
    m_repo->setChildren(QString(), minuteApartNotes(1000));
    NoteListView& view = show();
    // Kept as the measure for the check after the jump, so that the test does not depend on the
    // exact height of a card.
    const int first = view.builtCardCount();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 60);
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The cards from the top may still be kept, so after the jump there can be about two views'
    // worth, but never anything near 1000.
    EXPECT_LT(view.builtCardCount(), 2 * first + 10);
    EXPECT_NE(view.findChild<NewNoteCard*>(), nullptr); // the last cell is there now
}

// A card scrolled far away and back is the one built before while the
// built cards are fewer than the list keeps, without its picture while far;
// beyond that the far ones go.
TEST_F(NoteListViewTest, CardsScrolledAwayStayUpToTheKeptNumber)
{
    m_repo->setChildren(QString(), minuteApartNotes(1000));
    NoteListView& view = show();
    view.setViewMode(NoteViewMode::list);
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    // 1200 is more than the 1000 rows, so no card has to go. 0 keeps none beyond those near the
    // view.
    for (const size_t kept : {size_t(1200), size_t(0)}) {
        SCOPED_TRACE(kept);
        view.setKeptCards(kept);
        bar->setValue(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cardsInView(view).has_value(); }, 30'000));
        // A QPointer turns null when the card is deleted, which the last check relies on; a plain
        // pointer would dangle.
        const QPointer<NoteItemCard> top = view.findChild<NoteItemCard*>();
        ASSERT_NE(top, nullptr);
        // Paints at once, so that the card has been drawn before its picture is asked for.
        m_window.repaint();
        EXPECT_TRUE(top->hasRestPicture());
        bar->setValue(bar->maximum());
        ASSERT_TRUE(QTest::qWaitFor([&] { return cardsInView(view).has_value(); }, 30'000));
        if (kept > 0) {
            EXPECT_FALSE(top->hasRestPicture()) << "a card kept far from the view holds no picture";
        }
        bar->setValue(0);
        // A card dropped with deleteLater() lives until its deferred delete is handled. Handling
        // it here makes the null check below exact.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(!top.isNull(), kept > 0);
    }
}

// A folder of many pages of three rows. Scrolled through, the list shows
// every row once and in order; a note of a later page opens; a change from
// another device (a sync reload) shows, with the list where it was.
TEST_F(NoteListViewTest, PagedFolderScrollsThroughOpensAndFollowsAReload)
{
    // The notifier takes its page size when it is built, so this stands before show().
    m_pageSize = 3;
    QList<FolderPlanTaskVo> rows = minuteApartNotes(40);
    // The folder sits in the middle of the stored rows, yet it must come first in the list, as
    // expected says.
    rows.insert(7, folderRow(u"f1"_s, u"甲"_s));
    m_repo->setChildren(QString(), rows);
    NoteListView& view = show();
    view.setViewMode(NoteViewMode::list);
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    const auto scrollThrough = [&] { return shownScrollingThrough(view); };
    QStringList expected{u"f1 甲"_s};
    for (int i = 0; i < 40; ++i)
        expected << u"%1 笔记 %1"_s.arg(i);
    EXPECT_EQ(scrollThrough(), expected);
    EXPECT_EQ(view.countsText(), u"共 41 项 · 今日待复习 40"_s);

    // A note of the last page opens.
    const QList<NoteItemCard*> cards = view.findChildren<NoteItemCard*>();
    // The scrolling has just ended at the bottom, so the card of note 39 is built. Higher up it
    // might not exist yet.
    const auto last = std::ranges::find_if(cards, [](NoteItemCard* c) { return *c->row().id == u"39"_s; });
    ASSERT_NE(last, cards.end());
    QTest::mouseClick(*last, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(opened, QStringList{u"note 39"_s});

    // Elsewhere, note 2 is deleted and note 25 renamed; the download reloads.
    bar->setValue(bar->maximum() / 2);
    // The reload must not move the view, although the list becomes one row shorter above this
    // place.
    const int place = bar->value();
    // Index 2 is note 2, because the folder was put in behind it, at 7.
    rows.removeAt(2);
    std::ranges::find_if(rows, [](const FolderPlanTaskVo& r) { return *r.id == u"25"_s; })->title = u"改过"_s;
    // The rows are replaced before the bump, since the bump starts the reload that reads them.
    m_repo->setChildren(QString(), rows);
    bumpNotesDataVersion(*m_version);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.countsText() == u"共 40 项 · 今日待复习 39"_s; }, 30'000));
    EXPECT_EQ(bar->value(), place);
    // Here note 2 is at index 3, because the folder leads the shown list.
    expected.removeAt(3);
    expected[expected.indexOf(u"25 笔记 25"_s)] = u"25 改过"_s;
    EXPECT_EQ(scrollThrough(), expected);
}

// A folder opened from its first page told early, its whole order held
// back: when the order comes the list keeps its cards, its place and its
// counts; an order that differs from the early one (the folder changed in
// between) is shown as it is.
TEST_F(NoteListViewTest, AFirstPageToldEarlyStaysWhenTheWholeOrderFollows)
{
    // Makes the store hand out the keys of the first page ahead of the whole order, which opens
    // the state this test is about.
    m_repo->tellFirstKeys(true);
    const auto& notifierOf = [this](const QString& folder) -> FolderPagesNotifier& {
        return m_scope.read(folderPagesProvider(std::optional<QString>(folder)));
    };
    // Each round has a folder of its own, so the second does not start from what the first has
    // already loaded.
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        const QString folder = changed ? u"f2"_s : u"f1"_s;
        QList<FolderPlanTaskVo> rows = minuteApartNotes(400);
        // Note 7 now shares the time of note 3 and belongs right behind it, before note 4.
        rows[7].nextReviewTime = rows[3].nextReviewTime; // a tie, kept in the folder's order
        // Without a time this note goes to the end and out of today's number: 399 of 400.
        rows[390].nextReviewTime.reset();
        m_repo->setChildren(folder, rows);
        // Held before the view exists, so that its load can get no further than the early page.
        m_repo->holdOrderReads(true);
        NoteListView& view = show(folder);
        view.setViewMode(NoteViewMode::list);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cardsInView(view).has_value(); }, 30'000));
        // Confirms that only one page of the order is known. Without this check the test could
        // pass with the whole order already there.
        ASSERT_EQ(notifierOf(folder).state().value->knownKeys, FolderPagesNotifier::defaultPageSize);
        EXPECT_EQ(view.countsText(), u"共 400 项 · 今日待复习 399"_s);
        const QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        // The bar's end, the cards and the rows are noted while only the first page is known. They
        // are the measure for "nothing moved" once the order is complete.
        const int barEnd = bar->maximum();
        QList<QPointer<GlassCard>> cards;
        for (GlassCard* card : view.findChildren<GlassCard*>())
            cards << card;
        const std::optional<QMap<int, FolderPlanTaskVo>> early = cardsInView(view);
        ASSERT_FALSE(cards.isEmpty());

        // Takes away the first row while the order is held, so the order that comes no longer
        // matches the early page.
        if (changed) {
            rows.removeAt(0);
            m_repo->setChildren(folder, rows);
        }
        m_repo->holdOrderReads(false);
        // A negative knownKeys means that the whole order is known.
        ASSERT_TRUE(QTest::qWaitFor([&] { return notifierOf(folder).state().value->knownKeys < 0; }, 30'000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cardsInView(view).has_value(); }, 30'000));
        // Deletes the cards already given up, so that a replaced card shows as null in the check
        // that follows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!changed) {
            // The same card objects must still be there; equal cards built anew would not do.
            EXPECT_TRUE(std::ranges::none_of(cards, [](const QPointer<GlassCard>& c) { return c.isNull(); }));
            EXPECT_EQ(cardsInView(view), early);
            EXPECT_EQ(bar->maximum(), barEnd);
            EXPECT_EQ(view.countsText(), u"共 400 项 · 今日待复习 399"_s);
        } else {
            EXPECT_EQ(view.countsText(), u"共 399 项 · 今日待复习 398"_s);
            EXPECT_EQ(*cardsInView(view)->first().id, u"1"_s);
        }
        QStringList expected;
        // sortedNotes() sets the expected order, including the tie between 3 and 7 and the note
        // without a time at the end.
        for (const FolderPlanTaskVo& row : sortedNotes(rows, true))
            expected << *row.id + u' ' + row.title;
        EXPECT_EQ(shownScrollingThrough(view), expected);
        // The next round calls show() again, and the window would otherwise keep this view beside
        // the new one.
        delete m_view;
    }
}

// A reload on its way when the sort changes: the list ends on what the
// reload read, not on the order held before it.
TEST_F(NoteListViewTest, ASortChangedDuringAReloadEndsOnTheReloadedRows)
{
    m_pageSize = 3;
    QList<FolderPlanTaskVo> rows = minuteApartNotes(12);
    m_repo->setChildren(QString(), rows);
    NoteListView& view = show();
    ASSERT_EQ(view.countsText(), u"共 12 项 · 今日待复习 12"_s);

    // Keeps the reload waiting, so that the sort is sure to change in the middle of it.
    m_repo->holdOrderReads(true);
    rows.removeAt(4);
    m_repo->setChildren(QString(), rows);
    bumpNotesDataVersion(*m_version);
    // Lets the view take in the bump and start its reload before the sort is touched.
    QCoreApplication::processEvents();
    view.toggleSort();
    m_repo->holdOrderReads(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.countsText() == u"共 11 项 · 今日待复习 11"_s; }, 5'000))
        << view.countsText().toStdString();
    // The order held before the reload still had note 4. Sorting that old order and keeping it
    // would bring the note back.
    EXPECT_FALSE(shownScrollingThrough(view).contains(u"4 笔记 4"_s));
}

// A page asked for while a reload is on its way, and answered after the
// reload: its rows were read by the positions of the order before, and are
// not put into the new one.
TEST_F(NoteListViewTest, APageReadForTheOrderBeforeAReloadIsNotPutIntoTheNewOne)
{
    QList<FolderPlanTaskVo> rows = minuteApartNotes(40);
    NoteListView& view = showPagedList(rows);
    // The first cards must be there before the reload starts, so that the read held below belongs
    // to the jump and not to the opening.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardsInView(view).has_value(); }, 30'000));

    // Elsewhere, the first note is deleted: every later row moves up one.
    m_repo->holdOrderReads(true);
    rows.removeAt(0);
    m_repo->setChildren(QString(), rows);
    bumpNotesDataVersion(*m_version);
    QCoreApplication::processEvents();
    // Holds back the next read of rows, which is the one the jump to the middle causes.
    m_repo->holdNextRowRead();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_repo->rowReadHeld(); }, 30'000));
    // The reload finishes first and the old page answers only after it. This order is the whole
    // point of the test.
    m_repo->holdOrderReads(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.countsText() == u"共 39 项 · 今日待复习 39"_s; }, 30'000));
    m_repo->letRowReadGo();
    // Nothing is meant to change, so there is no state to wait for. The pause gives the late
    // answer time to arrive and do harm.
    QTest::qWait(100);

    QStringList expected;
    // Position 20 held note 20 before the delete and holds note 21 after it. Rows put in by their
    // old positions would show up here as wrong or repeated.
    for (int i = 1; i < 40; ++i)
        expected << u"%1 笔记 %1"_s.arg(i);
    EXPECT_EQ(shownScrollingThrough(view), expected);
}

// Rows that come while a card is dragged wait for the drag's end: the cells
// stand for the rows shown, and a layout meanwhile reads only those.
TEST_F(NoteListViewTest, RowsThatComeDuringADragWaitForItsEnd)
{
    QList<FolderPlanTaskVo> rows = minuteApartNotes(40);
    NoteListView& view = showPagedList(rows);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardsInView(view).has_value(); }, 30'000));
    NoteItemCard* dragged = view.findChildren<NoteItemCard*>().value(0);
    ASSERT_TRUE(dragged);

    // The signals are sent by hand, so no real drag with its own event loop is started.
    emit dragged->dragStarted();
    rows = rows.mid(0, 5);
    m_repo->setChildren(QString(), rows);
    bumpNotesDataVersion(*m_version);
    FolderPagesNotifier& pages = m_scope.read(folderPagesProvider(std::nullopt));
    // Waits on the notifier and not on the view: the new rows have arrived, and the view is
    // expected not to show them. hasValue() comes first because there is no value during a reload
    // that has none yet.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pages.state().hasValue() && pages.state().value->order.size() == 5; }, 30'000));
    // The cells still stand for 40 rows while the new order has only 5. A layout that looked up
    // rows in the new order would reach past its end.
    view.resize(900, 700); // lays the cells out again
    QCoreApplication::processEvents();
    EXPECT_EQ(view.countsText(), u"共 40 项 · 今日待复习 40"_s);

    // The end of the drag alone brings the waiting rows in; the version is not bumped again.
    emit dragged->dragFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.countsText() == u"共 5 项 · 今日待复习 5"_s; }, 30'000));
    QStringList expected;
    for (int i = 0; i < 5; ++i)
        expected << u"%1 笔记 %1"_s.arg(i);
    EXPECT_EQ(shownScrollingThrough(view), expected);
}

// A full-width card must not run into the scroll bar's handle.
// A list taller than the view is laid out for the view its scroll bar
// leaves at once: the cards built first keep their places when the bar shows.
TEST_F(NoteListViewTest, ALongListIsLaidOutOnceForTheViewBesideItsScrollBar)
{
    m_repo->setChildren(QString(), minuteApartNotes(40));
    NoteListView& view = show();
    view.setViewMode(NoteViewMode::list); // a cell as wide as the view
    // Taken before the event loop turns, so these are the places from the first layout.
    const QList<QRect> first = view.cellRects();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 30'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.contentWidth(), first.front().width());
    // Equal rectangles mean that the bar's appearance caused no second layout at another width.
    EXPECT_EQ(view.cellRects(), first);
}

TEST_F(NoteListViewTest, CardsKeepClearOfTheScrollBarInBothModes)
{
    m_repo->setChildren(QString(), minuteApartNotes(40));
    NoteListView& view = show();
    for (NoteViewMode mode : {NoteViewMode::grid, NoteViewMode::list}) {
        view.setViewMode(mode);
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 30'000));
        // initFrom() fills in only the general widget state. The range, value and page step have
        // to be copied by hand, or the style would work out a handle for a different bar.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->value();
        option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                                          bar);
        // An empty rectangle from the style would make the comparison below meaningless, so the
        // handle must have a real width.
        ASSERT_GE(handle.width(), 6);
        // Handle and cards have different parents, so both are mapped into the view before they
        // are compared.
        const int handleLeft = bar->mapTo(&view, handle.topLeft()).x();
        // The right edge of the widest-reaching visible card, or 0 when none is shown. The check
        // for more than 0 below keeps an empty list from passing.
        auto rightmost = [&] {
            int right = 0;
            for (QWidget* card : view.findChildren<QWidget*>(u"noteCard"_s))
                if (card->isVisible())
                    right = std::max(right, card->mapTo(&view, QPoint(card->width(), 0)).x());
            return right;
        };
        // The cells follow the narrower viewport on the next turn of the loop.
        (void)QTest::qWaitFor([&] { return rightmost() > 0 && rightmost() + 4 <= handleLeft; }, 30000);
        EXPECT_GT(rightmost(), 0);
        // At least 4 pixels have to stay free between a card and the handle, in the grid as in the
        // list.
        EXPECT_LE(rightmost() + 4, handleLeft) << int(mode);
    }
}

TEST_F(NoteListViewTest, FolderCardsLightUpOnlyForRowsTheyTake)
{
    // The list shows the contents of folder "top"; its sub-folder cards hold
    // "top" among their ancestors.
    FolderPlanTaskVo inner = folderRow(u"inner"_s, u"内"_s, u"top"_s);
    inner.ancestors = QStringList{u"top"_s};
    m_repo->setChildren(QString(), {inner});
    NoteListView& view = show();
    auto* card = view.findChild<FolderCard*>();
    ASSERT_NE(card, nullptr);

    FolderPlanTaskVo top = folderRow(u"top"_s, u"顶"_s);
    FolderPlanTaskVo outside = folderRow(u"elsewhere"_s, u"外"_s);
    // The cases differ in what the card can tell from the dragged data: its own ancestor, itself,
    // an unrelated folder, a note, and a batch that holds a folder it would take alone.
    const struct
    {
        FolderPlanTaskVo dragged;
        bool batch;
        bool lit;
    } cases[] = {
        {top, false, false},                                  // its own ancestor, from the tree
        {inner, false, false},                                // itself
        {outside, false, true},                               // a folder outside
        {noteRow(u"n"_s, std::nullopt, u"x"_s), false, true}, // a note
        {outside, true, false},                               // a batch is for the tree only
    };
    for (const auto& c : cases) {
        // The batch gets a second row, because a batch of one reads back as a single row and would
        // be accepted.
        std::unique_ptr<QMimeData> data(c.batch ? createBatchDragData({c.dragged, noteRow(u"m"_s, std::nullopt)})
                                                : createRowDragData(c.dragged));
        // The event only points to the data and does not own it, so data is declared first and
        // lives longer.
        QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &enter);
        EXPECT_EQ(card->isHighlighted(), c.lit) << c.dragged.id->toStdString();
        EXPECT_EQ(enter.isAccepted(), c.lit);
        // Leaving puts the light out, so that the next case starts with a dark card.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(card, &leave);
        EXPECT_FALSE(card->isHighlighted());
    }

    // Dropping a row the card takes moves it there.
    std::unique_ptr<QMimeData> data(createRowDragData(outside));
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // A drop reaches a widget only after a drag has entered it, so the enter is sent first here
    // too.
    QCoreApplication::sendEvent(card, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::toastText() == u"已移动到「内」"_s; }, 30'000));
    // One call in all: the refused drags and the mere entering of accepted ones moved nothing.
    EXPECT_EQ(m_repo->calls(), QStringList{u"move elsewhere to inner"_s});
}

TEST_F(NoteListViewTest, TenLongCrumbsFitBesideTheCountsKeepingTheFirstAndTheLast)
{
    m_repo->setChildren(QString(), {folderRow(u"f1"_s, u"甲"_s), noteRow(u"n1"_s, nowMs + hourMs)});
    NoteListView& view = show();
    QList<BreadcrumbEntry> crumbs{{QString(), u"我的笔记"_s}};
    QStringList names{u"我的笔记"_s};
    // Ten long names behind the root make eleven crumbs, more than either width can show in full.
    for (int i = 1; i <= 10; ++i) {
        names << u"第%1层一个相当长的文件夹名称用来看看截断"_s.arg(i);
        crumbs.append({u"d%1"_s.arg(i), names.back()});
    }
    // The folder stays the root and only the crumbs are long: the test is about the bar, and the
    // rows need not match it.
    view.setFolder(std::nullopt, names.back(), crumbs);
    // The list's width in a 700 and a 1280 window (rail, and the tree from 1024).
    for (int width : {700 - 72, 1280 - 72 - 300}) {
        SCOPED_TRACE(width);
        view.setGeometry(0, 0, width, 800);
        QApplication::processEvents();
        auto* counts = view.findChild<QLabel*>(u"countsText"_s);
        ASSERT_NE(counts, nullptr);
        // The counts must not give way to the crumbs, so their label has to be at least as wide as
        // its text.
        EXPECT_GE(counts->width(), counts->fontMetrics().horizontalAdvance(counts->text())) << "the counts are whole";
        const QRect countsRect(counts->mapTo(&view, QPoint(0, 0)), counts->size());
        QList<QLabel*> pieces;
        for (QLabel* l : view.findChildren<QLabel*>()) {
            const QString name = l->objectName();
            if (l->isVisible() && (name == u"crumb"_s || name == u"crumbCurrent"_s || name == u"crumbGap"_s))
                pieces << l;
        }
        // findChildren() does not go by position, and the checks below walk from left to right.
        std::sort(pieces.begin(), pieces.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
        ASSERT_GE(pieces.size(), 2);
        EXPECT_EQ(pieces.front()->text(), u"我的笔记"_s);
        EXPECT_EQ(pieces.back()->objectName(), u"crumbCurrent"_s);
        EXPECT_TRUE(pieces.back()->text().startsWith(u"第10层"_s)) << pieces.back()->text().toStdString();
        // Starts at -1 so that a first piece at 0 passes. QRect::right() is the last pixel inside,
        // so a strictly greater left edge allows pieces to touch but not to overlap.
        int right = -1;
        for (QLabel* piece : pieces) {
            const QRect r(piece->mapTo(&view, QPoint(0, 0)), piece->size());
            EXPECT_GT(r.left(), right) << "no overlap: " << piece->text().toStdString();
            right = r.right();
            EXPECT_GE(r.width(), piece->fontMetrics().horizontalAdvance(piece->text())) << "drawn whole";
            // A piece is a full name, a name cut with "…", or the gap, which is "…" alone. Text
            // cut off without a mark fails.
            const bool whole = names.contains(piece->text());
            EXPECT_TRUE(whole || piece->text().endsWith(u"…"_s)) << piece->text().toStdString();
        }
        EXPECT_LT(right, countsRect.left()) << "the crumbs stop before the counts";
    }
}

// Counts of other widths resize the crumbs while the new crumb labels are
// still waiting to be shown; switching back and forth must keep them whole.
TEST_F(NoteListViewTest, SwitchingBetweenFoldersWhoseCountsDifferInWidthKeepsTheCrumbs)
{
    // Gives each folder rows with ids of its own, such as "f1-0", due a minute apart from 09:00
    // on.
    const auto notesUnder = [](const QString& parent, int count) {
        QList<FolderPlanTaskVo> rows;
        for (int i = 0; i < count; ++i)
            rows << noteRow(parent + u'-' + QString::number(i), nowMs - hourMs + i * 60'000, parent);
        return rows;
    };
    m_repo->setChildren(QString(), {folderRow(u"f1"_s, u"十个"_s), noteRow(u"n1"_s, nowMs - hourMs)});
    m_repo->setChildren(u"f1"_s, notesUnder(u"f1"_s, 10));
    m_repo->setChildren(u"f2"_s, notesUnder(u"f2"_s, 21));
    m_repo->setChildren(u"f3"_s, notesUnder(u"f3"_s, 100));
    NoteListView& view = show();
    struct Folder
    {
        std::optional<QString> id;
        QString name;
        int rows;
    };
    // The totals 2, 10, 21 and 100 have different numbers of digits, so the counts label changes
    // its width and the crumbs must be fitted again. The root and f1 come back several times to
    // cover the way back too.
    const QList<Folder> folders{
        {std::nullopt, u"我的笔记"_s, 2}, {u"f1"_s, u"十个"_s, 10}, {std::nullopt, u"我的笔记"_s, 2},
        {u"f2"_s, u"二十一个"_s, 21},     {u"f1"_s, u"十个"_s, 10}, {u"f3"_s, u"一百个"_s, 100},
        {std::nullopt, u"我的笔记"_s, 2}, {u"f1"_s, u"十个"_s, 10}, {std::nullopt, u"我的笔记"_s, 2}};
    for (const Folder& f : folders) {
        SCOPED_TRACE(f.name.toStdString());
        QList<BreadcrumbEntry> crumbs{{QString(), u"我的笔记"_s}};
        if (f.id)
            crumbs.append({*f.id, f.name});
        view.setFolder(f.id, f.name, crumbs);
        // Each folder has a different number of rows from the one before it, so the wait cannot
        // end on the rows of the folder just left.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.shownRows().size() == f.rows; }, 30'000));
        // New labels are shown later, from the event loop, and their showing starts a layout. The
        // turns let both happen before the crumbs are looked at.
        QApplication::processEvents();
        QApplication::processEvents();
        auto* current = view.findChild<QLabel*>(u"crumbCurrent"_s);
        ASSERT_NE(current, nullptr);
        EXPECT_TRUE(current->isVisible());
        EXPECT_EQ(current->text(), f.name);
        // The root has only the current crumb. One level down there is exactly one crumb before
        // it; more would be labels left over from another folder.
        EXPECT_EQ(view.findChildren<QLabel*>(u"crumb"_s).size(), f.id ? 1 : 0);
        EXPECT_TRUE(view.countsText().startsWith(u"共 %1 项"_s.arg(f.rows))) << view.countsText().toStdString();
    }
}

// A resize of the window while the new crumbs' labels still wait to be
// shown: the bar refits inside the layout pass their shows start.
TEST_F(NoteListViewTest, AResizeWhileTheCrumbsAreStillToBeShownKeepsThem)
{
    m_repo->setChildren(QString(), {folderRow(u"f1"_s, u"甲"_s), noteRow(u"n1"_s, nowMs - hourMs)});
    m_repo->setChildren(u"f1"_s, {noteRow(u"n2"_s, nowMs - hourMs, u"f1"_s)});
    auto* layout = new QVBoxLayout(&m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    NoteListView& view = show();
    // From here on the window's layout sets the size of the view, so a resize of the window
    // reaches the crumb bar through a layout pass.
    layout->addWidget(&view);
    QApplication::processEvents();
    for (const int width : {900, 1300, 700, 1100}) {
        SCOPED_TRACE(width);
        // Folder and root take turns, so that each resize meets a fresh set of crumbs.
        const bool inFolder = width == 1300 || width == 1100;
        QList<BreadcrumbEntry> crumbs{{QString(), u"我的笔记"_s}};
        if (inFolder)
            crumbs.append({u"f1"_s, u"甲"_s});
        // No turn of the event loop lies between this call and the two resizes. The new labels are
        // therefore still waiting to be shown when the bar has to fit them again.
        view.setFolder(inFolder ? std::optional<QString>(u"f1"_s) : std::nullopt, crumbs.back().name, crumbs);
        m_window.resize(width, 800);
        view.resize(width - 50, 800);
        // One row in the folder and two in the root tell which of them has been loaded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.shownRows().size() == (inFolder ? 1 : 2); }, 30'000));
        QApplication::processEvents();
        auto* current = view.findChild<QLabel*>(u"crumbCurrent"_s);
        ASSERT_NE(current, nullptr);
        EXPECT_TRUE(current->isVisible());
        EXPECT_EQ(current->text(), crumbs.back().name);
    }
}

TEST_F(NoteListViewTest, MenusCrumbsAndCardsRouteToTheirActions)
{
    m_repo->setChildren(QString(), {folderRow(u"f1"_s, u"甲"_s), noteRow(u"n1"_s, std::nullopt)});
    NoteListView& view = show();
    // Three crumbs over the root's rows: two lead to other folders, and the last one is the folder
    // shown.
    view.setFolder(std::nullopt, u"乙"_s, {{QString(), u"我的笔记"_s}, {u"fa"_s, u"甲"_s}, {u"fb"_s, u"乙"_s}});
    QList<QLabel*> crumbs = view.findChildren<QLabel*>(u"crumb"_s);
    ASSERT_EQ(crumbs.size(), 2);
    QTest::mouseClick(crumbs[0], Qt::LeftButton);
    QTest::mouseClick(crumbs[1], Qt::LeftButton);
    QTest::mouseClick(view.findChild<QLabel*>(u"crumbCurrent"_s), Qt::LeftButton); // the shown folder: nothing
    QTest::mouseClick(view.findChild<FolderCard*>(), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseClick(view.findChild<NoteItemCard*>(), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseClick(view.findChild<NewNoteCard*>(), Qt::LeftButton);
    // Five entries for six clicks, because the current crumb adds none. The two spaces in the
    // first come from the empty id of the root.
    EXPECT_EQ(opened,
              (QStringList{u"folder  我的笔记"_s, u"folder fa 甲"_s, u"folder f1 甲"_s, u"note n1"_s, u"create"_s}));

    // A right click opens the note menu; "修改" opens the note.
    platform::OverlayHost& host = platform::OverlayHost::of(&view);
    QTest::mouseClick(view.findChild<NoteItemCard*>(), Qt::RightButton, {}, QPoint(40, 40));
    ASSERT_EQ(host.layerCount(), 1);
    const QRect edit = host.menuRowRect(1);
    // The row's rectangle is used in window coordinates, so the click goes to the window itself
    // and finds its way to the menu like a real one.
    QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, edit.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.layerCount() == 0; }, 30'000));
    // The last entry before the menu was "create", so a note at the end can only come from the
    // menu.
    EXPECT_EQ(opened.back(), u"note n1"_s);
}

TEST_F(NoteListViewTest, RenameAsksThroughTheNamingDialog)
{
    FolderPlanTaskVo folder = folderRow(u"f1"_s, u"旧名"_s);
    m_repo->setChildren(QString(), {folder});
    NoteListView& view = show();
    view.runFolderAction(folder, u"rename"_s);
    QWidget* dialog = platform::OverlayHost::of(&view).topContent();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(u"renameTitle"_s)->text(), u"重命名文件夹"_s);
    auto* field = dialog->findChild<QLineEdit*>(u"renameField"_s);
    EXPECT_EQ(field->text(), u"旧名"_s);
    // The spaces around the name must be gone in the saved folder, as the recorded call below
    // shows.
    field->setText(u"  新名 "_s);
    dialog->findChild<QPushButton*>(u"renameConfirm"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::toastText() == u"已重命名"_s; }, 30'000));
    // The rename first reads the folder by its id and then saves it under the new name.
    EXPECT_EQ(m_repo->calls(), (QStringList{u"folderById f1"_s, u"saveFolder f1 新名"_s}));
    // A rename that worked closes the dialog; one that failed leaves it open, as
    // FailedWritesSayWhyAndTheNamingDialogKeepsTheName checks.
    EXPECT_EQ(platform::OverlayHost::of(&view).layerCount(), 0);
}

} // namespace
} // namespace bw

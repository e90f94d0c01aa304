// The review page's screens over a temporary database with sample notes.
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/review_page/presentation/desktop_review_page.h"
#include "app/features/shell/presentation/desktop_home_page.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review_page/presentation/review_list_view.h"
#include "app/features/review/presentation/review_plan_picker.h"
#include "app/features/review_page/presentation/review_sky_view.h"
#include "platform/core/paths.h"
#include "platform/core/time_units.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/tool_tip.h"
#include "tests/support/shell/shell_fakes.h"
#include "tools/screenshot/screen_data.h"
#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// The seeded rows carry this same id as the literal "u1", and the access objects below report it
// as the current user, so the constant and the literals have to change together for the notes to
// be found.
const QString user = u"u1"_s;

// The function-local static is created on the first call and lives until the process exits, when
// QTemporaryDir deletes the directory with its contents. Every caller therefore gets the same
// directory, and files written there stay readable while screens are being drawn.
QTemporaryDir& documents()
{
    static QTemporaryDir dir;
    return dir;
}

// Negative minutes give a time in the past: -60 yields now minus 3,600,000 ms. The widening to
// qint64 comes before the multiplication, because a plain int product would overflow from 35,792
// minutes on.
qint64 minutesFromNow(int minutes)
{
    return QDateTime::currentMSecsSinceEpoch() + qint64(minutes) * 60'000;
}

// Adds one note as two linked rows: a folder row with the title and a task row whose folder_id
// points back to it. The note has no content until insertCard is called with the same noteId. A
// negative dueInMinutes makes the task overdue from the start.
void note(const char* taskId, const char* noteId, const char* title, int dueInMinutes, int algorithmType)
{
    DatabaseService::insert(u"folders"_s,
                            Json{{"id", noteId},
                                 {"user_id", "u1"},
                                 {"folder_name", title},
                                 {"parent_id", "root"},
                                 {"type", 1},
                                 {"create_time", 1000},
                                 {"update_time", 1000}});
    // algorithmType decides the plan as well as being stored: 1 links the task to p4, any other
    // value to p6. Both plans have to be seeded for that link to lead anywhere. The due time is
    // fixed at insertion, so it drifts further into the past while the process runs.
    DatabaseService::insert(u"user_plan_task"_s,
                            Json{{"id", taskId},
                                 {"user_id", "u1"},
                                 {"plan_id", algorithmType == 1 ? "p4" : "p6"},
                                 {"folder_id", noteId},
                                 {"current_stage", 0},
                                 {"stability", 1.0},
                                 {"difficulty", 5.0},
                                 {"review_count", 0},
                                 {"lapse_count", 0},
                                 {"last_grade", -1},
                                 {"consecutive_successes", 0},
                                 {"version", 1},
                                 {"algorithm_type", algorithmType},
                                 {"next_review_time", minutesFromNow(dueInMinutes)},
                                 {"create_time", 1000},
                                 {"update_time", 1000}});
}

// Draws a labelled diagonal gradient and returns the PNG as base64 text, not as bytes. That form
// goes straight into a data URI; the caller that needs a file has to decode it first.
QString samplePng(const QSize& size, const QColor& from, const QColor& to)
{
    QImage image(size, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    p.setFont(QFont(QString(), 20));
    p.drawText(image.rect(), Qt::AlignCenter, u"示意图"_s);
    // Painting is ended by hand so that the painter has let go of the image before it is encoded,
    // rather than at the end of the scope, which comes after the return value is computed.
    p.end();
    return pngBase64(image);
}

// Fills the database once per process, however many screens are built. All screens therefore share
// these rows, and a change one screen makes to them can be visible to the next.
void seed()
{
    static bool seeded = false;
    if (seeded)
        return;
    seeded = true;
    // The override goes in ahead of the first insert, so that whatever looks up the documents
    // directory from here on gets the temporary one instead of the user's own.
    platform::setDocumentsDirOverride(documents().path());
    // These are the two plans note() links to. Wrapping "p4" in std::string makes the comparison
    // one of text; two const char pointers would be compared by address. The result is fsrs7 for
    // p4 and sm19 for p6, both without stages.
    for (const char* plan : {"p4", "p6"}) {
        DatabaseService::insert(u"plans"_s,
                                Json{{"id", plan},
                                     {"user_id", "u1"},
                                     {"plan_name", "计划"},
                                     {"stages", "[]"},
                                     {"plan_type", plan == std::string("p4") ? "fsrs7" : "sm19"},
                                     {"target_r", 0.9},
                                     {"version", 1},
                                     {"create_time", 1000},
                                     {"update_time", 1000}});
    }
    // The five notes fall due 60, 50, 40, 30 and 20 minutes ago, so all of them are pending at
    // once and no two share a due time. Their task ids (qa, item, choice, fill, md) are what the
    // review screens further down pass to open().
    note("qa", "nqa", "# 光合作用的两个阶段", -60, 0);
    insertCard("nqa", "question", u"光合作用分为哪**两个阶段**？各自发生在叶绿体的什么部位？"_s);
    insertCard("nqa", "answer", u"1. 光反应：类囊体薄膜上\n2. 暗反应（卡尔文循环）：叶绿体基质中"_s, nullptr, nullptr,
               true);
    insertCard("nqa", "supplement", u"光反应为暗反应提供 ATP 和 NADPH。"_s, nullptr, "例句", true);

    note("item", "nitem", "静夜思", -50, 1);
    insertCard("nitem", "item", u"床前明月光，疑是地上霜。\n举头望明月，低头思故乡。"_s,
               Json{{"hint", "李白 · 五言绝句"}});

    note("choice", "nchoice", "细胞的能量工厂", -40, 0);
    // The "correct" field holds the key of an option, not its text or position. The keys matter
    // beyond this card: the choice screens pick tiles by them, C for the right answer and B for a
    // wrong one.
    insertCard("nchoice", "choice", u"下列哪一种细胞器被称为细胞的“能量工厂”？"_s,
               Json{{"options",
                     Json::array({Json{{"key", "A"}, {"text", "核糖体"}}, Json{{"key", "B"}, {"text", "高尔基体"}},
                                  Json{{"key", "C"}, {"text", "线粒体"}}, Json{{"key", "D"}, {"text", "溶酶体"}}})},
                    {"correct", "C"},
                    {"analysis", "线粒体是有氧呼吸的主要场所，为生命活动提供能量。"}});
    insertCard("nchoice", "supplement", u"线粒体具有双层膜结构。"_s);

    note("fill", "nfill", "元素周期表", -30, 1);
    // The blanks array has one entry for each ____ gap in the text, in the same order. Adding a
    // gap means adding an entry here, and the revealed fill-in screen fills its inputs only when
    // it finds exactly two.
    insertCard("nfill", "fill_blank", u"水的化学式是 ____，食盐的主要成分是 ____。"_s,
               Json{{"blanks", Json::array({Json{{"answers", {"H2O"}}}, Json{{"answers", {"NaCl", "氯化钠"}}}})}});

    // The space in the file name is wanted: it makes the local image below depend on a
    // percent-encoded path.
    const QString local = QDir(documents().path()).filePath(u"card image.png"_s);
    // samplePng returns base64, so the text is decoded back into an image before saving. No format
    // is passed to save(), which takes it from the .png suffix.
    QImage::fromData(QByteArray::fromBase64(samplePng({320, 140}, QColor(0xFF7C3AED), QColor(0xFF22D3EE)).toLatin1()))
        .save(local);
    note("md", "nmd", "Markdown 示例", -20, 0);
    insertCard(
        "nmd", "question",
        u"# 一级标题\n## 二级标题\n### 三级标题\n正文第一行\n第二行接在同一段里，_斜体_、**粗体**、`inline code`、"
        "<u>下划线</u> 和 $E=mc^2$ 都按原样显示。\n\n> 引用：学而时习之，不亦说乎。\n\n```\nint main() {\n    return 0;\n}\n```"_s);
    // Three images that take different paths: a PNG embedded as a data URI, the file saved above,
    // and a data URI whose payload is not base64. A bare space would end a Markdown link target,
    // hence the %20. The replacement works on a copy because QString::replace changes the string
    // in place and the file keeps its real name.
    insertCard("nmd", "answer",
               u"内嵌图片：\n\n![](data:image/png;base64,"_s
                   + samplePng({360, 120}, QColor(0xFF2563EB), QColor(0xFF10B981)) + u")\n\n本地图片：\n\n!["_s
                   + u"]("_s + QString(local).replace(u' ', u"%20"_s)
                   + u")\n\n损坏的图片：\n\n![](data:image/png;base64,@@not-base64@@)"_s);
}

// Seeds the shared database, then points the review, task and note providers of this one scope at
// it. The builders call it before they create a page, so that the page's first read already finds
// the overrides rather than the default providers.
void installReviewData(platform::ProviderScope& scope)
{
    seed();
    // One repository serves both the task and the review notifier. The lambda in access holds the
    // shared pointer by value, and each provider closure copies access, so the repository lives as
    // long as any of them even though this function has returned.
    auto repo = std::make_shared<ReviewRepositoryImpl>(nullptr, nullptr, ReviewRepositoryOptions{});
    ReviewStateAccess access{.currentUserId = [] { return user; },
                             .repository = [repo] { return std::shared_ptr<ReviewRepository>(repo); }};
    std::shared_ptr<NoteRepository> notes = localNoteRepository();
    auto version = std::make_shared<NotesDataVersion>(0);
    scope.overrideWith(pendingTasksProvider,
                       [access](platform::Ref&) { return std::make_shared<PendingTasksNotifier>(access); });
    // The second argument runs its callback on the spot, so whatever the notifier chains behind it
    // goes on within the same call and a screen has nothing extra to wait for.
    scope.overrideWith(reviewProvider, [access](platform::Ref&) {
        return std::make_shared<ReviewNotifier>(access, [](std::function<void()> done) { done(); });
    });
    scope.overrideWith(noteCardProvider,
                       [notes](platform::Ref&) { return std::make_shared<NoteCardNotifier>(notes, user); });
    scope.overrideWithValue(notesDataVersionProvider, version);
}

// The returned widget is a DesktopReviewPage behind a QWidget pointer. Several functions below
// cast it back with static_cast, which is only valid while this builder keeps returning that type.
QWidget* buildPage(platform::ProviderScope& scope, QWidget* window)
{
    installReviewData(scope);
    return new DesktopReviewPage(
        scope, [] {}, window);
}

// Adds p9 to the seeded p4 and p6, which makes the three plan cards the plan screens wait for. p9
// is the one marked as default and the only one with stages, eight of them from 30 minutes to 1
// month, so it is also the one that can show stage tags.
QWidget* buildPlanList(platform::ProviderScope& scope, QWidget* window)
{
    installReviewData(scope);
    DatabaseService::insert(
        u"plans"_s,
        Json{
            {"id", "p9"},
            {"user_id", "u1"},
            {"plan_name", "考研冲刺 · 艾宾浩斯"},
            {"stages",
             R"([{"value":30,"unit":"minute"},{"value":12,"unit":"hour"},{"value":1,"unit":"day"},{"value":2,"unit":"day"},{"value":4,"unit":"day"},{"value":1,"unit":"week"},{"value":2,"unit":"fortnight"},{"value":1,"unit":"month"}])"},
            {"plan_type", "ebbinghaus"},
            {"target_r", 0.9},
            {"version", 1},
            {"is_selected_default", 1},
            {"create_time", 2000},
            {"update_time", 2000}});
    auto repo = std::make_shared<ReviewRepositoryImpl>(nullptr, nullptr, ReviewRepositoryOptions{});
    ReviewStateAccess access{.currentUserId = [] { return user; },
                             .repository = [repo] { return std::shared_ptr<ReviewRepository>(repo); }};
    scope.overrideWith(planProvider,
                       [access](platform::Ref&) { return std::make_shared<PlanNotifier>(access, [] {}); });
    // The home page is the whole shell, so it needs authentication, sync and channels beside the
    // review data. The signed-in test user has the id u1, the same one the seeded rows belong to.
    test::installShellFakes(
        scope, std::make_shared<test::ScriptedAuth>(AuthState::authenticated(test::testUser(u"u1"_s, u"林晓雨"_s))),
        std::make_shared<test::ScriptedSync>(), std::make_shared<test::RecordingChannels>());
    // The tab is chosen before the home page is constructed, so the page comes up on the plan list
    // instead of switching to it afterwards.
    scope.read(desktopNavIndexProvider).setState(navIndex::planList);
    return new DesktopHomePage(window);
}

// Six tasks of levels 0, 0, 0, 1, 1, 2 over the page's state.
QList<ReviewTaskVO> skyTasks()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QTime clock = QTime::currentTime();
    // Milliseconds left until 23:59:59 today. Deriving the offsets from it keeps "later today" and
    // "tomorrow" true at different times of day, where fixed hour offsets would slip over
    // midnight.
    const qint64 toMidnight = qint64(clock.msecsTo(QTime(23, 59, 59)));
    // The offsets are relative to now. At 15:00:00, toMidnight is 32,399,000 ms: s1 to s3 are
    // overdue by an hour, a day and a minute (level 0), s4 falls at about 19:30 and s5 at 23:58:59
    // (level 1), and s6 at 23:59:59 tomorrow (level 2).
    const std::tuple<const char*, const char*, qint64, double> rows[] = {
        {"s1", "光合作用的两个阶段", -platform::hourMs, 0.62},
        {"s2", "细胞的能量工厂", -platform::dayMs, 0.35},
        {"s3", "静夜思", -platform::minuteMs, 0.81},
        {"s4", "元素周期表前二十位", toMidnight / 2, 0.9},
        {"s5", "勾股定理的证明", toMidnight - platform::minuteMs, 0.93},
        {"s6", "英语不规则动词", toMidnight + platform::dayMs, 0.97}};
    QList<ReviewTaskVO> tasks;
    for (const auto& [id, title, offset, r] : rows) {
        ReviewTaskVO task;
        // The ids are plain ASCII, so Latin-1 is enough for them; the titles are Chinese and would
        // come out garbled unless read as UTF-8.
        task.id = QString::fromLatin1(id);
        task.noteTitle = QString::fromUtf8(title);
        task.nextReviewTime = now + offset;
        task.retrievability = r;
        tasks.append(task);
    }
    return tasks;
}

// Lays a second sky view over a real review page. The view shares the page's state, so selecting
// or focusing through page->state() reaches it, but its tasks come from the fixed list and not
// from the database. The list is captured by value because the view asks for it again long after
// this call.
QWidget* buildSky(platform::ProviderScope& scope, QWidget* window, QList<ReviewTaskVO> tasks)
{
    auto* page = static_cast<DesktopReviewPage*>(buildPage(scope, window));
    auto* sky = new ReviewSkyView(
        page->state(),
        [tasks] {
            return SkyInput{tasks, false};
        },
        [] { return QDateTime::currentDateTime(); }, [] {}, page);
    sky->setGeometry(page->rect());
    // The page may get its final size only after this builder returns, so the view is fitted to it
    // again on each state change. Passing sky as the context object drops the connection when the
    // view is destroyed.
    QObject::connect(&page->state(), &DesktopReviewPageState::changed, sky,
                     [sky, page] { sky->setGeometry(page->rect()); });
    return page;
}

// Varies the sky tasks so the rows differ: s1 gets a plan name, counts and memory values, s3 a
// fast stability, s6 moves nine days ahead, and s7 is added without a due time. The view gets no
// geometry here; resizeList supplies it once the page has its size.
QWidget* buildListView(platform::ProviderScope& scope, QWidget* window)
{
    auto* page = static_cast<DesktopReviewPage*>(buildPage(scope, window));
    QList<ReviewTaskVO> tasks = skyTasks();
    tasks[0].planName = u"考研冲刺 · 艾宾浩斯"_s;
    tasks[0].algorithmType = 0;
    tasks[0].reviewCount = 6;
    tasks[0].lapseCount = 1;
    tasks[0].stability = 12.4;
    tasks[0].difficulty = 4.6;
    tasks[2].stabilityFast = 2.3;
    tasks[5].nextReviewTime = QDateTime::currentMSecsSinceEpoch() + 9 * platform::dayMs;
    ReviewTaskVO unscheduled;
    unscheduled.id = u"s7"_s;
    unscheduled.noteTitle = u"尚未安排的笔记"_s;
    // An empty optional is different from a due time of zero: it stands for a task with no review
    // planned at all, which the list has to show without a date.
    unscheduled.nextReviewTime = std::nullopt;
    tasks.append(unscheduled);
    new ReviewListView(
        page->state(),
        [tasks] {
            return ReviewListInput{tasks, false, true, std::nullopt};
        },
        [] { return QDateTime::currentDateTime(); }, [] {}, page);
    return page;
}

// Fits the list to the page's current size, brings it in front of the page's own views and shows
// it. The wait keeps the event loop running so layout and painting happen before the picture is
// taken. The page has to contain a ReviewListView, since the lookup result is used directly.
void resizeList(QWidget* page)
{
    auto* list = page->findChild<ReviewListView*>();
    list->setGeometry(page->rect());
    list->raise();
    list->show();
    QTest::qWait(100);
}

// Works like resizeList, for the sky. Screens that ask the view for a chip, bubble or button
// position call this first, because those positions have to belong to the size that is finally
// drawn.
void resizeSky(QWidget* page)
{
    auto* sky = page->findChild<ReviewSkyView*>();
    sky->setGeometry(page->rect());
    sky->raise();
    sky->show();
    QTest::qWait(100);
}

// Uses the same shell setup as buildPlanList but opens on the review tab and adds no third plan.
// Here too the tab is set before the page is constructed.
QWidget* buildHome(platform::ProviderScope& scope, QWidget* window)
{
    installReviewData(scope);
    test::installShellFakes(
        scope, std::make_shared<test::ScriptedAuth>(AuthState::authenticated(test::testUser(u"u1"_s, u"林晓雨"_s))),
        std::make_shared<test::ScriptedSync>(), std::make_shared<test::RecordingChannels>());
    scope.read(desktopNavIndexProvider).setState(navIndex::review);
    return new DesktopHomePage(window);
}

// Polls the condition while events are processed, for at most 5 seconds. The result is dropped, so
// callers can't tell success from a timeout and must guard what they touch next if it may be
// absent.
void waitFor(const std::function<bool()>& condition)
{
    // A screen that never settles is drawn as it is.
    (void)QTest::qWaitFor(condition, 5000);
    // This pause runs even when the condition held at once, so each call costs at least 150 ms. It
    // gives widgets time to catch up with a state that has just changed.
    QTest::qWait(150);
}

// Opens the review on the given task and waits for its cards.
DesktopReviewPage* open(QWidget* screen, const QString& taskId)
{
    auto* page = static_cast<DesktopReviewPage*>(screen);
    DesktopReviewPageState& state = page->state();
    // The tasks have to be loaded before they are searched; a search in a list that is still
    // loading would find nothing and no review would start.
    waitFor([page] { return !platform::ProviderScope::of(page).read(pendingTasksProvider).state().isLoading; });
    // If no task has the id, nothing is started, the wait below runs out after 5 seconds and the
    // page is drawn without its modal. A misspelt id therefore shows up as a slow screen without a
    // card.
    for (const ReviewTaskVO& task : platform::ProviderScope::of(page).read(pendingTasksProvider).state().items) {
        if (task.id == taskId)
            state.startReview(task);
    }
    // Both conditions are needed: an open modal alone doesn't say that the cards of the note have
    // arrived, and later steps work on those cards.
    waitFor([&state] { return state.fields().modalOpen && !state.currentCards().isEmpty(); });
    return page;
}

// Describes a screen that opens one seeded task and then runs an optional step on the page.
// Nothing is built here; the id and the step are copied into the closure because it runs later. An
// empty step is tested for, since calling an empty std::function throws.
ScreenshotScreen reviewScreen(const QString& name, const QString& description, const QString& taskId,
                              std::function<void(DesktopReviewPage*)> then = {})
{
    return {name, description, buildPage, [taskId, then](QWidget* screen) {
                DesktopReviewPage* page = open(screen, taskId);
                if (then)
                    then(page);
            }};
}

// Finds the option by its key and sends it a real left click, so the choice goes through the
// tile's own mouse handling. The short wait first lets the tiles appear. A key that no tile has
// leaves the card unanswered.
void pick(DesktopReviewPage* page, const QString& key)
{
    QTest::qWait(50);
    for (QWidget* tile : page->findChildren<QWidget*>(u"choiceTile"_s))
        if (tile->property("optionKey").toString() == key)
            QTest::mouseClick(tile, Qt::LeftButton);
}

// The pointer resting at a point of a painted view.
void pointAt(QWidget* view, QPointF at)
{
    // The event is delivered straight to the view and the system cursor stays where it is. The
    // position is in the view's own coordinates, and no button is given, so it counts as hovering
    // and not as dragging.
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QTest::qWait(50);
}

// The pointer resting over a widget that keeps its own hover.
void hoverOver(QWidget* widget)
{
    // Callers pass the result of a lookup directly, so a widget that wasn't found arrives as null
    // and simply leaves the screen without a hover.
    if (!widget)
        return;
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    // Enter and hover are separate events in Qt. This one reaches enterEvent(), and the one below
    // reaches widgets that react to hover events, so both kinds of widget light up.
    QEnterEvent enter(inside, inside, widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &enter);
    // The old position (-1, -1) lies outside the widget, which makes this read as the pointer
    // coming in rather than moving within.
    QHoverEvent hover(QEvent::HoverEnter, inside, widget->mapToGlobal(inside), QPointF(-1, -1));
    QCoreApplication::sendEvent(widget, &hover);
    QTest::qWait(50);
}

// Serves plan and task widgets alike by comparing both properties. A property that isn't set reads
// as an empty string, so it can't match a non-empty id. The first match wins, and null comes back
// when there is none.
QWidget* withId(QWidget* root, const QString& name, const QString& id)
{
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (w->property("planId").toString() == id || w->property("taskId").toString() == id)
            return w;
    return nullptr;
}

// Reveals the answer before grading, then polls the graded flag instead of assuming that the grade
// has taken effect when the call returns.
void grade(DesktopReviewPage* page, int value)
{
    page->state().reveal();
    page->state().grade(value);
    waitFor([page] { return page->state().fields().graded; });
}

} // namespace

// The hover and selection looks of the review screens.
static std::vector<ScreenshotScreen> reviewStateScreens()
{
    // skyTasks() runs when the screen is built, not when the list of screens is put together, so
    // the due times are relative to the moment of drawing.
    const auto sky = [](platform::ProviderScope& scope, QWidget* window) {
        return buildSky(scope, window, skyTasks());
    };
    return {
        {u"review-sky-chip-hover"_s, u"the sky focused on today, the pointer on the first chip"_s, sky,
         [](QWidget* page) {
             resizeSky(page);
             // Level 1 holds the tasks due later today, s4 and s5. The focus has to be set before
             // chipRect(0) is asked for, as the chips belong to the focused level.
             static_cast<DesktopReviewPage*>(page)->state().setFocusedLevel(1);
             auto* view = page->findChild<ReviewSkyView*>();
             pointAt(view, view->chipRect(0).center());
         }},
        {u"review-sky-popup-hover"_s, u"a selected bubble, the pointer on its popup's button"_s, sky,
         [](QWidget* page) {
             resizeSky(page);
             static_cast<DesktopReviewPage*>(page)->state().setSelectedTaskId(u"s4"_s);
             auto* view = page->findChild<ReviewSkyView*>();
             // The selection has to be processed first: the popup's button has a meaningful place
             // only once the popup for s4 exists.
             QTest::qWait(50);
             pointAt(view, view->popupButtonRect().center());
         }},
        {u"review-sky-bubble-hover"_s, u"the pointer on a bubble with long titles"_s,
         [](platform::ProviderScope& scope, QWidget* window) {
             QList<ReviewTaskVO> tasks = skyTasks();
             tasks[0].noteTitle = u"Photosynthesis"_s;
             tasks[1].noteTitle = u"Mitochondrial oxidative phosphorylation"_s;
             tasks[3].noteTitle = u"Electronegativity"_s;
             tasks[4].noteTitle = u"勾股定理的证明以及它在平面几何与三角学中的各种推广形式"_s;
             return buildSky(scope, window, tasks);
         },
         [](QWidget* page) {
             resizeSky(page);
             auto* view = page->findChild<ReviewSkyView*>();
             if (!view->specs().isEmpty())
                 pointAt(view, ReviewSkyView::bubbleCentre(view->specs()[1]));
         }},
        {u"review-sky-empty-hover"_s, u"the empty sky, the pointer on its back button"_s,
         [](platform::ProviderScope& scope, QWidget* window) { return buildSky(scope, window, {}); },
         [](QWidget* page) {
             resizeSky(page);
             auto* view = page->findChild<ReviewSkyView*>();
             pointAt(view, view->emptyBackButtonRect().center());
         }},
        {u"review-list-card-hover"_s, u"the review list, the pointer on a due card"_s, buildListView,
         [](QWidget* page) {
             resizeList(page);
             hoverOver(withId(page, u"reviewListCard"_s, u"s2"_s));
         }},
        {u"review-list-empty"_s, u"the review list without tasks"_s,
         [](platform::ProviderScope& scope, QWidget* window) {
             auto* page = static_cast<DesktopReviewPage*>(buildPage(scope, window));
             new ReviewListView(
                 page->state(), [] { return ReviewListInput{}; }, [] { return QDateTime::currentDateTime(); }, [] {},
                 page);
             return static_cast<QWidget*>(page);
         },
         resizeList},
        reviewScreen(u"review-modal-close-hover"_s, u"the review modal, the pointer on its close button"_s, u"qa"_s,
                     [](DesktopReviewPage* p) { hoverOver(p->findChild<QWidget*>(u"closeButton"_s)); }),
        {u"plan-list-hover"_s, u"the plan list, the pointer on a card and on a set-default button"_s, buildPlanList,
         [](QWidget* home) {
             // Three cards are p4, p6 and p9; fewer means the plans haven't all been drawn yet.
             waitFor([home] { return home->findChildren<QWidget*>(u"planCard"_s).size() >= 3; });
             // The pointer on a card's set-default button is on the card too.
             for (QWidget* card : home->findChildren<QWidget*>(u"planCard"_s)) {
                 // The default plan's card shows an indicator in place of this button, so the loop
                 // passes over it and stops at the first card that can still be made the default.
                 if (QWidget* button = card->findChild<QWidget*>(u"setDefaultButton"_s)) {
                     hoverOver(card);
                     hoverOver(button);
                     break;
                 }
             }
         }},
        {u"plan-list-redrawn"_s, u"the plan list drawn again after another plan became the default"_s, buildPlanList,
         [](QWidget* home) {
             waitFor([home] { return home->findChildren<QWidget*>(u"planCard"_s).size() >= 3; });
             for (QWidget* card : home->findChildren<QWidget*>(u"planCard"_s)) {
                 if (auto* button = card->findChild<QPushButton*>(u"setDefaultButton"_s)) {
                     // The click can redraw the list and so destroy the cards in this copied list,
                     // which is why the loop is left right after it.
                     button->click();
                     break;
                 }
             }
             // One indicator and two buttons add up to a single set of three cards. Old and new
             // cards present together would give higher counts.
             waitFor([home] {
                 return home->findChildren<QWidget*>(u"defaultIndicator"_s).size() == 1
                     && home->findChildren<QWidget*>(u"setDefaultButton"_s).size() == 2;
             });
             QTest::qWait(50);
         }},
        {u"plan-picker-back"_s, u"the notes tab with the picker open again after its plan list's back button"_s,
         buildPlanList,
         [](QWidget* home) {
             // This refers to the notifier held by the scope, not to a local, so the callback
             // below may keep the reference after this step has returned.
             auto& nav = platform::ProviderScope::of(home).read(desktopNavIndexProvider);
             nav.setState(navIndex::notes);
             QWidget* notes = static_cast<DesktopHomePage*>(home)->page(navIndex::notes);
             // The callback needs the popup, but open() returns it only after taking the callback.
             // The shared holder bridges that: it is captured empty and filled by the assignment.
             // The QPointer inside turns null if the popup is destroyed first.
             auto opened = std::make_shared<QPointer<ReviewPlanPickerPopup>>();
             *opened = ReviewPlanPickerPopup::open(
                 notes, [](const ReviewPlan&) {},
                 [opened, &nav] {
                     if (*opened)
                         platform::OverlayHost::closeLayerOf(*opened);
                     nav.setState(navIndex::planList);
                 });
             QTest::qWait(100);
             (*opened)->findChild<QPushButton*>(u"pickerManage"_s)->click();
             // The manage button closes the picker and switches to the plan list; the wait lets
             // that page come up before its back button is looked for and clicked.
             QTest::qWait(100);
             home->findChild<QPushButton*>(u"planListBack"_s)->click();
             QTest::qWait(200);
         }},
        {u"plan-picker-selected"_s, u"the dark plan picker with another plan chosen"_s, buildPlanList,
         [](QWidget* home) {
             waitFor([home] { return home->findChildren<QWidget*>(u"planCard"_s).size() >= 3; });
             auto* picker = ReviewPlanPickerPopup::open(
                 home, [](const ReviewPlan&) {}, [] {});
             QTest::qWait(200);
             // p9 is preselected and sits at the end of the list, so the front card is a different
             // plan and choosing it moves the mark.
             const QList<QWidget*> cards = picker->findChildren<QWidget*>(u"pickerPlanCard"_s);
             if (!cards.isEmpty())
                 picker->selectPlan(cards.front()->property("planId").toString());
             QTest::qWait(50);
         }},
    };
}

// Returns descriptions only. Seeding, page building and the steps happen when a caller runs an
// entry, so asking for the list touches no database.
std::vector<ScreenshotScreen> reviewScreens()
{
    std::vector<ScreenshotScreen> states = reviewStateScreens();
    std::vector<ScreenshotScreen> screens = {
        {u"home-review"_s, u"the home shell on the review tab"_s, buildHome,
         [](QWidget* home) {
             waitFor(
                 [home] { return !platform::ProviderScope::of(home).read(pendingTasksProvider).state().isLoading; });
         }},
        {u"review-list"_s, u"the review tab in its list view over the sample notes"_s, buildPage,
         [](QWidget* page) {
             waitFor(
                 [page] { return !platform::ProviderScope::of(page).read(pendingTasksProvider).state().isLoading; });
             // List mode is switched on after the tasks have loaded, so the list appears with its
             // rows rather than in its loading state.
             static_cast<DesktopReviewPage*>(page)->state().setListMode(true);
             QTest::qWait(50);
         }},
        {u"review-page-sky"_s, u"the review tab in its sky view over the sample notes"_s, buildPage,
         [](QWidget* page) {
             waitFor(
                 [page] { return !platform::ProviderScope::of(page).read(pendingTasksProvider).state().isLoading; });
         }},
        {u"plan-list"_s, u"the plan list page with both sections and the default marked"_s, buildPlanList,
         [](QWidget* page) { waitFor([page] { return page->findChildren<QWidget*>(u"planCard"_s).size() >= 3; }); }},
        {u"review-sky"_s, u"the sky with six due tasks at rest"_s,
         [](platform::ProviderScope& scope, QWidget* window) { return buildSky(scope, window, skyTasks()); },
         resizeSky},
        {u"review-sky-selected"_s, u"the sky with a bubble selected and its popup"_s,
         [](platform::ProviderScope& scope, QWidget* window) { return buildSky(scope, window, skyTasks()); },
         [](QWidget* page) {
             resizeSky(page);
             static_cast<DesktopReviewPage*>(page)->state().setSelectedTaskId(u"s4"_s);
             QTest::qWait(50);
         }},
        {u"review-list-view"_s, u"the review list with tags and metadata rows"_s, buildListView, resizeList},
        {u"review-sky-empty"_s, u"the empty sky"_s,
         [](platform::ProviderScope& scope, QWidget* window) { return buildSky(scope, window, {}); }, resizeSky},
        {u"plan-picker"_s, u"the dark plan picker over the plan list, default preselected"_s, buildPlanList,
         [](QWidget* home) {
             waitFor([home] { return home->findChildren<QWidget*>(u"planCard"_s).size() >= 3; });
             auto* picker = ReviewPlanPickerPopup::open(
                 home, [](const ReviewPlan&) {}, [] {});
             // The scroll range is known only after the popup has been laid out. Without this wait
             // the maximum could still be zero and the scrolling below would do nothing.
             QTest::qWait(200);
             // The preselected default with its stage tags is the last card.
             if (auto* list = picker->findChild<QScrollArea*>())
                 list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
             QTest::qWait(50);
         }},
        {u"plan-picker-light"_s, u"the light plan picker sheet over the plan list, default preselected"_s,
         buildPlanList,
         [](QWidget* home) {
             waitFor([home] { return home->findChildren<QWidget*>(u"planCard"_s).size() >= 3; });
             auto* picker = ReviewPlanPickerPopup::open(
                 home, [](const ReviewPlan&) {}, [] {}, false);
             QTest::qWait(200);
             // The preselected default with its stage tags is the last card.
             if (auto* list = picker->findChild<QScrollArea*>())
                 list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
             QTest::qWait(50);
         }},
        {u"review-task-menu"_s, u"a pending task's context menu"_s, buildPage,
         [](QWidget* screen) {
             auto* page = static_cast<DesktopReviewPage*>(screen);
             waitFor(
                 [page] { return !platform::ProviderScope::of(page).read(pendingTasksProvider).state().isLoading; });
             const auto& items = platform::ProviderScope::of(page).read(pendingTasksProvider).state().items;
             // Needs at least three tasks, as the menu opens for the third. The point is fixed so
             // that the menu lands in the same place in each picture.
             if (items.size() > 2)
                 page->state().showTaskMenu(items[2], QPoint(420, 250));
         }},
        {u"review-delete-dialog"_s, u"the question before a note is deleted"_s, buildPage,
         [](QWidget* screen) {
             auto* page = static_cast<DesktopReviewPage*>(screen);
             waitFor(
                 [page] { return !platform::ProviderScope::of(page).read(pendingTasksProvider).state().isLoading; });
             const auto& items = platform::ProviderScope::of(page).read(pendingTasksProvider).state().items;
             if (!items.isEmpty())
                 page->state().deleteNoteFromQueue(items.front());
         }},
        reviewScreen(u"review-qa"_s, u"a question-and-answer note before the reveal"_s, u"qa"_s),
        reviewScreen(u"review-qa-revealed"_s, u"the same note revealed"_s, u"qa"_s,
                     [](DesktopReviewPage* p) { p->state().reveal(); }),
        reviewScreen(u"review-done"_s, u"the done banner after a grade"_s, u"qa"_s,
                     [](DesktopReviewPage* p) { grade(p, 4); }),
        reviewScreen(u"review-item"_s, u"a recitation note (FSRS-7) before the reveal"_s, u"item"_s),
        reviewScreen(u"review-item-revealed"_s, u"the recitation revealed, with a grade tooltip"_s, u"item"_s,
                     [](DesktopReviewPage* p) {
                         p->state().reveal();
                         // The grade buttons have to be on screen after the reveal before they can
                         // be found. The third one's tooltip is then shown directly, without the
                         // usual hover delay.
                         QTest::qWait(50);
                         auto buttons = p->findChildren<QWidget*>(u"rateButton"_s);
                         if (buttons.size() > 2)
                             platform::ToolTip::showNow(buttons[2]);
                     }),
        reviewScreen(u"review-choice"_s, u"a choice note with an option picked"_s, u"choice"_s,
                     [](DesktopReviewPage* p) { pick(p, u"C"_s); }),
        reviewScreen(u"review-choice-revealed"_s, u"the choice note revealed, with its suggestion"_s, u"choice"_s,
                     [](DesktopReviewPage* p) {
                         // The option is picked before the reveal, so the revealed card has an
                         // answer to compare: B against the stored key C, a wrong choice.
                         pick(p, u"B"_s);
                         p->state().reveal();
                     }),
        reviewScreen(u"review-fill"_s, u"a fill-in note being answered"_s, u"fill"_s,
                     [](DesktopReviewPage* p) {
                         QTest::qWait(50);
                         // The text is typed key by key into the first input only, in lower case
                         // and with spaces around it, leaving the second blank open to show a
                         // half-answered card.
                         auto inputs = p->findChildren<QLineEdit*>(u"blankInput"_s);
                         if (!inputs.isEmpty())
                             QTest::keyClicks(inputs[0], u" h2o "_s);
                     }),
        reviewScreen(u"review-fill-revealed"_s, u"the fill-in note revealed, six-grade set hovered"_s, u"fill"_s,
                     [](DesktopReviewPage* p) {
                         QTest::qWait(50);
                         auto inputs = p->findChildren<QLineEdit*>(u"blankInput"_s);
                         // Both inputs are filled before the reveal, because the revealed card is
                         // meant to show how the entered answers compare with the stored ones.
                         if (inputs.size() == 2) {
                             inputs[0]->setText(u"H2O"_s);
                             inputs[1]->setText(u"氯化钠"_s); // the second accepted answer: wrong
                         }
                         p->state().reveal();
                     }),
        reviewScreen(u"review-markdown"_s, u"headings, code, a quote and raw marks as written"_s, u"md"_s,
                     [](DesktopReviewPage* p) { p->state().reveal(); }),
        reviewScreen(u"review-markdown-images"_s, u"inline, local and broken images"_s, u"md"_s,
                     [](DesktopReviewPage* p) {
                         // The images are in the answer card, so it has to be revealed first. The
                         // wait then lets them take up their height before the body is scrolled to
                         // its end, where the broken image is.
                         p->state().reveal();
                         QTest::qWait(100);
                         if (auto* body = p->findChild<QScrollArea*>(u"modalBody"_s))
                             body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
                     }),
    };
    // The hover and selection screens go after the basic ones, which keeps the basic screens first
    // in the returned order.
    screens.insert(screens.end(), states.begin(), states.end());
    return screens;
}

} // namespace bw::tools

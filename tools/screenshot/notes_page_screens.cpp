// The notes tab inside the home shell over a seeded database.
#include <memory>

#include <QCoreApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QTest>
#include <QUuid>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/presentation/editor/desktop_editor_view.h"
#include "app/features/notes/presentation/page/desktop_notes_page.h"
#include "app/features/shell/presentation/desktop_home_page.h"
#include "platform/core/time_units.h"
#include "platform/state/provider_scope.h"
#include "tests/support/shell/shell_fakes.h"
#include "tools/screenshot/screen_data.h"
#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// Takes fractions of a day: 0.3 is 7.2 hours ago. The product is formed in floating point and cut
// to whole milliseconds, so converting days to an integer first would lose the fraction.
qint64 daysAgo(double days)
{
    return QDateTime::currentMSecsSinceEpoch() - qint64(days * double(platform::dayMs));
}

// Ids from the top down to the parent, as stored: every seeded parent lies at the top.
std::string ancestorsOf(const char* parent)
{
    // The result is JSON text, not a JSON value: no parent gives [] and "bio" gives ["bio"]. A
    // folder seeded two levels down would need its grandparent listed ahead of its parent, which
    // this doesn't do.
    Json ancestors = Json::array();
    if (parent)
        ancestors.push_back(parent);
    return ancestors.dump();
}

// Stores a folder as type 0 in the table that also holds the notes. The level must fit the parent:
// 1 with no parent, which is stored as a JSON null, and 2 under a top folder.
void folder(const char* id, const char* name, const char* parent, int level, double age)
{
    DatabaseService::insert(u"folders"_s,
                            Json{{"id", id},
                                 {"user_id", "u1"},
                                 {"folder_name", name},
                                 {"parent_id", parent ? Json(parent) : Json(nullptr)},
                                 {"ancestors", ancestorsOf(parent)},
                                 {"level", level},
                                 {"type", 0},
                                 {"create_time", daysAgo(age)},
                                 {"update_time", daysAgo(age)}});
}

// Stores a question-and-answer note: one row of type 1 in the folders table, then two cards whose
// folder_id is the note's id. The same level rule holds as for folders.
void note(const char* id, const char* title, const char* parent, int level, double age, const char* question,
          const char* answer)
{
    DatabaseService::insert(u"folders"_s,
                            Json{{"id", id},
                                 {"user_id", "u1"},
                                 {"folder_name", title},
                                 {"parent_id", parent ? Json(parent) : Json(nullptr)},
                                 {"ancestors", ancestorsOf(parent)},
                                 {"level", level},
                                 {"type", 1},
                                 {"note_type", "qa"},
                                 {"create_time", daysAgo(age)},
                                 {"update_time", daysAgo(age)}});
    // Added to the creation time, this puts the answer at least one millisecond after the
    // question, so ordering by that time keeps the question first.
    int order = 0;
    for (auto [type, text] : {std::pair{"question", question}, std::pair{"answer", answer}}) {
        // Both texts go into the column called answer, the question's too; card_type tells the
        // cards apart. Nothing else here refers to a card by id, so a fresh UUID will do.
        DatabaseService::insert(u"note_cards"_s,
                                Json{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                     {"user_id", "u1"},
                                     {"folder_id", id},
                                     {"card_type", type},
                                     {"answer", text},
                                     {"create_time", daysAgo(age) + order++},
                                     {"update_time", daysAgo(age)}});
    }
}

void seed()
{
    // The ids are fixed because the screens open bio, bio-cell and n4 by name. Parents come before
    // their children, and n4 is the one note placed inside a folder.
    folder("bio", "高中生物", nullptr, 1, 30);
    folder("bio-cell", "细胞的结构", "bio", 2, 29);
    folder("bio-gene", "遗传与变异", "bio", 2, 28);
    folder("en", "英语词汇", nullptr, 1, 20);
    folder("poem", "古诗词背诵", nullptr, 1, 10);
    note("n1", "光合作用的两个阶段", nullptr, 1, 2, "光合作用分为哪两个阶段？", "光反应与暗反应。");
    note("n2", "细胞的能量工厂", nullptr, 1, 1.2, "哪一种细胞器被称为细胞的能量工厂？", "线粒体。");
    note("n3", "静夜思", nullptr, 1, 0.3, "床前明月光，疑是地上霜。", "举头望明月，低头思故乡。");
    note("n4", "DNA 的双螺旋结构", "bio", 2, 5, "DNA 由哪两条链构成？", "两条反向平行的脱氧核苷酸链。");
}

// Signs in, fills the database and points the notes at it before creating the home page, so that
// the page finds the rows when it first reads them.
QWidget* buildHome(platform::ProviderScope& scope, QWidget* window)
{
    fakeSignedIn(scope);
    seed();
    scope.overrideWithValue(noteRepositoryProvider, localNoteRepository());
    return new DesktopHomePage(window);
}

// Relies on the screen being the home page that buildHome() returned; the cast isn't checked. The
// notes page is searched for among its children, so it has to exist by the time a settling step
// runs.
DesktopNotesPage* notesPageOf(QWidget* screen)
{
    return static_cast<DesktopHomePage*>(screen)->findChild<DesktopNotesPage*>();
}

} // namespace

std::vector<ScreenshotScreen> notesPageScreens()
{
    return {
        {u"notes-page"_s,
         u"the notes tab at the top of the tree (tree from 1024 wide, 300 from 1280)"_s,
         buildHome,
         {}},
        {u"notes-page-folder"_s, u"the notes tab showing a nested folder"_s, buildHome,
         [](QWidget* screen) {
             // The title is passed along with the id and repeats the seeded folder name, so a
             // renamed folder has to be changed in both places.
             DesktopNotesPageState& state = notesPageOf(screen)->state();
             state.openFolder(u"bio"_s, u"高中生物"_s);
         }},
        {u"notes-page-new-note"_s, u"the notes tab asking for the type of a new note"_s, buildHome,
         [](QWidget* screen) { notesPageOf(screen)->state().createNote(); }},
        {u"notes-page-new-choice"_s, u"the notes tab writing a new choice note in a nested folder"_s, buildHome,
         [](QWidget* screen) {
             DesktopNotesPageState& state = notesPageOf(screen)->state();
             // The folders are opened one at a time from the top, bio and then bio-cell, following
             // the seeded nesting, so the new note is started in the inner one.
             state.openFolder(u"bio"_s, u"高中生物"_s);
             state.openFolder(u"bio-cell"_s, u"细胞的结构"_s);
             state.createNote();
             // The type options are looked up from the window, not the screen, since a dialog may
             // lie outside the page's own widgets. This first match only shows that options exist
             // and gives the loop a starting value.
             if (auto* option = screen->window()->findChild<QWidget*>(u"noteTypeOption"_s)) {
                 // The options share one object name, so the property noteType tells them apart.
                 // If none has the choice type, the first match stays selected.
                 for (QWidget* w : screen->window()->findChildren<QWidget*>(u"noteTypeOption"_s))
                     if (w->property("noteType").toInt() == int(NoteType::choice))
                         option = w;
                 // A click takes a press and a release at the same point inside the option. The
                 // press reports the left button as held; the release reports no button held,
                 // because Qt gives the state after the event.
                 QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), option->mapToGlobal(QPointF(20, 20)),
                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                 QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), option->mapToGlobal(QPointF(20, 20)),
                                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                 QCoreApplication::sendEvent(option, &press);
                 QCoreApplication::sendEvent(option, &release);
             }
         }},
        {u"notes-page-editor"_s, u"the notes tab with a stored note open in the editor"_s, buildHome,
         [](QWidget* screen) {
             DesktopNotesPageState& state = notesPageOf(screen)->state();
             state.openFolder(u"bio"_s, u"高中生物"_s);
             // n4 lies in bio, the folder opened just before, so the editor and the folder behind
             // it belong together.
             state.openNote(u"n4"_s);
             // The editor reads the note in the background, however long that takes here.
             (void)QTest::qWaitFor(
                 [screen] {
                     // The editor may not exist at the first poll, hence the null check, and it
                     // must be visible as well as loaded. The wait ends after 10 seconds at most
                     // and its result is dropped, so a timeout doesn't stop the run.
                     const auto* editor = screen->findChild<DesktopEditorView*>();
                     return editor && editor->isVisible() && !editor->isLoading();
                 },
                 10000);
         }},
    };
}

} // namespace bw::tools

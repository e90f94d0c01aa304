// The folder tree beside an empty page, over folder rows kept in memory.
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>

#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/presentation/tree/folder_tree_panel.h"
#include "app/features/notes/presentation/tree/tree_parts.h"
#include "app/features/notes/presentation/tree/tree_rows.h"
#include "platform/state/provider_scope.h"
#include "tests/support/notes/memory_note_repository.h"
#include "tools/screenshot/screen_data.h"
#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

namespace {

using namespace Qt::StringLiterals;

// Builds a tree row. The ancestors run from the top down, so the last one is the parent: {bio,
// cell} gives the parent cell. With no ancestors the parent id stays unset, which marks a row at
// the top.
FolderPlanTaskVo row(const QString& id, const QString& title, ContentType type, const QStringList& ancestors,
                     qint64 notes = 0)
{
    FolderPlanTaskVo vo;
    vo.id = id;
    vo.type = type;
    vo.title = title;
    vo.ancestors = ancestors;
    if (!ancestors.isEmpty())
        vo.parentId = ancestors.back();
    vo.noteAmount = notes;
    return vo;
}

// A small tree: two subjects, one of them open with a sub-folder and notes.
void fillTree(platform::ProviderScope& scope)
{
    auto repository = std::make_shared<test::MemoryNoteRepository>();
    const ContentType folder = ContentType::folder;
    const ContentType note = ContentType::note;
    // Children are stored by parent id, with an empty string for the top of the tree. Each nested
    // row must also list that parent last among its ancestors, or the two descriptions of the tree
    // would disagree.
    repository->setChildren(QString(),
                            {row(u"bio"_s, u"生物复习"_s, folder, {}, 12),
                             row(u"hist"_s, u"中国近代史：从鸦片战争到辛亥革命的主要事件"_s, folder, {}, 7),
                             row(u"eng"_s, u"英语单词"_s, folder, {}, 30), row(u"n0"_s, u"今日随手记"_s, note, {})});
    repository->setChildren(u"bio"_s,
                            {row(u"cell"_s, u"细胞生物学"_s, folder, {u"bio"_s}, 5),
                             row(u"n1"_s, u"光合作用的光反应与暗反应"_s, note, {u"bio"_s}),
                             row(u"n2"_s, u"有丝分裂各时期的特点"_s, note, {u"bio"_s}),
                             row(u"n3"_s, u"DNA 复制"_s, note, {u"bio"_s})});
    repository->setChildren(u"cell"_s,
                            {row(u"n4"_s, u"细胞膜的结构"_s, note, {u"bio"_s, u"cell"_s}),
                             row(u"n5"_s, u"线粒体"_s, note, {u"bio"_s, u"cell"_s})});
    // All the list notifiers share one version object, so they follow the same count of changes
    // and not one each.
    auto version = std::make_shared<NotesDataVersion>(0);
    // Each folder has its own provider, so each one the tree might open needs an override. The
    // empty string stands for the top and becomes an absent key, since that is how the top list is
    // asked for. hist and eng are covered though no children are stored for them.
    for (const char* parent : {"", "bio", "cell", "hist", "eng"}) {
        const std::optional<QString> key = *parent ? std::optional<QString>(QString::fromLatin1(parent))
                                                   : std::optional<QString>();
        scope.overrideWith(folderListProvider(key), [repository, key, version](platform::Ref&) {
            return std::make_shared<FolderListNotifier>(repository, u"u1"_s, key, version);
        });
    }
}

FolderTreePanel* panelOf(QWidget* screen)
{
    return screen->findChild<FolderTreePanel*>();
}

// Puts a tree panel of the given width at the left of an otherwise empty background. The providers
// are replaced before the panel is created, so it reads the sample rows from the start.
QWidget* buildTree(platform::ProviderScope& scope, QWidget* window, int width)
{
    fillTree(scope);
    auto* background = new NightBackground(window);
    auto* layout = new QHBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new FolderTreePanel(
        u"cell"_s, [](std::optional<QString>, QString) {}, [](QString) {}, [] {}, [](std::optional<QString>) {},
        background);
    panel->setFixedWidth(width);
    layout->addWidget(panel);
    // The stretch takes up the remaining width and keeps the panel against the left edge.
    layout->addStretch(1);
    // Opened from the outside in: the row for cell belongs to bio and appears only once bio is
    // open. cell is also the folder handed to the panel as the one on show.
    panel->state().toggleExpand(u"bio"_s);
    panel->state().toggleExpand(u"cell"_s);
    return background;
}

// The bottom right corner lies in the empty part beside the panel, so no row is drawn as hovered.
void parkPointer(QWidget* screen)
{
    QCursor::setPos(screen->mapToGlobal(QPoint(screen->width() - 2, screen->height() - 2)));
}

// Searches the row widgets that exist now and returns null when none has the id, for example when
// a parent is closed. The steps below look a row up again after each change of state instead of
// keeping pointers, which stays right even if the tree rebuilds its rows.
TreeRowBase* rowOf(QWidget* screen, const QString& id)
{
    for (TreeRowBase* r : screen->findChildren<TreeRowBase*>())
        if (r->item().id == id)
            return r;
    return nullptr;
}

// Ties a width and an optional extra step to the shared tree. The description is read as UTF-8
// because one of them contains Chinese text, while the names are plain ASCII. The pointer is
// parked before the extra step, so that step has the last word on how the screen looks.
ScreenshotScreen treeScreen(const char* name, const char* description, int width,
                            std::function<void(QWidget*)> settle = {})
{
    return {QString::fromLatin1(name), QString::fromUtf8(description),
            [width](platform::ProviderScope& scope, QWidget* window) { return buildTree(scope, window, width); },
            [settle](QWidget* screen) {
                parkPointer(screen);
                if (settle)
                    settle(screen);
            }};
}

// Opens a row's menu (or the blank area's) where the pointer would be.
std::function<void(QWidget*)> openMenu(std::optional<QString> id)
{
    // The id is captured by value because the function runs long after openMenu() has returned.
    return [id](QWidget* screen) {
        FolderTreePanel* panel = panelOf(screen);
        if (!id) {
            // Menus are placed in window coordinates, so the point is mapped from the tree area to
            // the window. The blank menu is requested directly, so this point only decides where
            // it opens.
            panel->state().showBlankMenu(panel->treeArea()->mapTo(screen->window(), QPoint(80, 330)));
            return;
        }
        // The menu opens at mid height of the row, 120 pixels in. A row that isn't there simply
        // opens no menu.
        if (TreeRowBase* r = rowOf(screen, *id))
            panel->state().showRowMenu(r->item(), r->mapTo(screen->window(), QPoint(120, r->height() / 2)));
    };
}

} // namespace

std::vector<ScreenshotScreen> notesTreeScreens()
{
    return {
        treeScreen("notes_tree_300", "the folder tree at 300 wide, two levels open, the shown folder tinted", 300),
        treeScreen("notes_tree_250", "the folder tree at 250 wide, as beside a window under 1280", 250),
        treeScreen("notes_tree_search", "the folder tree searching \"生物\"", 300,
                   [](QWidget* screen) { panelOf(screen)->searchField()->setText(u"生物"_s); }),
        treeScreen("notes_tree_selection", "the folder tree in selection mode with two items chosen", 300,
                   [](QWidget* screen) {
                       FolderTreePanel* panel = panelOf(screen);
                       // One note inside bio and one folder at the top, so the selection mixes
                       // both kinds and two levels.
                       for (const QString& id : {u"n1"_s, u"hist"_s})
                           if (TreeRowBase* r = rowOf(screen, id))
                               panel->state().toggleItemSelection(r->item());
                   }),
        treeScreen("notes_tree_drag", "three rows dragged: the chip under the pointer and a lit folder", 300,
                   [](QWidget* screen) {
                       FolderTreePanel* panel = panelOf(screen);
                       // The three rows are selected before the drag data is made, because
                       // dragging one chosen row is meant to carry the whole selection.
                       for (const QString& id : {u"n1"_s, u"n2"_s, u"n3"_s})
                           if (TreeRowBase* r = rowOf(screen, id))
                               panel->state().toggleItemSelection(r->item());
                       TreeRowBase* dragged = rowOf(screen, u"n2"_s);
                       const TreeDragData payload = panel->state().createDragData(dragged->item());
                       // The lit target, as under a hovering drag.
                       if (TreeRowBase* target = rowOf(screen, u"eng"_s)) {
                           // A drag event only points at its mime data and doesn't own it, so the
                           // data is kept here until sendEvent has returned.
                           const std::unique_ptr<QMimeData> mime(mimeDataFor(payload));
                           QDragEnterEvent enter(QPoint(40, 10), Qt::MoveAction, mime.get(), Qt::LeftButton,
                                                 Qt::NoModifier);
                           QCoreApplication::sendEvent(target, &enter);
                           // The chip belongs to the screen, so it outlives this function and is
                           // still there when the picture is taken. It uses the same payload as
                           // the event, so the chip and the lit folder describe one drag.
                           auto* chip = new TreeDragFeedback(payload, screen);
                           chip->move(target->mapTo(screen, QPoint(90, 22)));
                           chip->show();
                       }
                   }),
        treeScreen("notes_tree_menu_folder", "the folder menu of a tree row", 300, openMenu(u"cell"_s)),
        treeScreen("notes_tree_menu_note", "the note menu of a tree row", 300, openMenu(u"n1"_s)),
        treeScreen("notes_tree_menu_blank", "the menu of the tree's blank area", 300, openMenu(std::nullopt)),
        treeScreen("notes_tree_menu_selection", "the selection menu on a chosen row", 300,
                   [](QWidget* screen) {
                       FolderTreePanel* panel = panelOf(screen);
                       for (const QString& id : {u"n1"_s, u"n2"_s})
                           if (TreeRowBase* r = rowOf(screen, id))
                               panel->state().toggleItemSelection(r->item());
                       // openMenu() returns a function, which is called straight away. It must
                       // come after the selection, and n2 must be one of the chosen rows, for the
                       // selection menu to appear instead of the plain note menu.
                       openMenu(u"n2"_s)(screen);
                   }),
    };
}

} // namespace bw::tools

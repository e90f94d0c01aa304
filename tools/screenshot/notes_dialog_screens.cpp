// The notes dialogs and structured editors over a dark backdrop, with sample data.
#include <QLineEdit>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/components/desktop_space_background.h"
#include "app/features/notes/presentation/dialogs/move_folder_popup.h"
#include "app/features/notes/presentation/dialogs/note_type_dialog.h"
#include "app/features/notes/presentation/dialogs/rename_dialog.h"
#include "app/features/notes/presentation/structured/structured_extra_editor.h"
#include "platform/state/provider_scope.h"
#include "tools/screenshot/screenshot_screens.h"

using namespace Qt::StringLiterals;

namespace bw::tools {

namespace {

using Json = nlohmann::ordered_json;

// The space background of the notes page, holding one dark card like the
// note editor's with a structured editor in it.
QWidget* editorCard(const QString& cardType, const Json& extra, QWidget* window)
{
    // The margins leave the sky visible around the card: in a window of 1280 by 820 the card
    // measures 1040 by 700.
    auto* sky = new DesktopSpaceBackground({}, window);
    auto* outer = new QVBoxLayout(sky);
    outer->setContentsMargins(120, 60, 120, 60);
    auto* card = new QWidget(sky);
    card->setObjectName(u"screenCard"_s);
    // The selector names this one widget. Without it the background and border would also apply to
    // the editor's child widgets.
    card->setStyleSheet(u"#screenCard { background: rgba(15,23,42,0.86); border: 1px solid"
                        " rgba(255,255,255,0.12); border-radius: 20px; }"_s);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(28, 24, 28, 24);
    // The callback drops changes, because the sample data is shown once and not stored.
    inner->addWidget(buildStructuredExtraEditor(
        cardType, extra, [](const platform::Json&) {}, true, card));
    // Takes the height left over, so a short editor stays at the top of the card.
    inner->addStretch(1);
    outer->addWidget(card);
    return sky;
}

// The ids are plain ASCII while the names are Chinese, hence the two conversions. Without a parent
// the parent id keeps its default, which makes the folder a top-level one.
Folder sampleFolder(const char* id, const char* name, const char* parent = nullptr)
{
    Folder f;
    f.id = QString::fromLatin1(id);
    f.folderName = QString::fromUtf8(name);
    if (parent)
        f.parentId = QString::fromLatin1(parent);
    return f;
}

// The background the dialogs sit over, standing in for the notes page.
QWidget* backdrop(platform::ProviderScope&, QWidget* window)
{
    return new DesktopSpaceBackground({}, window);
}

// Makes an entry that is complete after its build step and so has no settle function. The type and
// the parsed data are copied into the build function, which is called after this one has returned.
ScreenshotScreen editorScreen(const char* name, const char* description, const char* type, const char* extra)
{
    const QString cardType = QString::fromLatin1(type);
    // Parsed while the list of screens is being put together, so malformed sample text throws
    // there, before a screen has been chosen.
    const Json value = Json::parse(extra);
    return {QString::fromLatin1(name),
            QString::fromUtf8(description),
            [cardType, value](platform::ProviderScope&, QWidget* window) -> QWidget* {
                return editorCard(cardType, value, window);
            },
            {}};
}

} // namespace

// The dialogs are opened in the settle step, over a backdrop that is already on screen, and their
// result callbacks do nothing. The structured editors are part of the screen itself and come from
// the build step.
std::vector<ScreenshotScreen> notesDialogScreens()
{
    return {
        {u"notes-type-dialog"_s, u"the note type dialog over the notes page"_s, backdrop,
         [](QWidget* screen) { NoteTypeDialog::show(screen, [](std::optional<NoteType>) {}); }},
        {u"notes-rename-dialog"_s, u"the folder naming dialog with a name typed"_s, backdrop,
         [](QWidget* screen) {
             // The name is passed in as the initial text, so the field is filled without simulated
             // typing.
             RenameDialog::show(screen, u"重命名文件夹"_s, u"保存"_s, u"高中生物 · 必修一"_s,
                                [](std::optional<QString>) {});
         }},
        editorScreen("notes-structured-choice", "the dark choice editor: five options, C correct, an explanation",
                     "choice",
                     R"({"options":[{"key":"A","text":"线粒体"},{"key":"B","text":"核糖体"},)"
                     R"({"key":"C","text":"叶绿体"},{"key":"D","text":"高尔基体"},{"key":"E","text":""}],)"
                     R"("correct":["C"],"multiple":false,"analysis":"光合作用在叶绿体中进行，)"
                     R"(光反应在类囊体薄膜上，暗反应在基质中。"})"),
        editorScreen("notes-structured-fill", "the dark fill-in-the-blank editor with three blanks", "fill_blank",
                     R"({"blanks":[{"answers":["类囊体薄膜"],"hint":""},{"answers":["叶绿体基质"],"hint":""},)"
                     R"({"answers":[""],"hint":""}]})"),
        editorScreen("notes-structured-item", "the dark recitation editor with a hint", "item",
                     R"({"hint":"先想三个关键词：光能、二氧化碳、有机物"})"),
        {u"notes-move-sheet"_s, u"the move sheet with nested targets, one chosen"_s, backdrop,
         [](QWidget* screen) {
             // Parent ids refer to other entries of this list: bio holds cell and photo, and cell
             // holds mem, which gives three levels. The last name is long enough to show how the
             // row shortens it.
             const QList<Folder> targets = {
                 sampleFolder("bio", "高中生物"),
                 sampleFolder("cell", "第一章 细胞", "bio"),
                 sampleFolder("mem", "细胞膜与细胞器", "cell"),
                 sampleFolder("photo", "第二章 光合作用", "bio"),
                 sampleFolder("chem", "高中化学"),
                 sampleFolder("en", "英语单词 · 一个很长很长的文件夹名称用来看省略号的效果如何"),
             };
             MoveFolderPopup* popup = MoveFolderPopup::open(screen, targets, 3, [](std::optional<Folder>) {});
             // Index 2 is the folder on the third level. It is chosen through the popup's own
             // handler instead of a click, and reordering the list would select another row.
             popup->onFolderSelected(targets[2]);
         }},
        {u"notes-move-sheet-empty"_s, u"the move sheet without other folders"_s, backdrop,
         [](QWidget* screen) { MoveFolderPopup::open(screen, {}, 1, [](std::optional<Folder>) {}); }},
    };
}

} // namespace bw::tools

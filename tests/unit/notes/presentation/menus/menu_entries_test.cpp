/*
 * Pins the content of the app's menus for the folder tree, the note list, the add-card menu and
 * the review page. The single test hands each menu's entries and a literal table of expected rows
 * to one helper, which compares them by position. Adding, removing or reordering a menu row
 * therefore means editing its table here too. Icons are compared as rendered pixels, so both the
 * shape and the tint count.
 */
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "app/components/app_menu.h"
#include "app/features/notes/presentation/editor/editor_cards.h"
#include "app/features/notes/presentation/list/note_list_view.h"
#include "app/features/notes/presentation/tree/folder_tree_panel_state.h"
#include "app/features/review_page/presentation/desktop_review_page.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

// What a row should show; a divider has no key.
struct Row
{
    const char* key;
    const char* text;
    AppIcon icon;
    QColor iconColour;
    // A red row has to give both the colour and this flag: `red` alone only tints the expected
    // icon, while the flag drives the checks on isDanger and the text colour.
    bool isRed = false;
};

// The icon and colour are fillers that expectRows skips before reading.
const Row divider{nullptr, nullptr, AppIcon::check, {}};
const QColor grey = menuIconColour;
const QColor blue = menuAccentColour;
const QColor red = platform::MenuEntry::dangerColour;

// QIcon has no equality operator, so icons are compared as images. Both sides are converted to one
// pixel format, since QImage equality also depends on format. QPixmap needs a running
// QGuiApplication.
QImage imageOf(const QIcon& icon)
{
    return icon.pixmap(platform::MenuEntry::iconSize).toImage().convertToFormat(QImage::Format_ARGB32);
}

void expectRows(const char* menu, const std::vector<platform::MenuEntry>& entries, const std::vector<Row>& rows)
{
    SCOPED_TRACE(menu);
    // Dividers count towards the size. A mismatch leaves only this helper, which keeps the
    // indexing below in range and lets the test go on to the next menu.
    ASSERT_EQ(entries.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const platform::MenuEntry& e = entries[i];
        const Row& r = rows[i];
        if (!r.key) {
            // The index is printed because a divider has no text to trace.
            EXPECT_EQ(e.kind, platform::MenuEntry::Kind::divider) << i;
            continue;
        }
        SCOPED_TRACE(r.text);
        EXPECT_EQ(e.key, QString::fromUtf8(r.key));
        EXPECT_EQ(e.text, QString::fromUtf8(r.text));
        ASSERT_FALSE(e.icon.isNull());
        EXPECT_EQ(imageOf(e.icon),
                  AppIcons::pixmap(r.icon, platform::MenuEntry::iconSize, r.iconColour)
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32));
        EXPECT_EQ(e.isDanger, r.isRed);
        // The literal is AARRGGBB: opaque, red EF, green 44, blue 44. Other rows must leave the
        // colour unset, even when their icon is blue, as with setPlan.
        if (r.isRed)
            EXPECT_EQ(e.colour, QColor::fromRgba(0xFFEF4444));
        else
            EXPECT_FALSE(e.colour.isValid()) << "the menu's own text colour";
    }
}

TEST(MenuEntries, EveryMenuShowsItsIconsAndColours)
{
    expectRows("tree blank area", FolderTreePanelState::blankMenuEntries(),
               {{"createFolder", "添加文件夹", AppIcon::folderAdd, grey},
                {"createNote", "添加笔记", AppIcon::noteAdd, grey},
                {"batch", "批量处理", AppIcon::checklist, grey},
                {"sync", "同步数据", AppIcon::review, grey}});
    expectRows("tree folder", FolderTreePanelState::folderMenuEntries(),
               {{"createFolder", "添加文件夹", AppIcon::folderAdd, grey},
                {"createNote", "添加笔记", AppIcon::noteAdd, grey},
                divider,
                {"move", "移动", AppIcon::moveTo, grey},
                {"rename", "重命名", AppIcon::rename, grey},
                {"delete", "删除", AppIcon::trash, red, true}});
    expectRows("tree note", FolderTreePanelState::noteMenuEntries(),
               {{"setPlan", "设置复习计划", AppIcon::schedule, blue},
                divider,
                {"move", "移动", AppIcon::moveTo, grey},
                {"edit", "修改", AppIcon::pencil, grey},
                {"delete", "删除", AppIcon::trash, red, true}});
    expectRows("tree selection", FolderTreePanelState::batchMenuEntries(),
               {{"setPlan", "设置复习计划", AppIcon::schedule, blue},
                divider,
                {"move", "移动所选项目", AppIcon::moveTo, grey},
                {"delete", "删除所选项目", AppIcon::trash, red, true}});
    expectRows("list note", NoteListView::menuEntries(ContentType::note),
               {{"setPlan", "设置复习计划", AppIcon::schedule, blue},
                {"edit", "修改", AppIcon::pencil, grey},
                {"delete", "删除", AppIcon::trash, red, true}});
    expectRows("list folder", NoteListView::menuEntries(ContentType::folder),
               {{"rename", "重命名", AppIcon::rename, grey}, {"delete", "删除", AppIcon::trash, red, true}});
    expectRows("add card", AddCardMenu::entries(),
               {{"补充", "补充", AppIcon::noteAdd, grey},
                {"原理解析", "原理解析", AppIcon::psychology, grey},
                {"例题", "例题", AppIcon::calculator, grey},
                {"易错点", "易错点", AppIcon::warning, grey}});
    // The entries are built here from sample actions, so this covers the conversion: "event_busy"
    // must give the eventBusy icon, and a true last field must give a red row.
    expectRows("review task",
               {reviewMenuItem(u"0"_s, {u"取消复习"_s, u"event_busy"_s, false}),
                reviewMenuItem(u"1"_s, {u"删除此笔记"_s, u"delete"_s, true})},
               {{"0", "取消复习", AppIcon::eventBusy, grey}, {"1", "删除此笔记", AppIcon::trash, red, true}});
}

} // namespace
} // namespace bw

/*
 * Drives the move-folder popup in a shown window and checks which rows it lists, what it reports
 * and when its overlay layer goes away. The fixture's open() records each confirmed target in one
 * vector and counts closings, so after clicking rows, which are found by their name property, a
 * test reads the outcome from those two members. Animations stand at factor 0, so opening and
 * closing finish at once; the sliding test sets its own factor and puts 0 back. The last test
 * needs no window and works on the popup's state object alone.
 */
#include <optional>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/features/notes/presentation/dialogs/move_folder_popup.h"
#include "tests/unit/notes/presentation/dialogs/dialog_window_fixture.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

// A parent left out stays nullopt, which the popup lists at the top level. The name is decoded as
// UTF-8 because the tests use Chinese names, while ids are plain Latin-1.
Folder folder(const char* id, const char* name, std::optional<QString> parent = std::nullopt)
{
    Folder f;
    f.id = QString::fromLatin1(id);
    f.folderName = QString::fromUtf8(name);
    f.parentId = std::move(parent);
    return f;
}

class MoveFolderPopupTest : public test::DialogWindowTest
{
protected:
    // A confirmed root arrives as an entry without a value, so {nullopt} means "moved to the root"
    // and an empty vector means "nothing confirmed".
    MoveFolderPopup* open(QList<Folder> folders, int count = 2)
    {
        return MoveFolderPopup::open(
            &window, std::move(folders), count, [this](std::optional<Folder> target) { confirmed.push_back(target); },
            [this] { ++closed; });
    }
    // Row names from the top of the list down, as shown.
    static QStringList rowNames(MoveFolderPopup* popup)
    {
        QStringList names;
        for (QWidget* row : popup->findChildren<QWidget*>(u"moveTargetRow"_s))
            names << row->property("name").toString();
        return names;
    }
    // Returns the first match, so a name looked up here has to be unique in the list, and it must
    // exist before the result goes to click(), which reads the row's height.
    static QWidget* row(MoveFolderPopup* popup, const char* name)
    {
        for (QWidget* r : popup->findChildren<QWidget*>(u"moveTargetRow"_s)) {
            if (r->property("name").toString() == QString::fromUtf8(name))
                return r;
        }
        return nullptr;
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(40, w->height() / 2)); }

    std::vector<std::optional<Folder>> confirmed;
    int closed = 0;
};

TEST_F(MoveFolderPopupTest, ConfirmIsEnabledOnlyAfterAChoiceAndReportsTheFolder)
{
    const QList<Folder> targets = {folder("a", "生物"), folder("b", "化学")};
    // The 3 is the number of items being moved, which the subtitle prints; it has nothing to do
    // with the two targets offered.
    MoveFolderPopup* popup = open(targets, 3);
    ASSERT_EQ(content(), popup);
    EXPECT_DOUBLE_EQ(popup->progress(), 1.0);
    EXPECT_EQ(popup->sheet()->width(), window.width());
    // QRect::bottom() is top + height - 1, so a sheet resting on the lower edge of an 800-pixel
    // window ends at 799.
    EXPECT_EQ(popup->sheet()->geometry().bottom(), window.height() - 1);
    EXPECT_EQ(popup->findChild<QLabel*>(u"moveSubtitle"_s)->text(), u"将选中的 3 个项目移动至目标目录"_s);
    EXPECT_FALSE(popup->confirmButton()->isEnabled());
    // A disabled button ignores the mouse, so this click must leave no entry behind.
    QTest::mouseClick(popup->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(confirmed.empty());

    click(row(popup, "化学"));
    EXPECT_TRUE(popup->confirmButton()->isEnabled());
    EXPECT_TRUE(row(popup, "化学")->property("chosen").toBool());
    EXPECT_FALSE(popup->rootRow()->property("chosen").toBool());
    QTest::mouseClick(popup->confirmButton(), Qt::LeftButton);
    ASSERT_EQ(confirmed.size(), 1u);
    ASSERT_TRUE(confirmed[0].has_value());
    EXPECT_EQ(confirmed[0]->id, u"b"_s);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(host().layerCount(), 0);
}

TEST_F(MoveFolderPopupTest, RootChosenLastReportsNone)
{
    // Both rounds share one fixture, so the records are reset before each popup opens.
    for (bool empty : {true, false}) {
        confirmed.clear();
        closed = 0;
        MoveFolderPopup* popup = open(empty ? QList<Folder>{} : QList<Folder>{folder("a", "生物")});
        QLabel* none = popup->findChild<QLabel*>(u"moveNoTargets"_s);
        EXPECT_EQ(none != nullptr, empty);
        if (none) {
            EXPECT_EQ(none->text(), u"暂无其他可选文件夹"_s);
        }
        EXPECT_EQ(rowNames(popup).first(), u"我的笔记（根目录）"_s);
        if (!empty)
            click(row(popup, "生物"));
        // In the round with a folder, that folder was chosen first, so this also proves that the
        // root replaces an earlier choice.
        click(popup->rootRow());
        EXPECT_TRUE(popup->rootRow()->property("chosen").toBool());
        QTest::mouseClick(popup->confirmButton(), Qt::LeftButton);
        ASSERT_EQ(confirmed.size(), 1u) << empty;
        EXPECT_EQ(confirmed[0], std::nullopt) << empty;
        EXPECT_EQ(closed, 1);
    }
}

TEST_F(MoveFolderPopupTest, SubFoldersShowUnderTheirParentAndOrphansNowhere)
{
    // Children may precede their parents: c comes before a. The empty parent of b counts as top
    // level. The parent of x is not in the list, and p and q name each other, so none of these
    // three can be reached from the top. Siblings keep their list order, which puts 子二 before 子一.
    const QList<Folder> targets = {
        folder("c", "子二", u"a"_s), folder("a", "生物"),         folder("x", "孤儿", u"gone"_s),
        folder("b", "化学", u""_s),  folder("d", "孙", u"c"_s),   folder("e", "子一", u"a"_s),
        folder("p", "环一", u"q"_s), folder("q", "环二", u"p"_s),
    };
    MoveFolderPopup* popup = open(targets);
    EXPECT_EQ(rowNames(popup),
              (QStringList{u"我的笔记（根目录）"_s, u"生物"_s, u"子二"_s, u"孙"_s, u"子一"_s, u"化学"_s}));
    const QList<FolderTreeItem*> top = popup->topItems();
    ASSERT_EQ(top.size(), 2);
    ASSERT_EQ(top[0]->childItems().size(), 2);
    // value(0) yields null for an empty list, so a missing grandchild fails the next assertion
    // instead of reading out of range.
    FolderTreeItem* grandChild = top[0]->childItems()[0]->childItems().value(0);
    ASSERT_NE(grandChild, nullptr);
    EXPECT_EQ(grandChild->depth(), 2);
    // Children of a top-level folder start at its left edge; deeper ones are indented.
    EXPECT_EQ(top[0]->childItems()[0]->mapTo(popup, QPoint()).x(), top[0]->mapTo(popup, QPoint()).x());
    // Depth counts from 0: a is 0, c is 1, d is 2. The first level adds no indent, so the whole 32
    // pixels come from the second.
    EXPECT_EQ(grandChild->mapTo(popup, QPoint()).x(), top[0]->mapTo(popup, QPoint()).x() + 32);

    click(row(popup, "孙"));
    QTest::mouseClick(popup->confirmButton(), Qt::LeftButton);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0]->id, u"d"_s);
}

TEST_F(MoveFolderPopupTest, SheetHugsItsRowsUpToMostOfTheWindow)
{
    MoveFolderPopup* few = open({folder("a", "生物")});
    const int shortHeight = few->sheet()->height();
    EXPECT_LT(shortHeight, 400);
    QList<Folder> many;
    for (int i = 0; i < 40; ++i)
        many.append(folder(QByteArray::number(i).constData(), "文件夹"));
    MoveFolderPopup* tall = open(many);
    // For a window 800 pixels high this is 680; forty rows need more, so the sheet stops at the
    // cap.
    EXPECT_EQ(tall->sheet()->height(), int(0.85 * window.height()));
    EXPECT_EQ(tall->sheet()->geometry().bottom(), window.height() - 1);
}

TEST_F(MoveFolderPopupTest, DimmingAndEscapeCloseWithoutAReport)
{
    for (bool byEscape : {false, true}) {
        closed = 0;
        MoveFolderPopup* popup = open({folder("a", "生物")});
        // With a row chosen a confirm would be possible, so the empty record at the end shows that
        // closing does not count as one.
        click(row(popup, "生物"));
        // A click on the sheet itself keeps it open.
        QTest::mouseClick(popup->sheet(), Qt::LeftButton, {}, QPoint(popup->sheet()->width() - 5, 20));
        EXPECT_EQ(host().layerCount(), 1);
        if (byEscape)
            QTest::keyClick(popup, Qt::Key_Escape);
        else
            QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(closed, 1) << byEscape;
        EXPECT_EQ(host().layerCount(), 0) << byEscape;
    }
    EXPECT_TRUE(confirmed.empty());
}

TEST_F(MoveFolderPopupTest, ConfirmReportsOnceEvenWhenTheCallbackConfirmsAgain)
{
    int reports = 0;
    // Declared ahead of open() because the callback reaches the popup through this variable, which
    // is set by the time handleConfirm() runs.
    MoveFolderPopup* popup = nullptr;
    popup = MoveFolderPopup::open(&window, {folder("a", "生物")}, 1, [&](std::optional<Folder>) {
        ++reports;
        // The popup is already marked as submitting while its callback runs, and the nested
        // handleConfirm() below must therefore add no second report.
        EXPECT_TRUE(popup->state().submitting);
        EXPECT_FALSE(popup->confirmButton()->isEnabled());
        popup->handleConfirm();
    });
    popup->onRootSelected();
    popup->handleConfirm();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(host().layerCount(), 0);
}

TEST_F(MoveFolderPopupTest, SlidesInAndClosesItsLayerOnlyAfterSlidingOut)
{
    // A small factor above 0 keeps the slide short but real, so that a progress below 1 can be
    // seen right after opening.
    platform::AnimationScale::setFactor(0.05);
    MoveFolderPopup* popup = open({});
    EXPECT_LT(popup->progress(), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->progress() >= 1.0; }, 30'000));
    popup->closePopup();
    // closePopup() only starts the slide out; the layer and the closed callback wait for its end.
    EXPECT_EQ(host().layerCount(), 1);
    EXPECT_EQ(closed, 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return closed == 1; }, 30'000));
    EXPECT_EQ(host().layerCount(), 0);
    platform::AnimationScale::setFactor(0);
}

TEST(MoveFolderPopupState, FindsTheChosenFolderOrTheRoot)
{
    MoveFolderPopupState state;
    state.folders = {folder("a", "A"), folder("b", "B")};
    EXPECT_FALSE(state.canConfirm());
    state.onFolderSelected(state.folders[1]);
    EXPECT_EQ(state.findSelectedFolder()->id, u"b"_s);
    EXPECT_FALSE(state.isRootChosen());
    // The choice is looked up by id among the folders, so an id that is not there gives nullopt,
    // just as the root does; isRootChosen() tells the two apart.
    state.onFolderSelected(folder("gone", "G"));
    EXPECT_EQ(state.findSelectedFolder(), std::nullopt);
    state.onRootSelected();
    EXPECT_TRUE(state.isRootChosen());
    EXPECT_TRUE(state.canConfirm());
    state.submitting = true;
    EXPECT_FALSE(state.canConfirm());
}

} // namespace
} // namespace bw

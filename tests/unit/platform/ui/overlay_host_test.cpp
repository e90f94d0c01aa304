/*
 * Checks the layers an OverlayHost puts over a window: dialogs, menus and bottom sheets, along
 * with plain labels and hints. The fixture shows a real window with a field and a button beneath;
 * the tests open layers on it, send mouse and key input, and compare the answers, the layer count
 * and the focus. An answer is an optional, empty when the user dismissed the layer without
 * choosing. Geometry checks rely on the window's size of 800 by 600.
 */
#include "platform/ui/overlay_host.h"

#include <functional>
#include <optional>
#include <utility>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "platform/ui/plain_label.h"
#include "platform/ui/tool_tip.h"
#include "tests/support/qt_printers.h"

using namespace bw::platform;

namespace {

// The window owns the field and the button as its children, so deleting it in TearDown also ends
// them; the pointers here are only for access.
class OverlayHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new QWidget;
        window->resize(800, 600);
        auto* layout = new QVBoxLayout(window);
        field = new QLineEdit(window);
        button = new QPushButton(QStringLiteral("beneath"), window);
        layout->addWidget(field);
        layout->addWidget(button);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        // Gives the focus a known place, which a closed dialog has to hand it back to.
        field->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override { delete window; }

    // A dialog body with an OK button answering true.
    QWidget* dialogContent()
    {
        auto* content = new QWidget;
        content->setFixedSize(200, 100);
        auto* ok = new QPushButton(QStringLiteral("ok"), content);
        ok->setObjectName(QStringLiteral("ok"));
        // The content itself is the key by which answer() finds the layer, so the button needs no
        // pointer to the host.
        QObject::connect(ok, &QPushButton::clicked, content, [content] { OverlayHost::answer(content, true); });
        return content;
    }

    QWidget* window = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
};

} // namespace

TEST_F(OverlayHostTest, DialogAnswersTrueFalseOrNothingAndHandsFocusBack)
{
    struct Case
    {
        const char* name;
        // With the defaults, Escape and a click outside both dismiss the dialog; {false, false}
        // turns both off.
        DialogOptions options;
        std::function<void(QWidget* content, QWidget* window)> act;
        // The inner optional is the answer itself: a filled outer one with an empty inner one
        // means that the callback ran without a choice, whereas std::nullopt means that it did not
        // run.
        std::optional<std::optional<bool>> expected; // outer empty: still open
    };
    const Case cases[] = {
        {"button answers true",
         {},
         [](QWidget* c, QWidget*) {
             QTest::mouseClick(c->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
         },
         std::optional<bool>(true)},
        {"code answers false",
         {},
         [](QWidget* c, QWidget*) { OverlayHost::answer(c, false); },
         std::optional<bool>(false)},
        {"escape answers nothing",
         {},
         [](QWidget* c, QWidget*) { QTest::keyClick(c, Qt::Key_Escape); },
         std::optional<bool>()},
        {"outside click answers nothing",
         {},
         [](QWidget*, QWidget* w) {
             // The content's parent is the layer around it, and a point 5 px from the layer's
             // corner lies well outside the 200 by 100 content.
             QTest::mouseClick(OverlayHost::of(w).topContent()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
         },
         std::optional<bool>()},
        {"escape ignored when barred",
         {false, false},
         [](QWidget* c, QWidget*) { QTest::keyClick(c, Qt::Key_Escape); },
         std::nullopt},
        {"outside click ignored when barred",
         {false, false},
         [](QWidget*, QWidget* w) {
             QTest::mouseClick(OverlayHost::of(w).topContent()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->setFocus();
        // Counted as well as stored, since a callback run twice with the same answer would
        // otherwise go unseen.
        int calls = 0;
        std::optional<bool> answer;
        QWidget* content = dialogContent();
        // Asked for through the field but checked through the window: both have to lead to the
        // same host.
        OverlayHost::of(field).showDialog(
            content,
            [&](std::optional<bool> a) {
                ++calls;
                answer = a;
            },
            c.options);
        EXPECT_EQ(OverlayHost::of(window).layerCount(), 1);
        EXPECT_FALSE(field->hasFocus());
        c.act(content, window);
        if (!c.expected) {
            EXPECT_EQ(calls, 0);
            // The barred dialog is still open, so it is closed by hand to let the next case start
            // without layers.
            OverlayHost::answer(content, std::nullopt);
        } else {
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(answer, *c.expected);
            EXPECT_TRUE(field->hasFocus());
        }
        EXPECT_EQ(OverlayHost::of(window).layerCount(), 0);
        QApplication::processEvents();
    }
}

TEST_F(OverlayHostTest, InputBeneathIsBlockedAndEscapeReachesOnlyTheTopmost)
{
    int shortcuts = 0;
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+N")), window);
    QObject::connect(shortcut, &QShortcut::activated, window, [&] { ++shortcuts; });
    QSignalSpy clicks(button, &QPushButton::clicked);

    // Both start as true so that an empty answer can be told from no answer at all.
    std::optional<bool> lower = true, upper = true;
    OverlayHost& host = OverlayHost::of(window);
    host.showDialog(dialogContent(), [&](std::optional<bool> a) { lower = a; }, {false, false});
    auto* top = new QLineEdit;
    host.showDialog(top, [&](std::optional<bool> a) { upper = a; });

    // Through the window, as a real click finds its widget.
    const QPoint onButton = button->mapTo(window, button->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onButton);
    // Sent straight to the field, past any hit test, so the host has to stop the keys themselves
    // and not just cover the widget.
    QTest::keyClicks(field, QStringLiteral("typed beneath"));
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(shortcuts, 0);

    // Sent to a widget beneath, Escape still reaches the topmost layer only.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(upper, std::nullopt);
    EXPECT_EQ(lower, std::optional<bool>(true)); // untouched
    EXPECT_EQ(host.layerCount(), 1);
    // With the upper dialog gone, topContent() is the lower one; barring Escape does not keep code
    // from answering.
    OverlayHost::answer(host.topContent(), false);
    EXPECT_EQ(lower, std::optional<bool>(false));
    QApplication::processEvents();

    // The same click at the same point now arrives, which shows that the layers were what stopped
    // it before.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(OverlayHostTest, MenuAnswersTheChosenKeyOrNothing)
{
    OverlayHost& host = OverlayHost::of(window);
    // Headers and dividers count as rows: the header is 0, the divider 1, "sync" 2 and "logout" 3.
    const std::vector<MenuEntry> entries{MenuEntry::header(QStringLiteral("<b>name</b>")), MenuEntry::divider(),
                                         MenuEntry::item(QStringLiteral("sync"), QStringLiteral("手动同步")),
                                         MenuEntry::item(QStringLiteral("logout"), QStringLiteral("退出登录"))};
    std::vector<std::optional<QString>> answers;
    auto record = [&](std::optional<QString> key) { answers.push_back(key); };
    // The row's rectangle is in window coordinates and is also passed to the layer's childAt,
    // which works because the layer starts at the window's top left corner. The click goes to the
    // child found there, in that child's own coordinates.
    const auto clickRow = [&](int row) {
        const QRect r = host.menuRowRect(row);
        QWidget* layer = host.topContent()->parentWidget();
        QTest::mouseClick(layer->childAt(r.center()), Qt::LeftButton, {},
                          layer->childAt(r.center())->mapFrom(window, r.center()));
    };

    host.showMenu(QPoint(100, 100), entries, record, 200);
    EXPECT_EQ(host.menuRowRect(2).height(), 40);
    EXPECT_GE(host.topContent()->width(), 200);
    clickRow(0); // the header cannot be chosen
    EXPECT_EQ(host.layerCount(), 1);
    clickRow(3);
    host.showMenu(QPoint(100, 100), entries, record, 200);
    QTest::keyClick(host.topContent(), Qt::Key_Escape);
    host.showMenu(QPoint(100, 100), entries, record, 200);
    QTest::mouseClick(host.topContent()->parentWidget(), Qt::LeftButton, {}, QPoint(700, 500));

    // Three menus gave three answers; the click on the header added none and left its menu open.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], std::optional<QString>(QStringLiteral("logout")));
    EXPECT_EQ(answers[1], std::nullopt);
    EXPECT_EQ(answers[2], std::nullopt);
    EXPECT_EQ(host.layerCount(), 0);
}

// An entry's icon is drawn at 16 px before its text, the texts of a menu
// with icons line up after the icon column, and an entry's colour is its text's.
TEST_F(OverlayHostTest, MenuDrawsEachIconBeforeItsTextAndTheEntrysColour)
{
    // Pure green and magenta keep the pixel tests below apart: the icon has no red or blue, the
    // text no green.
    const QColor iconColour(0, 255, 0);
    const QColor textColour(255, 0, 255);
    QPixmap square(MenuEntry::iconSize, MenuEntry::iconSize);
    square.fill(iconColour);
    MenuEntry withIcon = MenuEntry::item(QStringLiteral("a"), QStringLiteral("WWWW"));
    withIcon.icon = QIcon(square);
    withIcon.colour = textColour;
    const MenuEntry plain = MenuEntry::item(QStringLiteral("b"), QStringLiteral("WWWW"));
    OverlayHost& host = OverlayHost::of(window);
    host.showMenu(
        QPoint(100, 100), {withIcon, plain}, [](std::optional<QString>) {}, 200);
    QApplication::processEvents();
    // The picture is of the whole window, so the row rectangles from the host can be used on it
    // directly.
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // Gives the first and last column of a row with a matching pixel, or {-1, -1} if there is
    // none. One match settles a column, hence the break. An icon in columns 112 to 127 gives {112,
    // 127}, and 127 - 112 + 1 = 16 px.
    const auto spanOf = [&](const QRect& row, const std::function<bool(QColor)>& match) {
        int left = -1;
        int right = -1;
        for (int x = row.left(); x <= row.right(); ++x) {
            for (int y = row.top(); y <= row.bottom(); ++y) {
                if (match(shot.pixelColor(x, y))) {
                    left = left < 0 ? x : left;
                    right = x;
                    break;
                }
            }
        }
        return std::pair{left, right};
    };
    const auto isIcon = [&](QColor c) { return c == iconColour; };
    // Text pixels: the entry's colour blended with the panel, so mostly red and blue.
    const auto isColouredText = [](QColor c) { return c.red() > 120 && c.blue() > 120 && c.green() < 90; };
    // Asks for all three channels, so neither the green icon nor the magenta text can pass for the
    // menu's own light text.
    const auto isLightText = [](QColor c) { return c.red() > 120 && c.green() > 120 && c.blue() > 120; };

    const QRect first = host.menuRowRect(0);
    const auto [iconLeft, iconRight] = spanOf(first, isIcon);
    ASSERT_GE(iconLeft, first.left()) << "the icon is drawn";
    EXPECT_EQ(iconRight - iconLeft + 1, MenuEntry::iconSize);
    const auto [textLeft, textRight] = spanOf(first, isColouredText);
    ASSERT_GE(textLeft, 0) << "the text is drawn in the entry's colour";
    EXPECT_GT(textLeft, iconRight) << "the text follows its icon";

    const QRect second = host.menuRowRect(1);
    EXPECT_LT(spanOf(second, isIcon).first, 0) << "no icon of its own";
    const int plainLeft = spanOf(second, isLightText).first;
    ASSERT_GE(plainLeft, 0);
    // Both entries have the same text, so their first glyphs start alike; the one pixel allows for
    // edge pixels that pass one colour test and fail the other.
    EXPECT_NEAR(plainLeft, textLeft, 1) << "the texts line up after the icon column";
    EXPECT_LT(spanOf(second, isColouredText).first, 0) << "the menu's own colour";
}

TEST_F(OverlayHostTest, LabelsAndHintsShowUserTextAsTyped)
{
    PlainLabel label(QStringLiteral("<b>x</b>"), window);
    // Plain text format makes the tags appear as characters instead of turning the x bold.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);

    ToolTip::attach(button, QStringLiteral("<i>name</i>"), 500);
    EXPECT_EQ(ToolTip::delayOf(button), 500);
    EXPECT_EQ(ToolTip::textOf(button), QStringLiteral("<i>name</i>"));
    // Shows the hint without the 500 ms delay, so the bubble can be checked right away.
    ToolTip::showNow(button);
    auto* bubble = window->findChild<QLabel*>(QStringLiteral("toolTip"));
    ASSERT_NE(bubble, nullptr);
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_EQ(bubble->textFormat(), Qt::PlainText);
    // An empty text takes down a hint that is already showing.
    ToolTip::setText(button, QString());
    EXPECT_FALSE(bubble->isVisible());
}

// A dialog keeps a fixed width wider than its hint and is centred on it; a
// bottom sheet spans the window along its bottom edge.
TEST_F(OverlayHostTest, DialogsHonourFixedSizesAndSheetsRestOnTheBottom)
{
    auto* wide = new QWidget;
    auto* column = new QVBoxLayout(wide);
    column->addWidget(new QLabel(QStringLiteral("short")));
    wide->setFixedWidth(500);
    OverlayHost::of(window).showDialog(wide, [](std::optional<bool>) {});
    EXPECT_EQ(wide->geometry().width(), 500);
    // (800 - 500) / 2 puts the left edge at 150 and the right one at 649; QRect::center() halves
    // their sum, 799, and rounds down to 399.
    EXPECT_EQ(wide->geometry().center().x(), 399);
    OverlayHost::closeLayerOf(wide);

    auto* sheet = new QWidget;
    sheet->setFixedHeight(150);
    OverlayHost::of(window).showDialog(sheet, [](std::optional<bool>) {}, {.bottomSheet = true});
    // The sheet keeps its height of 150, so its top is at 600 - 150 = 450, while its width grows
    // to the window's 800.
    EXPECT_EQ(sheet->geometry(), QRect(0, 450, 800, 150));
    OverlayHost::closeLayerOf(sheet);
}

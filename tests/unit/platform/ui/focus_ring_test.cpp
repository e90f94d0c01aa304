#include "platform/ui/focus_ring.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "platform/ui/overlay_host.h"

using namespace bw::platform;
using namespace Qt::StringLiterals;

namespace {

// A control that paints itself and draws no focus of its own.
class PaintedControl final : public QWidget
{
public:
    explicit PaintedControl(QWidget* parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(60, 30);
    }
};

TEST(FocusRing, MarksTheControlReachedByTheKeyboardAndFollowsIt)
{
    FocusRing::install();
    FocusRing::install(); // a second call adds nothing
    QWidget window;
    window.resize(400, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* control = new PaintedControl(&window);
    layout->addWidget(field);
    layout->addWidget(control);
    auto* scroll = new QScrollArea(&window);
    scroll->setFixedHeight(60);
    auto* inner = new QWidget;
    inner->setFixedSize(300, 400);
    auto* deep = new PaintedControl(inner);
    deep->move(10, 45); // half under the viewport's lower edge
    scroll->setWidget(inner);
    layout->addWidget(scroll);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();

    // A click gives the focus without a mark.
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(FocusRing::shownRing(&window), nullptr);

    // Tab: the painted control gets the mark around it, above everything.
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(control->hasFocus());
    QWidget* ring = FocusRing::shownRing(&window);
    ASSERT_NE(ring, nullptr);
    const QRect around(control->mapTo(&window, QPoint(0, 0)), control->size());
    EXPECT_TRUE(ring->geometry().contains(around));
    EXPECT_LE(ring->width(), around.width() + 2 * (FocusRing::width + 1));
    EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(ring->focusPolicy(), Qt::NoFocus);
    const QImage shot = window.grab(ring->geometry()).toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 1).rgb(), FocusRing::colour.rgb()) << "the ring is drawn";

    // It follows the control when the layout moves it.
    layout->insertSpacing(0, 40);
    QApplication::processEvents();
    EXPECT_TRUE(ring->geometry().contains(QRect(control->mapTo(&window, QPoint(0, 0)), control->size())));

    // Inside a scrolled area only the visible part is marked.
    deep->setFocus(Qt::TabFocusReason);
    ring = FocusRing::shownRing(&window);
    ASSERT_NE(ring, nullptr);
    const QRect viewport(scroll->viewport()->mapTo(&window, QPoint(0, 0)), scroll->viewport()->size());
    EXPECT_LE(ring->geometry().bottom(), viewport.bottom() + FocusRing::width + 1);

    // Backtab marks too; a mouse press takes the mark away.
    QTest::keyClick(deep, Qt::Key_Backtab);
    EXPECT_NE(FocusRing::shownRing(&window), nullptr);
    QTest::mousePress(field, Qt::LeftButton);
    EXPECT_EQ(FocusRing::shownRing(&window), nullptr);
    QTest::mouseRelease(field, Qt::LeftButton);
}

// A dialog closed with Enter hands the focus on by Tab to the page under it,
// which had it before: the page is not marked, nor is a window or a page
// reached by the keyboard, while controls made of parts are.
TEST(FocusRing, NeverMarksAWindowOrAPage)
{
    FocusRing::install();
    QWidget window;
    window.resize(500, 400);
    auto* page = new QWidget(&window); // holds the keys for its shortcuts
    page->setFocusPolicy(Qt::StrongFocus);
    page->setGeometry(window.rect());
    auto* column = new QVBoxLayout(page);
    auto* button = new QPushButton(u"按钮"_s, page);
    auto* spin = new QSpinBox(page);
    auto* combo = new QComboBox(page);
    combo->setEditable(true);
    auto* text = new QTextEdit(page);
    auto* list = new QListWidget(page);
    list->addItem(u"一"_s);
    for (QWidget* w : std::initializer_list<QWidget*>{button, spin, combo, text, list})
        column->addWidget(w);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, 30000));

    page->setFocus(Qt::MouseFocusReason); // a click on the page, which keeps the keys
    auto* content = new QWidget;
    auto* field = new QLineEdit(content);
    content->setFixedSize(200, 60);
    QObject::connect(field, &QLineEdit::returnPressed, content, [content] { OverlayHost::answer(content, true); });
    bool answered = false;
    OverlayHost::of(&window).showDialog(content, [&](std::optional<bool>) { answered = true; });
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(answered);
    ASSERT_EQ(QApplication::focusWidget(), page);
    EXPECT_EQ(FocusRing::shownRing(&window), nullptr) << "the page is marked";

    window.setFocusPolicy(Qt::StrongFocus);
    for (QWidget* w : std::initializer_list<QWidget*>{&window, page}) {
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(w->hasFocus());
        EXPECT_EQ(FocusRing::shownRing(&window), nullptr) << w->metaObject()->className();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{button, spin, combo, text, list}) {
        w->setFocus(Qt::TabFocusReason);
        EXPECT_NE(FocusRing::shownRing(&window), nullptr) << w->metaObject()->className();
    }
}

} // namespace

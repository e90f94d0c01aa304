#include "platform/ui/focus_ring.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace bw::platform;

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

} // namespace

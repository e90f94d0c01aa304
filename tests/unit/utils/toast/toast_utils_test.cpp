#include <memory>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/utils/toast/toast_utils.h"
#include "app/utils/toast/toast_widget.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::ToastUtils;
using bw::ToastWidget;

namespace {

class ToastUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 600);
        m_page = new QPushButton(u"page"_s, m_window.get());
        m_page->setGeometry(0, 0, 1000, 600);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void TearDown() override
    {
        ToastUtils::hideLoading();
        m_window.reset();
    }

    std::unique_ptr<QWidget> m_window;
    QPushButton* m_page = nullptr;
};

} // namespace

TEST_F(ToastUtilsTest, OneToastAtATimeAndEachTimerHidesOnlyItsOwnToast)
{
    ToastUtils::showToast(m_page, u"saved"_s, 200);
    QPointer<ToastWidget> first = ToastUtils::current();
    ASSERT_TRUE(first);
    QElapsedTimer clock;
    clock.start();
    ToastUtils::showToast(m_page, u"next"_s, 700, u"info"_s);
    EXPECT_FALSE(first && first->isVisible()); // replaced at once
    ASSERT_TRUE(ToastUtils::current());
    EXPECT_EQ(ToastUtils::current()->message(), u"next"_s);
    // Well past the first toast's 200 ms, the second is still there: it was
    // never the first one's to hide.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.elapsed() >= 450; }, 30000));
    ASSERT_TRUE(ToastUtils::current());
    EXPECT_EQ(ToastUtils::current()->message(), u"next"_s);
    EXPECT_TRUE(QTest::qWaitFor([] { return ToastUtils::current() == nullptr; }, 30000));
    // A coarse timer, as Qt's are by default, may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), 700 * 95 / 100);
    EXPECT_LE(m_window->findChildren<ToastWidget*>().size(), 1);
}

// An error is read, not glimpsed: it stays as long as its message takes to
// read, or until a click takes it away, and hides nothing of itself.
TEST_F(ToastUtilsTest, AnErrorStaysToBeReadOnAnOpaqueGroundUntilClickedAway)
{
    ToastUtils::showError(m_page, u"请输入笔记内容"_s);
    ASSERT_TRUE(ToastUtils::current());
    EXPECT_GE(ToastUtils::current()->durationMs(), 4000);
    const QString refusal = u"「问题」内容过长，超出 1 MB 上限 3.2 KB，请删减后再保存"_s;
    ToastUtils::showError(m_page, refusal);
    const int longer = ToastUtils::current()->durationMs();
    EXPECT_GT(longer, 4000) << "a longer message stays longer";
    EXPECT_LE(longer, 12'000);
    // An explicit time counts as a floor for an error, never a cut.
    ToastUtils::showToast(m_page, refusal, 100, u"error"_s);
    EXPECT_EQ(ToastUtils::current()->durationMs(), longer);
    ToastUtils::showSuccess(m_page, u"已保存"_s);
    EXPECT_EQ(ToastUtils::current()->durationMs(), 1500);

    // The page beneath in a loud colour: none of it shows through the box.
    m_page->setStyleSheet(u"background: rgb(255, 0, 0); color: rgb(0, 255, 0);"_s);
    ToastUtils::showError(m_page, refusal);
    ToastWidget* toast = ToastUtils::current();
    QCoreApplication::processEvents();
    const QRect box = toast->boxGeometry();
    const QImage shot = m_window->grab().toImage();
    const QColor ground = shot.pixelColor(box.left() + 6, box.center().y());
    EXPECT_EQ(ground, QColor(30, 30, 30)) << ground.name().toStdString();

    // A click anywhere takes it away, and reaches nothing beneath.
    QSignalSpy clicked(m_page, &QPushButton::clicked);
    QTest::mouseClick(m_window->childAt(500, 500), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(ToastUtils::current(), nullptr);
    // Other kinds keep their time: a click does not end them.
    ToastUtils::showSuccess(m_page, u"已保存"_s);
    QTest::mouseClick(m_window->childAt(500, 500), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_NE(ToastUtils::current(), nullptr);
}

TEST_F(ToastUtilsTest, LoadingAndZeroDurationStayUntilRemoved)
{
    ToastUtils::showLoading(m_page, u"加载中"_s);
    ToastUtils::showToast(m_page, u"persistent"_s, 0, u"none"_s);
    QTest::qWait(300);
    ASSERT_TRUE(ToastUtils::current());
    EXPECT_EQ(ToastUtils::current()->message(), u"persistent"_s);
    ToastUtils::hideLoading();
    EXPECT_EQ(ToastUtils::current(), nullptr);
}

TEST_F(ToastUtilsTest, LoadingToastMasksAndSwallowsClicks)
{
    QSignalSpy clicked(m_page, &QPushButton::clicked);
    ToastUtils::showLoading(m_page, u"加载中"_s);
    ToastWidget* toast = ToastUtils::current();
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->hasMask());
    EXPECT_EQ(toast->geometry(), m_window->rect());
    QTest::mouseClick(m_window->childAt(500, 500), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 0);

    QImage shot = m_window->grab().toImage();
    const QColor corner = shot.pixelColor(2, 2);
    const QColor page = [this] {
        ToastUtils::hideLoading();
        QCoreApplication::processEvents();
        return m_window->grab().toImage().pixelColor(2, 2);
    }();
    EXPECT_LT(corner.lightness(), page.lightness()); // dimmed by the mask

    QTest::mouseClick(m_page, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ToastUtilsTest, BoxIsCentredAtThreeEighthsAndAsWideAsItsText)
{
    // A folder name is not split while the window has room for the line.
    const QString moved = u"已移动 3 个项目到「一个名字相当长的文件夹用来看看」"_s;
    ToastUtils::showSuccess(m_page, moved);
    ToastWidget* toast = ToastUtils::current();
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->hasMask());
    EXPECT_TRUE(toast->hasIconView());
    QLabel* label = toast->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const int lineWidth = label->fontMetrics().horizontalAdvance(moved);
    ASSERT_GT(lineWidth, 200) << "a text the old narrow box split";
    QRect box = toast->boxGeometry();
    EXPECT_GE(box.width(), lineWidth);
    EXPECT_LT(box.width(), lineWidth + 60);
    const int content = box.width() - 32; // the box's padding
    EXPECT_LT(label->heightForWidth(content), 2 * label->fontMetrics().lineSpacing()) << "one line";
    EXPECT_NEAR(box.center().x(), 500, 1);
    EXPECT_NEAR(box.y(), (600 - box.height()) * 0.375, 1);

    // Wider than the window: as wide as the window allows, then wrapped.
    const QString longer = moved.repeated(3);
    ToastUtils::showError(m_page, longer);
    toast = ToastUtils::current();
    box = toast->boxGeometry();
    EXPECT_EQ(box.width(), 1000 - 2 * ToastWidget::windowMargin);
    EXPECT_GE(toast->findChild<QLabel*>()->heightForWidth(box.width() - 32), 2 * label->fontMetrics().lineSpacing());

    // A short text keeps room for its glyph.
    ToastUtils::showToast(m_page, u"x"_s, 1500, u"info"_s);
    EXPECT_TRUE(ToastUtils::current()->hasIconView());
    EXPECT_GE(ToastUtils::current()->boxGeometry().width(), ToastWidget::iconSize);
    ToastUtils::showToast(m_page, u"x"_s, 1500, u"warning"_s);
    EXPECT_FALSE(ToastUtils::current()->hasIconView()); // an unknown kind has no icon
}

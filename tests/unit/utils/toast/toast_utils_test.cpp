#include <memory>

#include <QElapsedTimer>
#include <QLabel>
#include <QPaintEvent>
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
    ToastUtils::showToast(m_page, u"next"_s, 700, u"info"_s);
    QPointer<ToastWidget> second = ToastUtils::current();
    EXPECT_FALSE(first && first->isVisible()); // replaced at once
    ASSERT_TRUE(second);
    EXPECT_EQ(second->message(), u"next"_s);
    // The second goes when its own timer says so, and only then: had the
    // first one's 200 ms taken it down, it would be gone before its signal.
    QSignalSpy ownTime(second.data(), &ToastWidget::expired);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ToastUtils::current() != second || !ownTime.isEmpty(); }, 30000));
    EXPECT_EQ(ownTime.count(), 1);
    EXPECT_EQ(ToastUtils::current(), nullptr);
    EXPECT_LE(m_window->findChildren<ToastWidget*>().size(), 1);
}

// An error is read, not glimpsed: it stays as long as its message takes to
// read, or until its close button takes it away, and hides nothing of itself.
// Clicks beside its box go on to the page beneath, as they do for every
// toast that is not a loading one.
TEST_F(ToastUtilsTest, AnErrorStaysToBeReadOnAnOpaqueGroundUntilClosed)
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

    // A click beside the box reaches the page and leaves the error up.
    QSignalSpy clicked(m_page, &QPushButton::clicked);
    ASSERT_FALSE(box.contains(500, 500));
    EXPECT_EQ(m_window->childAt(500, 500), m_page);
    QTest::mouseClick(m_window->childAt(500, 500), Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(ToastUtils::current(), toast);
    // Its own close takes it away.
    auto* close = toast->findChild<QPushButton*>(u"toastClose"_s);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(box.contains(close->geometry().translated(box.topLeft())));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(ToastUtils::current(), nullptr);
    EXPECT_EQ(clicked.count(), 1);
    // Other kinds have no close and keep their time; clicks go beneath.
    ToastUtils::showSuccess(m_page, u"已保存"_s);
    EXPECT_EQ(ToastUtils::current()->findChild<QPushButton*>(u"toastClose"_s), nullptr);
    QTest::mouseClick(m_window->childAt(500, 500), Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_NE(ToastUtils::current(), nullptr);
}

// Paint events a widget receives, as one region.
class PaintedRegion : public QObject
{
public:
    explicit PaintedRegion(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(ToastUtilsTest, TheWindowBeneathIsPaintedAgainOnlyUnderTheBoxes)
{
    // A toast spans the window; shown, replaced or gone, what lies beneath
    // is painted again under its box alone, not across the whole window.
    QCoreApplication::processEvents();
    PaintedRegion page(m_page);
    ToastUtils::showSuccess(m_page, u"已保存"_s);
    const QRect first = ToastUtils::current()->boxGeometry();
    QTest::qWait(50);
    ToastUtils::showError(m_page, u"保存失败：网络错误"_s);
    const QRect second = ToastUtils::current()->boxGeometry();
    QTest::qWait(50);
    ToastUtils::hideLoading();
    QTest::qWait(50);
    EXPECT_FALSE(page.painted.isEmpty());
    EXPECT_TRUE((page.painted - QRegion(first) - QRegion(second)).isEmpty())
        << page.painted.boundingRect().width() << "x" << page.painted.boundingRect().height();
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

// Every text in use sits on as many lines as it has: the box is measured in
// the font the label is drawn with, here one a style sheet sets, and leaves
// the text its whole width inside the box's border and padding.
TEST_F(ToastUtilsTest, EachTextKeepsItsLinesInTheFontItIsDrawnWith)
{
    const QString texts[] = {
        u"已保存"_s,
        u"存"_s,
        u"登录已失效，请重新登录"_s,
        u"网络连接失败，请检查网络设置"_s,
        u"同步完成：其他设备的修改或删除替换了本机尚未上传的修改"_s,
        u"保存失败：「问题」内容过长，超出 1 MB 上限"_s,
        u"已移动 3 个项目到「一个名字相当长的文件夹」"_s,
        u"Saved 12 notes"_s,
        u"第一行\n第二行更长一些"_s,
    };
    for (const QString& sheet : {QString(), u"QLabel { font-size: 17px; }"_s}) {
        m_window->setStyleSheet(sheet);
        for (const QString& icon : {u"success"_s, u"error"_s, u"none"_s}) {
            for (const QString& text : texts) {
                SCOPED_TRACE((sheet + u" "_s + icon + u" "_s + text).toStdString());
                ToastUtils::showToast(m_page, text, 1500, icon);
                ToastWidget* toast = ToastUtils::current();
                ASSERT_TRUE(toast);
                QCoreApplication::processEvents();
                auto* label = toast->findChild<QLabel*>();
                ASSERT_NE(label, nullptr);
                const QFontMetrics drawn(label->font());
                if (!sheet.isEmpty()) {
                    EXPECT_EQ(label->font().pixelSize(), 17) << "the sheet's font is the one drawn";
                }
                // As high as the text laid out with no width limit: no line wrapped.
                const int unwrapped =
                    drawn.boundingRect(QRect(0, 0, 100'000, 100'000), Qt::TextWordWrap, text).height();
                EXPECT_EQ(label->heightForWidth(label->width()), unwrapped) << "at " << label->width();
                EXPECT_GE(label->height(), unwrapped);
                EXPECT_TRUE(QRect(QPoint(), toast->boxGeometry().size()).contains(label->geometry()));
            }
        }
    }
}

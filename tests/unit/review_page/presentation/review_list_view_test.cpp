#include <QCoreApplication>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include "app/components/review_buttons.h"
#include "app/features/review_page/presentation/review_list_view.h"
#include "tests/unit/review_page/presentation/review_page_fixture.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

class ReviewListViewTest : public test::ReviewPageTest
{
protected:
    void TearDown() override
    {
        delete m_list;
        test::ReviewPageTest::TearDown();
    }
    ReviewListView& show(std::function<ReviewListInput()> input, std::function<void()> loadMore = {})
    {
        DesktopReviewPageState& state = makeState();
        m_list = new ReviewListView(
            state, std::move(input), [this] { return m_device->now(); }, std::move(loadMore));
        m_list->resize(1100, 800);
        m_list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_list));
        return *m_list;
    }
    [[nodiscard]] int cards() const { return int(m_list->findChildren<QWidget*>(u"reviewListCard"_s).size()); }
    [[nodiscard]] bool spinnerRow() const { return m_list->findChild<QWidget*>(u"reviewListMore"_s) != nullptr; }
    void scrollToEnd()
    {
        QTest::qWait(0);
        QScrollBar* bar = m_list->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
    }

    // count tasks due a minute apart, from now on.
    [[nodiscard]] QList<ReviewTaskVO> minuteApartTasks(int count) const
    {
        QList<ReviewTaskVO> tasks;
        for (int i = 0; i < count; ++i) {
            ReviewTaskVO task;
            task.id = u"t%1"_s.arg(i);
            task.nextReviewTime = m_device->nowMs() + qint64(i) * 60'000;
            tasks.append(task);
        }
        return tasks;
    }

    ReviewListView* m_list = nullptr;
};

TEST_F(ReviewListViewTest, PagesThroughOneHundredTwentyTasks)
{
    const QList<ReviewTaskVO> all = minuteApartTasks(120);
    ReviewListInput input{all.mid(0, 50), false, true, std::nullopt};
    int loads = 0;
    ReviewListView& list = show([&] { return input; },
                                [&] {
                                    ++loads;
                                    input.loading = true;
                                });
    EXPECT_EQ(cards(), 50);
    EXPECT_TRUE(spinnerRow());
    scrollToEnd();
    EXPECT_TRUE(QTest::qWaitFor([&] { return loads == 1; }, 30000));
    scrollToEnd(); // still loading: no second load
    list.onReviewListScroll();
    QCoreApplication::processEvents();
    EXPECT_EQ(loads, 1);

    input = {all.mid(0, 100), false, true, std::nullopt};
    list.refresh();
    EXPECT_EQ(cards(), 100);
    scrollToEnd();
    EXPECT_TRUE(QTest::qWaitFor([&] { return loads == 2; }, 30000));
    input = {all, false, false, std::nullopt};
    list.refresh();
    EXPECT_EQ(cards(), 120);
    EXPECT_FALSE(spinnerRow());
}

// The page refreshes the list as soon as a load starts; a load asked for by
// the scroll area's own resize must not replace the content under it. A
// change of width resizes the content itself, and the scroll area updates
// its range from inside the content's resize event: a load asked for there
// that freed the content would free it under its own event.
TEST_F(ReviewListViewTest, ALoadAskedForByAResizeRefreshesTheListAfterwards)
{
    ReviewListInput input{minuteApartTasks(50), false, true, std::nullopt};
    int loads = 0;
    ReviewListView& list = show([&] { return input; },
                                [&] {
                                    ++loads;
                                    input.loading = true;
                                    m_list->refresh();
                                });
    QScrollBar* bar = list.scrollArea()->verticalScrollBar();
    QTest::qWait(0);
    bar->setValue(bar->maximum() - 400); // just out of reach of a load
    QCoreApplication::processEvents();
    ASSERT_EQ(loads, 0);
    for (const QSize size : {QSize(1000, 900), QSize(1100, 1000), QSize(900, 700), QSize(1000, 1200)}) {
        const QPointer<QWidget> content = list.scrollArea()->widget();
        list.resize(size);
        EXPECT_TRUE(content) << "the content went inside its own resize";
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return loads == 1; }, 30000));
    EXPECT_EQ(cards(), 50);
    EXPECT_TRUE(spinnerRow());
}

TEST_F(ReviewListViewTest, CountsLineAndANotDueCardOpensItsOwnReview)
{
    seedNote("a", "na", "甲", -60);
    seedNote("b", "nb", "乙", 7 * 24 * 60);
    seedNote("c", "nc", "丙", std::nullopt);
    ReviewListView& list = show([this] { return ReviewListInput{pendingItems(), false, false, std::nullopt}; });
    EXPECT_EQ(list.countsLine(), u"共 3 项 · 马上复习 1 · 今天 0 · 三天内 0"_s);
    QStringList tags;
    for (QWidget* tag : list.findChildren<QWidget*>(u"reviewStatusTag"_s))
        tags << tag->property("text").toString();
    EXPECT_EQ(tags, (QStringList{u"马上复习"_s, u"待复习"_s, u"待安排"_s}));

    QWidget* later = nullptr;
    for (QWidget* card : list.findChildren<QWidget*>(u"reviewListCard"_s))
        if (card->property("taskId") == u"b"_s)
            later = card;
    ASSERT_NE(later, nullptr);
    EXPECT_NE(later->findChild<QWidget*>(u"notDueBox"_s), nullptr);
    QTest::mouseClick(later, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_state->fields().starting; }, 30'000));
    EXPECT_EQ(queueIds(), QStringList{u"b"_s});

    m_state->setListMode(true);
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.toggleButtonRect(false).center().toPoint());
    EXPECT_FALSE(m_state->fields().listMode);
}

TEST_F(ReviewListViewTest, AHoveredCardRisesWithItsContentsAndSettlesAfter)
{
    seedNote("a", "na", "甲", -60);
    ReviewListView& list = show([this] { return ReviewListInput{pendingItems(), false, false, std::nullopt}; });
    auto* card = list.findChild<QWidget*>(u"reviewListCard"_s);
    ASSERT_NE(card, nullptr);
    auto* title = card->findChild<QWidget*>(u"cardTitle"_s);
    const int restingTop = title->mapTo(card, QPoint(0, 0)).y();
    const QPointF inside(20, 20);
    QHoverEvent enter(QEvent::HoverEnter, inside, card->mapToGlobal(inside), QPointF(-1, -1));
    QCoreApplication::sendEvent(card, &enter);
    card->layout()->activate();
    EXPECT_DOUBLE_EQ(card->property("rise").toDouble(), 4.0);
    EXPECT_EQ(title->mapTo(card, QPoint(0, 0)).y(), restingTop - 4);
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), inside);
    QCoreApplication::sendEvent(card, &leave);
    card->layout()->activate();
    EXPECT_DOUBLE_EQ(card->property("rise").toDouble(), 0.0);
    EXPECT_EQ(title->mapTo(card, QPoint(0, 0)).y(), restingTop);
}

// The row of the next page's spinner keeps 18 px to the last card and to
// the list's own bottom space; due cards offer "复习" with its play glyph and
// the empty list shows its calendar badge.
TEST_F(ReviewListViewTest, TheSpinnerRowSpacingAndTheGlyphs)
{
    QList<ReviewTaskVO> due;
    for (int i = 0; i < 30; ++i) {
        ReviewTaskVO task;
        task.id = u"t%1"_s.arg(i);
        task.nextReviewTime = m_device->nowMs() - 60'000;
        due.append(task);
    }
    ReviewListInput input{due, false, true, std::nullopt};
    ReviewListView& list = show([&input] { return input; });
    QWidget* content = list.scrollArea()->widget();
    content->layout()->activate();
    const QList<QWidget*> cards = content->findChildren<QWidget*>(u"reviewListCard"_s);
    auto* more = content->findChild<QWidget*>(u"reviewListMore"_s);
    ASSERT_NE(more, nullptr);
    ASSERT_GT(content->height(), list.scrollArea()->viewport()->height()); // no stretch left over
    EXPECT_EQ(more->geometry().top() - cards.back()->geometry().bottom() - 1, 18);
    EXPECT_EQ(content->height() - more->geometry().bottom() - 1, 18 + 40);

    auto* review = cards.front()->findChild<GradientButton*>();
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->label(), u"复习"_s);
    EXPECT_EQ(review->icon(), ReviewGlyph::play);

    input = {};
    list.refresh();
    auto* badge = list.findChild<QWidget*>(u"reviewListEmptyBadge"_s);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->property("glyph").toInt(), int(ReviewGlyph::calendarCheck));
    EXPECT_EQ(badge->width(), 72);
}

// A long list holds the contents (title, chips, button) of the cards near
// its view only, and a card takes the same room before its contents are
// built as with them: no card changes its height or width while the list
// is scrolled through, whether the chips fit one line or wrap, the title
// squeezes the column or the row ends in a button or the not-due box.
TEST_F(ReviewListViewTest, OnlyCardsNearTheViewHoldContentsAndNoCardChangesSizeForThem)
{
    QList<ReviewTaskVO> tasks;
    for (int i = 0; i < 90; ++i) {
        ReviewTaskVO task;
        task.id = u"t%1"_s.arg(i);
        task.noteTitle = i % 5 == 0 ? u"# 细胞的能量工厂：线粒体与叶绿体的结构和功能比较 %1"_s.arg(i)
                                    : u"笔记 %1"_s.arg(i);
        if (i == 45) // the widest card, far from the top: the list is as wide as it asks
            task.noteTitle = u"细胞的能量工厂：线粒体与叶绿体的结构、功能与起源的比较"_s;
        task.nextReviewTime = m_device->nowMs() + (i % 3 == 0 ? 7 * 86'400'000LL : -60'000LL * (i + 1));
        task.algorithmType = i % 2;
        task.planName = i % 4 == 0 ? u"考研冲刺 · 生物学第二轮复习计划"_s : QString();
        task.stability = 1.5 + i;
        if (i % 2 == 1)
            task.stabilityFast = 0.8;
        task.reviewCount = i * 7;
        task.lapseCount = i % 4;
        tasks.append(task);
    }
    ReviewListView& list = show([&tasks] { return ReviewListInput{tasks, false, false, std::nullopt}; });
    QScrollBar* bar = list.scrollArea()->verticalScrollBar();
    const auto built = [](const QWidget* card) { return card->findChild<QWidget*>(u"cardTitle"_s) != nullptr; };
    for (const int width : {1100, 640, 420}) {
        SCOPED_TRACE(width);
        list.resize(width, 800);
        bar->setValue(0);
        QTest::qWait(0);
        const QWidget* viewport = list.scrollArea()->viewport();
        const QList<QWidget*> all = list.findChildren<QWidget*>(u"reviewListCard"_s);
        ASSERT_EQ(all.size(), tasks.size());
        QHash<QWidget*, QSize> sizes;
        for (QWidget* card : all)
            sizes.insert(card, card->size());
        QSet<QString> resized;
        QSet<QString> shownBare;
        int mostBuilt = 0;
        for (bool end = false; !end; bar->setValue(bar->value() + bar->pageStep() / 2)) {
            end = bar->value() >= bar->maximum();
            QTest::qWait(0); // the layouts settle
            int builtNow = 0;
            for (QWidget* card : all) {
                const QString id = card->property("taskId").toString();
                if (card->size() != sizes.value(card))
                    resized.insert(id);
                const QRect seen = QRect(card->mapTo(viewport, QPoint(0, 0)), card->size()) & viewport->rect();
                if (!seen.isEmpty() && !built(card))
                    shownBare.insert(id);
                builtNow += built(card) ? 1 : 0;
            }
            mostBuilt = std::max(mostBuilt, builtNow);
        }
        EXPECT_TRUE(resized.isEmpty()) << resized.values().join(u' ').toStdString();
        EXPECT_TRUE(shownBare.isEmpty()) << shownBare.values().join(u' ').toStdString();
        EXPECT_LE(mostBuilt, all.size() / 2);
        EXPECT_FALSE(built(all.front())); // released once far behind
    }
}

} // namespace
} // namespace bw

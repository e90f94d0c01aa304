#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/components/key_hint.h"

using namespace Qt::StringLiterals;
using namespace bw;

// Footer and status rows are taller than a cap: the hint keeps its own height,
// sits centred and is wide enough for the cap and its label.
TEST(KeyHint, KeepsItsHeightCentredInATallRow)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shortHint = new KeyHint(u"Esc"_s, u"返回"_s, &row);
    auto* longHint = new KeyHint(u"Ctrl S"_s, u"保存并退出"_s, &row);
    layout->addWidget(shortHint);
    layout->addWidget(longHint);
    layout->addStretch(1);
    row.resize(600, 48);
    layout->activate();
    for (KeyHint* hint : {shortHint, longHint}) {
        EXPECT_EQ(hint->height(), hint->sizeHint().height());
        EXPECT_GE(hint->height(), KeyHint::capHeight);
        EXPECT_LT(hint->height(), 48);
        EXPECT_NEAR(hint->geometry().center().y(), 24, 1);
    }
    EXPECT_GT(longHint->width(), shortHint->width());
    EXPECT_EQ(longHint->keys(), u"Ctrl S"_s);
    EXPECT_EQ(longHint->label(), u"保存并退出"_s);
}

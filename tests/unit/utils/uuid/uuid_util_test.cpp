/*
 * Draws 1000 ids and checks the form of each, then that no two are equal.
 */
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include "app/utils/uuid/uuid_util.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;

TEST(UuidUtil, ThirtyTwoLowercaseHexWithVersionFourAndUnique)
{
    static const QRegularExpression shape(u"^[0-9a-f]{32}$"_s);
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = bw::UuidUtil::generateUuid();
        // Must stop the test on failure: the at() calls below need a string of full length.
        ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        ASSERT_EQ(id.at(12), u'4');                            // position 13, counting from 1
        ASSERT_TRUE(QStringView(u"89ab").contains(id.at(16))); // RFC 4122 variant
        seen.insert(id);
    }
    // The set drops duplicates, so one repeated id would leave 999.
    EXPECT_EQ(seen.size(), 1000);
}

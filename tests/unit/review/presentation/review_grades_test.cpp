/*
 * Checks how grade keys, stored grade values and their labels map onto each other in both grade
 * sets, with one table of cases per function. The FSRS-7 set has four positions, which send 0, 2,
 * 3 and 5, while the other has six; a position outside the set gives no value.
 */
#include <optional>

#include <gtest/gtest.h>

#include "app/features/review/presentation/review_grades.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

TEST(ReviewGrades, KeyPositionsSendTheirSetsValues)
{
    struct Case
    {
        bool isFsrs7;
        int position;
        std::optional<int> value;
    };
    const Case cases[] = {
        {true, 1, 0},
        {true, 2, 2},
        {true, 3, 3},
        {true, 4, 5},
        {true, 5, std::nullopt},
        {true, 0, std::nullopt},
        {false, 1, 0},
        {false, 4, 3},
        {false, 6, 5},
        {false, 7, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isFsrs7 << " " << c.position);
        EXPECT_EQ(gradeAtPosition(c.position, c.isFsrs7), c.value);
    }
}

TEST(ReviewGrades, LabelsOfRecordedGrades)
{
    struct Case
    {
        int grade;
        bool isFsrs7;
        QString label;
    };
    // Under FSRS-7 no key sends 1 or 4, yet a recorded 1 or 4 still has a label. Values outside 0
    // to 5 fall back to a neutral text.
    const Case cases[] = {
        {0, true, u"Again"_s},   {2, true, u"Hard"_s},     {3, true, u"Good"_s},      {5, true, u"Easy"_s},
        {1, true, u"有印象"_s},  {4, true, u"轻松回忆"_s}, {0, false, u"完全忘记"_s}, {5, false, u"完美记忆"_s},
        {6, false, u"已记录"_s}, {-1, true, u"已记录"_s},  {6, true, u"已记录"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grade << " " << c.isFsrs7);
        EXPECT_EQ(gradeLabel(c.grade, c.isFsrs7), c.label);
    }
}

} // namespace
} // namespace bw

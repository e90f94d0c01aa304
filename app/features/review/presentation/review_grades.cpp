/*
 * Holds the two grade sets and translates between button positions, grade values and names.
 * Position and value differ: in the FSRS-7 set key 4 sends grade 5, and key 5 sends nothing.
 */
#include "app/features/review/presentation/review_grades.h"

namespace bw {

using namespace Qt::StringLiterals;

const QList<GradeOption>& gradeSet(bool isFsrs7)
{
    static const QList<GradeOption> fsrs7 = {
        {0, u"Again"_s, u"< 1 天"_s, 0xFFF97316},
        {2, u"Hard"_s, u"< 2 天"_s, 0xFFFBBF24},
        {3, u"Good"_s, u"< 1 周"_s, 0xFF22D3EE},
        {5, u"Easy"_s, u"< 2 周"_s, 0xFF60A5FA},
    };
    // Must stay sorted by value without gaps, because gradeLabel uses the grade as an index here:
    // grade 4 reads 轻松回忆. A grade outside 0 to 5 gets the neutral 已记录. Both lists are static, so
    // returned references stay valid.
    static const QList<GradeOption> sixGrades = {
        {0, u"完全忘记"_s, u"< 10 分钟"_s, 0xFFF97316}, {1, u"有印象"_s, u"< 1 天"_s, 0xFFFBBF24},
        {2, u"费力想起"_s, u"< 2 天"_s, 0xFF94A3B8},    {3, u"犹豫想起"_s, u"< 4 天"_s, 0xFF2DD4BF},
        {4, u"轻松回忆"_s, u"< 7 天"_s, 0xFF22D3EE},    {5, u"完美记忆"_s, u"< 15 天"_s, 0xFF60A5FA},
    };
    return isFsrs7 ? fsrs7 : sixGrades;
}

std::optional<int> gradeAtPosition(int position, bool isFsrs7)
{
    const QList<GradeOption>& set = gradeSet(isFsrs7);
    if (position < 1 || position > set.size())
        return std::nullopt;
    return set[position - 1].value;
}

QString gradeLabel(int grade, bool isFsrs7)
{
    if (isFsrs7) {
        for (const GradeOption& option : gradeSet(true)) {
            if (option.value == grade)
                return option.label;
        }
    }
    const QList<GradeOption>& six = gradeSet(false);
    if (grade < 0 || grade >= six.size())
        return u"已记录"_s;
    // Grade 1 or 4 recorded on an FSRS-7 task falls through to the six-grade names.
    return six[grade].label;
}

} // namespace bw

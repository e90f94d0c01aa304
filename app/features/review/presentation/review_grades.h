#pragma once

#include <optional>

#include <QList>
#include <QRgb>
#include <QString>

#include "app/features/review/domain/algorithm_type.h"

namespace bw {

// One button of the grade bar: what it sends, what it says, how it looks.
struct GradeOption
{
    int value = 0; // on the 0–5 grade scale
    QString label;
    QString hint;
    QRgb color = 0;
};

// Tasks scheduled by FSRS-7 take four grades, all others six.
inline constexpr qint64 fsrs7AlgorithmType = storedValue(AlgorithmType::fsrs7);

// In position order: position n is button n and digit key n.
[[nodiscard]] const QList<GradeOption>& gradeSet(bool isFsrs7);
// The grade that digit key `position` (1-based) sends; none when the set has no such key.
[[nodiscard]] std::optional<int> gradeAtPosition(int position, bool isFsrs7);
// The name of a recorded grade in the done banner.
[[nodiscard]] QString gradeLabel(int grade, bool isFsrs7);

} // namespace bw

#pragma once

#include <QColor>

namespace bw {

// The colour t of the way from a to b (0 gives a, 1 gives b), alpha included;
// hover and press fades blend their colours with it.
[[nodiscard]] QColor mixColour(const QColor& a, const QColor& b, double t);

} // namespace bw

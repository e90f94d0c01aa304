#pragma once

#include <QFont>

namespace bw {

// The screens' type face at a size in pixels (rounded, at least one) and a
// CSS-style weight (400 regular, 700 bold).
[[nodiscard]] QFont appFont(double pixelSize, int weight = 400);

} // namespace bw

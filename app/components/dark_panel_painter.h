#pragma once

#include <QSize>

class QPainter;

namespace bw {

// The dark rounded panel with the glass outline that dialogs sit on, filling
// an area of size (logical px).
void paintDarkPanel(QPainter& painter, const QSize& size, double radius);

} // namespace bw

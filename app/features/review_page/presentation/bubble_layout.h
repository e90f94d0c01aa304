#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>

#include "app/features/review/domain/review_task_vo.h"

class QDateTime;

namespace bw {

// Where one bubble of the sky goes: its outer box (circle plus 5 px for the
// gap and the selection ring) starts at (left, top).
struct BubbleSpec
{
    ReviewTaskVO task;
    int level = 0;
    double diameter = 0;
    double left = 0;
    double top = 0;
    double floatDy = 0;
    double floatDx = 0;
    int floatPeriodMs = 0;
    double contentScale = 1;

    bool operator==(const BubbleSpec&) const = default;
};

// The size scale of bubbles and their labels at a sky width.
[[nodiscard]] double bubbleScale(double width);

// A deterministic scatter of the due tasks (levels 0-2 at `now`) over three
// bands of a width x height sky; the same tasks, order and size always give
// the same specs.
[[nodiscard]] QList<BubbleSpec> layoutBubbles(const QList<ReviewTaskVO>& tasks, const QSizeF& size,
                                              const QDateTime& now);

// The same, with the levels given alongside the tasks (-1 gets no bubble).
[[nodiscard]] QList<BubbleSpec> layoutBubbles(const QList<ReviewTaskVO>& tasks, const QList<int>& levels,
                                              const QSizeF& size);

// A star of the sky backdrop.
struct SkyStar
{
    QPointF centre;
    double radius = 0;
    double opacity = 0;
    bool operator==(const SkyStar&) const = default;
};

// The stars of a sky of `size`: the same size always gives the same stars.
[[nodiscard]] QList<SkyStar> skyStars(const QSizeF& size);

// Top-left corner of the popup of a bubble inside a sky of `size`: under the
// bubble, centred on it, and 8 px inside the sky.
[[nodiscard]] QPointF bubblePopupPosition(const BubbleSpec& spec, const QSizeF& size);

} // namespace bw

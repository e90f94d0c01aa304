/*
 * Computes where the bubbles and backdrop stars of a sky go, without painting anything.
 * layoutBubbles sizes the tasks of levels 0 to 2 in three horizontal bands, scatters them with a
 * seeded sequence, pushes overlapping circles apart and turns the resulting centres into outer
 * boxes. One generator runs through the whole layout, so the order of its draws is part of the
 * result: an added or moved draw shifts what follows. Stars use a generator of their own and do
 * not disturb the bubbles.
 */
#include "app/features/review_page/presentation/bubble_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <QDateTime>

#include "app/features/review_page/presentation/desktop_review_page_state.h"

namespace bw {

namespace {

// A linear congruential sequence with a fixed seed: the picture is a pure
// function of the tasks and the size.
class Lcg
{
public:
    explicit Lcg(qint64 seed)
        : m_state(seed)
    {
    }
    double draw()
    {
        // The state stays within 0 to 233279, so draw() is at least 0 and below 1. Seed 7 gives 7
        // * 9301 + 49297 = 114404, which is about 0.49.
        m_state = (m_state * 9301 + 49297) % 233280;
        return static_cast<double>(m_state) / 233280.0;
    }

private:
    qint64 m_state;
};

struct LevelRule
{
    double bandStart;
    double bandEnd;
    double maxDiameter;
    double minDiameter;
    double floatDy;
    double floatDx;
    double margin;
    double basePeriodSeconds;
};

constexpr std::array<LevelRule, 3> rules{{
    {0.15, 0.47, 180, 150, 10, 8, 22, 3},
    {0.50, 0.75, 78, 62, 6, 5, 14, 5},
    {0.78, 0.97, 40, 32, 2, 1, 6, 8},
}};

struct Node
{
    int taskIndex = 0;
    int level = 0;
    double initialDiameter = 0;
    double bandTop = 0;
    double bandBottom = 0;
    double margin = 0;
    double floatDy = 0;
    double floatDx = 0;
    int period = 0;
    double radius = 0;
    double x = 0;
    double y = 0;
};

constexpr int maxPasses = 320;
constexpr int minPassNumber = 30;

// Keeps the circle 5 px inside its band. When the band is too low for that, it settles on the
// middle of the band instead of clamping to crossed limits.
void clampY(Node& node)
{
    const double lo = node.bandTop + node.radius + 5;
    const double hi = node.bandBottom - node.radius - 5;
    node.y = hi > lo ? std::max(lo, std::min(node.y, hi)) : (node.bandTop + node.bandBottom) / 2;
}

} // namespace

double bubbleScale(double width)
{
    // The limits are exclusive: a width of 700 already gets 0.78.
    if (width < 700)
        return 0.58;
    if (width < 1000)
        return 0.78;
    if (width < 1280)
        return 0.9;
    return 1.0;
}

QList<BubbleSpec> layoutBubbles(const QList<ReviewTaskVO>& tasks, const QSizeF& size, const QDateTime& now)
{
    QList<int> levels;
    levels.reserve(tasks.size());
    for (const ReviewTaskVO& task : tasks)
        levels.append(DesktopReviewPageState::levelOf(task, now));
    return layoutBubbles(tasks, levels, size);
}

QList<BubbleSpec> layoutBubbles(const QList<ReviewTaskVO>& tasks, const QList<int>& levels, const QSizeF& size)
{
    const double w = size.width();
    const double h = size.height();
    // levels is indexed by task position below, so lists of unequal length give no layout at all.
    if (tasks.isEmpty() || w <= 0 || h <= 0 || levels.size() != tasks.size())
        return {};
    const double scale = bubbleScale(w);
    Lcg random(7);
    std::vector<Node> nodes;

    for (int level = 0; level < 3; ++level) {
        const LevelRule& rule = rules[static_cast<size_t>(level)];
        // The top band starts at 170 px or lower, whatever the height. At h = 300 it starts at 170
        // but ends at 141, hence the least height of 40 for sizing and the midpoint fallbacks for
        // y.
        const double bandTop = level == 0 ? std::max(rule.bandStart * h + 50, 170.0) : rule.bandStart * h;
        const double bandBottom = rule.bandEnd * h;
        const double bandHeight = std::max(bandBottom - bandTop, 40.0);
        const size_t first = nodes.size();
        int i = 0;
        for (int t = 0; t < tasks.size(); ++t) {
            if (levels[t] != level)
                continue;
            // Sizes cycle through four steps by position within the level: 180, 170, 160, 150 for
            // level 0 at scale 1.
            double d = (rule.maxDiameter - (i % 4) / 3.0 * (rule.maxDiameter - rule.minDiameter)) * scale;
            d = std::min(d, 0.85 * bandHeight);
            Node node;
            node.taskIndex = t;
            node.level = level;
            // Taken after the cap by band height but before the crowding shrink, so contentScale
            // below reflects only the latter.
            node.initialDiameter = d;
            node.bandTop = bandTop;
            node.bandBottom = bandBottom;
            node.margin = rule.margin;
            node.floatDy = rule.floatDy;
            node.floatDx = rule.floatDx;
            node.period = static_cast<int>(std::lround((rule.basePeriodSeconds + 2 * random.draw()) * 1000));
            node.radius = d / 2;
            nodes.push_back(node);
            ++i;
        }
        // Measures the space the level needs with half the margin and the 5 px ring around each
        // circle. If that exceeds half of the band, the radii shrink by the square root of the
        // ratio, as area grows with the square: twice the room gives a factor of about 0.71. The
        // radius stops at 10, so a very crowded band can stay overfull.
        double area = 0;
        for (size_t n = first; n < nodes.size(); ++n) {
            const double r = nodes[n].radius + nodes[n].margin / 2 + 5;
            area += std::numbers::pi * r * r;
        }
        const double room = 0.5 * bandHeight * w;
        if (area > room) {
            const double factor = std::sqrt(room / area);
            for (size_t n = first; n < nodes.size(); ++n)
                nodes[n].radius = std::max(nodes[n].radius * factor, 10.0);
        }
    }

    // Placement waits until the radii are final, since the allowed range of x and y depends on
    // them.
    for (Node& node : nodes) {
        node.x = node.radius + 13 + random.draw() * std::max(w - 2 * (node.radius + 13), 1.0);
        const double lo = node.bandTop + node.radius + 5;
        const double hi = node.bandBottom - node.radius - 5;
        node.y = lo < hi ? lo + random.draw() * (hi - lo) : (node.bandTop + node.bandBottom) / 2;
    }

    // Overlaps are resolved between bubbles of different levels too. Pushing one pair apart can
    // create another overlap, hence the repeated passes; the cap ends the loop even if some
    // remain.
    for (int pass = 0; pass < maxPasses; ++pass) {
        bool moved = false;
        for (size_t j = 0; j < nodes.size(); ++j) {
            for (size_t k = j + 1; k < nodes.size(); ++k) {
                Node& a = nodes[j];
                Node& b = nodes[k];
                double dx = b.x - a.x;
                double dy = b.y - a.y;
                double dist = std::sqrt(dx * dx + dy * dy);
                const double need = a.radius + b.radius + std::max(a.margin, b.margin);
                if (dist >= need)
                    continue;
                // Coinciding centres have no direction to push along, and dividing by their
                // distance would fail, so a fixed slanted one is used.
                if (dist < 0.001) {
                    dist = 1;
                    dx = 0.7;
                    dy = 0.9;
                }
                // Each bubble takes half of the overlap plus 0.5 px. With need 100 and distance 80
                // both move 10.5, which leaves 101 and so no contact through rounding.
                const double push = (need - dist) / 2 + 0.5;
                a.x -= dx / dist * push;
                a.y -= dy / dist * push;
                b.x += dx / dist * push;
                b.y += dy / dist * push;
                moved = true;
            }
        }
        for (Node& node : nodes) {
            // The left limit is applied last and wins when the sky is narrower than the bubble.
            node.x = std::max(node.radius + 9, std::min(node.x, w - node.radius - 9));
            clampY(node);
        }
        if (!moved && pass > minPassNumber)
            break;
    }

    QList<BubbleSpec> specs;
    specs.reserve(static_cast<qsizetype>(nodes.size()));
    for (const Node& node : nodes) {
        BubbleSpec spec;
        spec.task = tasks[node.taskIndex];
        spec.level = node.level;
        spec.diameter = 2 * node.radius;
        spec.left = node.x - node.radius - 5;
        spec.top = node.y - node.radius - 5;
        spec.floatDy = node.floatDy;
        spec.floatDx = node.floatDx;
        spec.floatPeriodMs = node.period;
        // Labels shrink along with a crowded bubble: at scale 0.9, a circle reduced from 60 to 45
        // gets 0.675.
        spec.contentScale = node.initialDiameter > 0 ? scale * (spec.diameter / node.initialDiameter) : scale;
        specs.append(spec);
    }
    return specs;
}

QList<SkyStar> skyStars(const QSizeF& size)
{
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0)
        return {};
    // One star per 9000 square pixels: 900 x 600 gives 60.
    const auto count = static_cast<qsizetype>(std::floor(w * h / 9000));
    QList<SkyStar> stars;
    stars.reserve(count);
    Lcg random(3);
    for (qsizetype i = 0; i < count; ++i) {
        const double sx = random.draw();
        const double sy = random.draw();
        // Stars keep to the upper 80 percent. Sizes and opacities follow the index, the latter in
        // five steps from 0.30 to 0.78.
        stars.append({QPointF(sx * w, sy * h * 0.8), i % 7 == 0 ? 1.5 : 0.9, 0.30 + 0.12 * static_cast<double>(i % 5)});
    }
    return stars;
}

QPointF bubblePopupPosition(const BubbleSpec& spec, const QSizeF& size)
{
    // The upper limit is raised to at least 8, because std::clamp is undefined when its limits
    // cross, as they would in a sky narrower than 272.
    const double left = std::clamp(spec.left + spec.diameter / 2 - 128, 8.0, std::max(size.width() - 264, 8.0));
    const double top = std::clamp(spec.top + spec.diameter + 10, 8.0, std::max(size.height() - 220, 8.0));
    return {left, top};
}

} // namespace bw

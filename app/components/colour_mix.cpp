/*
 * Blends each channel linearly; t is not clamped, so callers must keep it from 0 to 1.
 */
#include "app/components/colour_mix.h"

namespace bw {

QColor mixColour(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace bw

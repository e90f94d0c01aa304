/*
 * Sets size and weight on a default QFont, leaving its family alone.
 */
#include "app/components/app_font.h"

#include <QtGlobal>

namespace bw {

QFont appFont(double pixelSize, int weight)
{
    QFont f;
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace bw

/*
 * Scales position and size by the same factor: at 120 DPI, 10 becomes 12 (from 12.5) and 1280
 * becomes 1600.
 */
#include "host/common/window_geometry.h"

namespace bw::host {

WindowRect scaleForDpi(const WindowRect& logical, double dpi)
{
    const double scale = dpi / baseDpi;
    const auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

} // namespace bw::host

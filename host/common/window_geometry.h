#pragma once

namespace bw::host {

struct WindowRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowRect&) const = default;
};

// The host window in logical pixels (96 DPI): its outer rectangle.
inline constexpr WindowRect logicalWindowRect{10, 10, 1280, 720};
inline constexpr double baseDpi = 96.0;

// Scales each field by dpi / 96 and truncates toward zero.
[[nodiscard]] WindowRect scaleForDpi(const WindowRect& logical, double dpi);

} // namespace bw::host

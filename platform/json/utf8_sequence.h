#pragma once

#include <cstddef>

namespace bw::platform {

// The length of the valid UTF-8 sequence that starts at `p` (a byte from
// 0x80 on), or 0: no overlong forms, no surrogates, nothing past U+10FFFF.
inline std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const auto continues = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return p + i < end && p[i] >= low && p[i] <= high;
    };
    const unsigned char c = *p;
    if (c >= 0xC2 && c <= 0xDF)
        return continues(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const bool second = c == 0xE0 ? continues(1, 0xA0) : c == 0xED ? continues(1, 0x80, 0x9F) : continues(1);
        return second && continues(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const bool second = c == 0xF0 ? continues(1, 0x90) : c == 0xF4 ? continues(1, 0x80, 0x8F) : continues(1);
        return second && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

} // namespace bw::platform

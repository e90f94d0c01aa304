#pragma once

#include <QString>

namespace bw {

class UuidUtil
{
public:
    UuidUtil() = delete;
    // A random version-4 UUID as 32 lowercase hexadecimal characters, no dashes.
    [[nodiscard]] static QString generateUuid();
};

} // namespace bw

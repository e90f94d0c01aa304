#pragma once

#include <QString>

#include "platform/json/json.h"

namespace bw {

// The kind of a `folders` row, stored as its index.
enum class ContentType { folder = 0, note = 1 };

[[nodiscard]] constexpr int index(ContentType type) noexcept
{
    return static_cast<int>(type);
}

// 0 or "folder" is a folder, 1 or "note" a note (numbers by value, so 1.0
// too); absent or anything else reads as folder. Never fails.
[[nodiscard]] ContentType readContentType(const platform::Field& f);

// "ContentType.folder" / "ContentType.note", for diagnostics.
[[nodiscard]] QString toString(ContentType type);

} // namespace bw

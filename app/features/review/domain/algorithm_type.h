#pragma once

#include <QtGlobal>

namespace bw {

// Which scheduler a task follows, as `algorithm_type` stores it.
enum class AlgorithmType : int { sm19 = 0, fsrs7 = 1 };

[[nodiscard]] constexpr qint64 storedValue(AlgorithmType type) noexcept
{
    return static_cast<qint64>(type);
}

[[nodiscard]] constexpr bool isAlgorithm(qint64 stored, AlgorithmType type) noexcept
{
    return stored == storedValue(type);
}

} // namespace bw

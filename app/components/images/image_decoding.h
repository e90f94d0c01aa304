#pragma once

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace bw {

// Decodes image bytes on the calling (worker) thread. Qt's allocation limit
// stays on, so a small file that claims a huge picture fails here instead of
// taking the memory. With a box, large pictures are decoded at twice the
// box's size at most (enough for a high-density screen).
[[nodiscard]] std::optional<QImage> decodeImage(const QByteArray& bytes, QSize box = {});

} // namespace bw

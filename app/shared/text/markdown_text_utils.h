#pragma once

#include <optional>

#include <QString>

namespace bw {

// Plain text of card Markdown, for titles, previews and character counts.
// White space is Unicode white space (U+3000 and U+00A0 included).
class MarkdownTextUtils
{
public:
    MarkdownTextUtils() = delete;

    // Drops one heading and one quote marker at the very start, U+2800,
    // emphasis and backticks; images become "[图片]", links their text.
    [[nodiscard]] static QString toPlainText(const QString& markdown);

    // The plain text of the first line that has any, skipping lines that
    // hold nothing but one image; none when no line qualifies.
    [[nodiscard]] static std::optional<QString> extractTitleLine(const QString& markdown);
};

} // namespace bw

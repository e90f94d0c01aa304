#pragma once

#include <optional>

#include <QString>

namespace bw {

// The plain title of a note from its Markdown name.
class NoteTitleResolver
{
public:
    NoteTitleResolver() = delete;
    // The first title line's plain text, else the whole text's; none when empty.
    [[nodiscard]] static std::optional<QString> fromMarkdown(const QString& markdown);
};

// The one-line preview and first image of card Markdown in the notes browser.
class NotePreviewResolver
{
public:
    NotePreviewResolver() = delete;
    // Without images and markup, white space collapsed, cut at 60 UTF-16
    // units followed by "…".
    [[nodiscard]] static QString preview(const QString& markdown);
    // The decoded source of the first image that has one; "" when none.
    [[nodiscard]] static QString firstImageUrl(const QString& markdown);
};

} // namespace bw

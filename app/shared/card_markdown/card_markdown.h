#pragma once

// Card Markdown: the stored and synchronised form of every card text.
//
//   QString text = documentToCompatibleMarkdown(document);
//   CardDocument back = markdownToCompatibleDocument(text);   // may throw CardMarkdownError
//
// The writer escapes whatever in the text the reader would take as markup and
// writes only forms that read back as written, so writing what was read gives
// the same text again. The reader never drops user text: blocks it has no
// block for (code, HTML blocks, link definitions, tables it cannot hold) come
// back as paragraphs holding their text.

#include <memory>
#include <vector>

#include <QString>

#include "app/shared/card_markdown/card_document.h"
#include "platform/core/app_exception.h"

namespace bw {

namespace platform::markdown {
class Node;
}

// The reader's one declared failure.
class CardMarkdownError : public AppException
{
public:
    using AppException::AppException;
};

// Document to stored text: one line feed between top-level blocks.
[[nodiscard]] QString documentToCompatibleMarkdown(const CardDocument& document);

// Writes one card's document each time it changes, as the editor does: the
// text of each block is kept from the write before, so that after a keystroke
// only the blocks it changed are composed and read back. The text is the one
// documentToCompatibleMarkdown gives. One thread at a time.
class CardTextWriter
{
public:
    CardTextWriter();
    ~CardTextWriter();
    CardTextWriter(CardTextWriter&&) noexcept;
    CardTextWriter& operator=(CardTextWriter&&) noexcept;

    [[nodiscard]] QString write(const CardDocument& document);

    struct Blocks; // the written blocks, by their runs and place
private:
    std::unique_ptr<Blocks> m_blocks;
};

// Stored text to a new document; an empty text gives no blocks. A text over
// `maxCardTextBytes` is refused, which keeps the work of reading bounded.
[[nodiscard]] CardDocument markdownToCompatibleDocument(const QString& markdown);

// The largest card text the reader takes, in bytes of UTF-8 (1 MiB).
inline constexpr qsizetype maxCardTextBytes = 1024 * 1024;

// The size of a card text in bytes of UTF-8, as the limit counts it.
[[nodiscard]] qsizetype cardTextBytes(QStringView markdown);

// Whether the reader refuses `markdown` for its size; a writer checks the
// text it will store with it, so that what it stores can be read again.
[[nodiscard]] bool exceedsCardTextLimit(QStringView markdown);

// The empty-paragraph marker (BRAILLE PATTERN BLANK): not white space, so a
// blank paragraph survives as its own block.
inline constexpr char16_t emptyParagraphMarker = u'\u2800';

// Whether a card text holds nothing but white space and empty-paragraph
// markers: what an editor that was never typed in writes.
[[nodiscard]] bool isBlankCardText(QStringView markdown);

// Writes a paragraph; one whose form trims to empty becomes the marker line.
class EmptyParagraphPreservingTextNodeParser
{
public:
    [[nodiscard]] static QString transform(const Block& paragraph);
};

// Writes an image as "![](url)" and a line feed (no alt text, size or alignment).
class BlockImageNodeParser
{
public:
    [[nodiscard]] static QString transform(const Block& image);
};

// Reads a paragraph element, splitting it into paragraphs and image blocks
// at its images; other elements give no blocks.
class InlineImageAwareParagraphParser
{
public:
    [[nodiscard]] static std::vector<Block> transform(const platform::markdown::Node& element);
};

} // namespace bw

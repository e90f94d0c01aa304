#pragma once

// The document a card's rich-text editor holds: a tree of blocks whose text
// is a list of styled runs. The card Markdown codec (card_markdown.h) is the
// only bridge between this tree and the stored card text.

#include <optional>
#include <vector>

#include <QString>

namespace bw {

// One set of inline styles. A formula run's text is "$" and its source is
// held in `formula`.
struct TextStyle
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool code = false;
    std::optional<QString> href = {};
    std::optional<QString> formula = {};

    [[nodiscard]] bool isPlain() const { return *this == TextStyle{}; }
    bool operator==(const TextStyle&) const = default;
};

struct TextRun
{
    QString text;
    TextStyle style = {};

    bool operator==(const TextRun&) const = default;
};

using Delta = std::vector<TextRun>;

enum class BlockType {
    paragraph,
    heading,
    bulletedList, // one bulleted item
    numberedList, // one numbered item
    todoList,     // one to-do item
    quote,
    divider,
    image,
    table,
    tableCell, // only as a child of a table
};

enum class ImageAlign { left, center, right };

struct Block
{
    BlockType type = BlockType::paragraph;
    Delta delta = {};
    std::vector<Block> children = {}; // a table's children are its cells; a cell's, its paragraphs

    std::optional<int> level = {};  // heading, 1 to 6; absent reads as 1
    std::optional<int> number = {}; // numbered item; absent reads as 1
    bool checked = false;           // to-do item
    QString url = {};               // image: http(s), data: or a local path
    ImageAlign align = ImageAlign::center;
    std::optional<double> width = {}; // image, logical pixels
    std::optional<double> height = {};
    int rowsLen = 0; // table
    int colsLen = 0;
    int rowPosition = 0; // table cell
    int colPosition = 0;

    bool operator==(const Block&) const = default;

    [[nodiscard]] QString plainText() const; // the runs' texts run together
};

struct CardDocument
{
    std::vector<Block> blocks = {};

    bool operator==(const CardDocument&) const = default;
};

// Builders for the common blocks, so callers and tests read like the document.
[[nodiscard]] Block paragraphBlock(Delta delta = {}, std::vector<Block> children = {});
[[nodiscard]] Block paragraphBlock(const QString& text);
[[nodiscard]] Block imageBlock(const QString& url);

// The document as indented JSON (for tools and test failures).
[[nodiscard]] QString documentToJson(const CardDocument& document);

} // namespace bw

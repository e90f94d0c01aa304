#pragma once

// The application's one Markdown parser: GitHub-flavoured Markdown (tables,
// "~~" strikethrough, task items, autolinks) parsed into a tree that callers
// walk. Nothing here renders HTML; card text must never reach an HTML view.

#include <memory>

#include <QString>

#include "platform/core/app_exception.h"

struct cmark_node;

namespace bw::platform::markdown {

enum class NodeKind {
    document,
    paragraph,
    heading,
    list,
    item,
    blockQuote,
    thematicBreak,
    codeBlock,
    htmlBlock,
    table,
    tableRow,
    tableCell,
    text,
    softBreak,
    lineBreak,
    code,
    htmlInline,
    emphasis,
    strong,
    strikethrough,
    link,
    image,
    formula, // only with ParseOptions::formulas
    other,   // anything else the parser may produce (custom blocks, footnotes)
};

// The table extension's work grows with the square of a row's cells; a line
// with more cells than this is never read as a table row.
inline constexpr int maxTableColumns = 100;
// Cells all tables of one text may have; tables beyond it read as text. Even
// a short line adds a whole row of cells, so this is what bounds the work.
inline constexpr int maxTableCells = 20000;
// Marks that open an emphasis, a link or a tag one block may have; past them
// the rest of the block reads as text. The parser's work on a block grows
// faster than the openers it holds unpaired, so this is what bounds it.
inline constexpr int maxInlineOpeners = 10000;

// Levels of nested blocks and inlines a walk over the tree goes down. The
// tree itself has no bound (20 KB of ">" nest 20,000 quotes), and a walk that
// recurses would run out of stack long before; deeper content is read as text.
inline constexpr int maxNesting = 100;

struct ParseOptions
{
    // Single "$" spans ("$x^2$") become formula nodes; "$$" is plain text.
    bool formulas = false;
    // For a reader that takes a soft break for a line feed: a paragraph's
    // plain lines may come back as one text node holding their line feeds
    // instead of a text node and a soft break for each line.
    bool lineFeedsInText = false;
};

// A view of one node; valid while the Document that made it lives.
class Node
{
public:
    Node() = default;

    [[nodiscard]] bool isNull() const noexcept { return m_node == nullptr; }
    [[nodiscard]] NodeKind kind() const;

    [[nodiscard]] Node firstChild() const;
    [[nodiscard]] Node next() const;

    // Text of text, code, HTML and code-block nodes; the source of a formula.
    [[nodiscard]] QString literal() const;
    [[nodiscard]] int headingLevel() const;
    [[nodiscard]] bool isOrderedList() const;
    [[nodiscard]] int listStart() const;
    [[nodiscard]] bool isTaskItem() const;
    [[nodiscard]] bool isTaskChecked() const;
    // Destination of a link or image, exactly as written (not re-encoded).
    [[nodiscard]] QString url() const;
    [[nodiscard]] QString title() const; // of a link or image
    // A fenced code block's fence as written ("```", "~~~~"); empty when indented.
    [[nodiscard]] QString fence() const;
    [[nodiscard]] QString fenceInfo() const;
    [[nodiscard]] int tableColumns() const;

    // Source lines, counted from 1 (both inclusive); 0 when unknown.
    [[nodiscard]] int startLine() const;
    [[nodiscard]] int endLine() const;
    [[nodiscard]] int startColumn() const; // counted from 1, in bytes of UTF-8

    bool operator==(const Node&) const = default;

private:
    friend class Document;
    explicit Node(cmark_node* node)
        : m_node(node)
    {
    }
    cmark_node* m_node = nullptr;
};

// Raised only when the parser itself gives up (out of memory).
class MarkdownParseError : public AppException
{
public:
    using AppException::AppException;
};

class Document
{
public:
    [[nodiscard]] static Document parse(const QString& text, const ParseOptions& options = {});

    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    [[nodiscard]] Node root() const;

private:
    struct Tree; // the nodes and the memory they live in
    explicit Document(std::unique_ptr<Tree> tree);
    std::unique_ptr<Tree> m_tree;
};

} // namespace bw::platform::markdown

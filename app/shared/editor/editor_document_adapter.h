#pragma once

// Our node document laid out on a QTextDocument and read back from it. Every
// block of the tree, at any depth, is one text block whose format carries the
// node's type and attributes; runs carry their styles as character format
// properties, and the look is derived from those properties only. Dividers,
// images and tables are one object character in their own block.

#include <map>

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "app/shared/card_markdown/card_document.h"

namespace bw {

namespace editor_property {
inline constexpr int blockType = QTextFormat::UserProperty + 1;
inline constexpr int depth = QTextFormat::UserProperty + 2;
inline constexpr int level = QTextFormat::UserProperty + 3;
inline constexpr int number = QTextFormat::UserProperty + 4;
inline constexpr int checked = QTextFormat::UserProperty + 5;
inline constexpr int url = QTextFormat::UserProperty + 6;
inline constexpr int align = QTextFormat::UserProperty + 7;
inline constexpr int width = QTextFormat::UserProperty + 8;
inline constexpr int height = QTextFormat::UserProperty + 9;
inline constexpr int opaqueId = QTextFormat::UserProperty + 10; // a table kept whole

inline constexpr int bold = QTextFormat::UserProperty + 20;
inline constexpr int italic = QTextFormat::UserProperty + 21;
inline constexpr int underline = QTextFormat::UserProperty + 22;
inline constexpr int strikethrough = QTextFormat::UserProperty + 23;
inline constexpr int code = QTextFormat::UserProperty + 24;
inline constexpr int href = QTextFormat::UserProperty + 25;
inline constexpr int formula = QTextFormat::UserProperty + 26;
} // namespace editor_property

// Object characters of the block kinds that hold no text.
inline constexpr int dividerObjectType = QTextFormat::UserObject + 1;
inline constexpr int imageObjectType = QTextFormat::UserObject + 2;
inline constexpr int tableObjectType = QTextFormat::UserObject + 3;
// A formula run: one object character showing its source.
inline constexpr int formulaObjectType = QTextFormat::UserObject + 4;

inline constexpr double editorFontPixelSize = 16.5;
inline constexpr int editorIndentStep = 24;

// Tables are not edited cell by cell: the block holds an id into this store.
using OpaqueBlocks = std::map<int, Block>;

[[nodiscard]] bool isObjectBlockType(BlockType type);
// Nesting the card text reads back: list items hold list items, quotes and
// headings; every other nesting comes back flattened or merged.
[[nodiscard]] bool canHoldChildren(BlockType type);
[[nodiscard]] bool canBeNested(BlockType type);

// The block's node attributes (no text, no children) from its format.
[[nodiscard]] Block blockAttributes(const QTextBlockFormat& format);
[[nodiscard]] int blockDepth(const QTextBlockFormat& format);
// Writes type and attributes, and the margins that follow from them.
void setBlockAttributes(QTextBlockFormat& format, const Block& attributes, int depth);

[[nodiscard]] TextStyle charStyle(const QTextCharFormat& format);
// The character format for a style inside a block of this kind: the style's
// properties plus the look derived from them and from the block.
[[nodiscard]] QTextCharFormat charFormat(const TextStyle& style, const Block& blockAttributes);

// Writes a block's text (or its object character) at the cursor.
void insertBlockContent(QTextCursor& cursor, const Block& block);
// Starts a new text block after the cursor's for a node without its
// children, leaving the cursor at its end.
void insertBlockAfterCursor(QTextCursor& cursor, const Block& block, int depth, OpaqueBlocks& opaque);

// Replaces the whole content; the undo stack is cleared.
void loadDocument(QTextDocument& target, const CardDocument& document, OpaqueBlocks& opaque);
[[nodiscard]] CardDocument readDocument(const QTextDocument& source, const OpaqueBlocks& opaque);
// The blocks touched by [from, to), their text cut to the range and their
// depths counted from the first block's. An object block counts only when its
// character is inside the range. Text found in an object block is kept in its
// delta, for the writer to save.
[[nodiscard]] CardDocument readDocumentRange(const QTextDocument& source, const OpaqueBlocks& opaque, int from, int to);

} // namespace bw

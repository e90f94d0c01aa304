/*
 * Converts a tree of Block values to the flat list of paragraphs in a QTextDocument and back.
 * Loading walks the tree parent first and writes one text block per Block, storing type, depth and
 * attributes as custom format properties; reading rebuilds the nesting from those depths. Fonts,
 * margins and colours are derived from the same properties and are not read back. Tables appear as
 * a single object character, while their full Block sits in an OpaqueBlocks map under an id, so
 * loading and reading must share the same map.
 */
#include "app/shared/editor/editor_document_adapter.h"

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>

namespace bw {

namespace prop = editor_property;

namespace {

constexpr QChar objectChar = QChar::ObjectReplacementCharacter;

// Expects a type accepted by isObjectBlockType; anything other than a divider or image falls
// through to the table object.
int objectTypeFor(BlockType type)
{
    switch (type) {
    case BlockType::divider:
        return dividerObjectType;
    case BlockType::image:
        return imageObjectType;
    default:
        return tableObjectType;
    }
}

double headingPixelSize(int level)
{
    switch (level) {
    case 1:
        return 26;
    case 2:
        return 22;
    case 3:
        return 19;
    default:
        return 17;
    }
}

// Extra left margin that setBlockAttributes adds on top of the depth indent.
int markerWidth(BlockType type)
{
    switch (type) {
    case BlockType::bulletedList:
    case BlockType::numberedList:
    case BlockType::todoList:
        return 28;
    case BlockType::quote:
        return 16;
    default:
        return 0;
    }
}

Block attributesOnly(const Block& block)
{
    Block attributes = block;
    attributes.delta.clear();
    attributes.children.clear();
    return attributes;
}

// A table is copied whole into the map under an id one above the largest key: 1 for an empty map,
// 5 for keys 1 and 4. The id may be set before setBlockAttributes because that call clears it only
// for other types.
QTextBlockFormat blockFormatFor(const Block& block, int depth, OpaqueBlocks& opaque)
{
    QTextBlockFormat format;
    if (block.type == BlockType::table) {
        const int id = opaque.empty() ? 1 : opaque.rbegin()->first + 1;
        opaque[id] = block;
        format.setProperty(prop::opaqueId, id);
    }
    setBlockAttributes(format, attributesOnly(block), depth);
    return format;
}

// Carries the cursor and the first flag through one whole load, so each load needs a fresh
// instance.
struct Flattener
{
    QTextCursor& cursor;
    OpaqueBlocks& opaque;
    bool first = true;

    void add(const Block& block, int depth)
    {
        // A cleared QTextDocument still holds one empty text block. The first Block takes it over;
        // inserting instead would leave a blank paragraph at the top.
        if (first) {
            first = false;
            QTextBlockFormat format = blockFormatFor(block, depth, opaque);
            cursor.setBlockFormat(format);
            cursor.setBlockCharFormat(charFormat(TextStyle{}, blockAttributes(format)));
            insertBlockContent(cursor, block);
        } else {
            insertBlockAfterCursor(cursor, block, depth, opaque);
        }
        if (block.type == BlockType::table)
            return; // cells travel inside the kept table
        for (const auto& child : block.children)
            add(child, depth + 1);
    }
};

// The runs of the block's text inside [from, to) (document positions).
Delta readDelta(const QTextBlock& block, int from, int to)
{
    Delta delta;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        // Clips the fragment to the range. A fragment at position 10 with length 5 and a range of
        // [12, 20) gives start 12 and end 15, so mid(2, 3) is taken.
        const int start = std::max(from, fragment.position());
        const int end = std::min(to, fragment.position() + fragment.length());
        if (start >= end)
            continue;
        QString text = fragment.text().mid(start - fragment.position(), end - start);
        TextStyle style = charStyle(fragment.charFormat());
        // Equal adjacent formulas share one fragment, hence the count of object characters. The
        // formula itself comes from the style; the run's text is just a placeholder.
        if (style.formula) {
            // One formula run per object character; two never merge.
            for (qsizetype i = text.count(objectChar); i > 0; --i)
                delta.push_back({QStringLiteral("$"), style});
            continue;
        }
        // Reverses the newline mapping of insertBlockContent. Dropping object characters leaves
        // dividers, images and tables without text, so they yield no run.
        text.replace(QChar::LineSeparator, QChar(u'\n'));
        text.remove(objectChar);
        if (text.isEmpty())
            continue;
        // Fragments can differ in visual format yet carry the same stored style, so such
        // neighbours are joined into one run.
        if (!delta.empty() && delta.back().style == style)
            delta.back().text += text;
        else
            delta.push_back({text, std::move(style)});
    }
    return delta;
}

} // namespace

// Writes at the cursor and leaves children to the caller. An object block becomes one object
// character, whatever its delta holds.
void insertBlockContent(QTextCursor& cursor, const Block& block)
{
    if (isObjectBlockType(block.type)) {
        QTextCharFormat object;
        object.setObjectType(objectTypeFor(block.type));
        cursor.insertText(QString(objectChar), object);
        return;
    }
    // The stored marker of an empty paragraph is edited as an empty paragraph.
    if (block.plainText() == QString(QChar(u'\u2800')))
        return;
    // charFormat needs the type and level to pick heading fonts, but not the text or children.
    const Block attributes = attributesOnly(block);
    for (const auto& run : block.delta) {
        QTextCharFormat format = charFormat(run.style, attributes);
        if (run.style.formula) {
            format.setObjectType(formulaObjectType);
            cursor.insertText(QString(objectChar), format);
            continue;
        }
        QString text = run.text;
        // A plain newline passed to insertText would start a new text block and break the
        // one-to-one match with Block values.
        text.replace(QChar(u'\n'), QChar::LineSeparator);
        cursor.insertText(text, format);
    }
}

// Splits at the cursor, so any text to its right ends up in the new block. Children are not
// inserted; Flattener::add recurses for them.
void insertBlockAfterCursor(QTextCursor& cursor, const Block& block, int depth, OpaqueBlocks& opaque)
{
    const QTextBlockFormat format = blockFormatFor(block, depth, opaque);
    cursor.insertBlock(format, charFormat(TextStyle{}, blockAttributes(format)));
    insertBlockContent(cursor, block);
}

bool isObjectBlockType(BlockType type)
{
    return type == BlockType::divider || type == BlockType::image || type == BlockType::table;
}

bool canHoldChildren(BlockType type)
{
    return type == BlockType::bulletedList || type == BlockType::numberedList || type == BlockType::todoList;
}

// Wider than canHoldChildren: quotes and headings may sit inside a list item but take no children
// themselves.
bool canBeNested(BlockType type)
{
    return canHoldChildren(type) || type == BlockType::quote || type == BlockType::heading;
}

// Inverse of the property half of setBlockAttributes. Missing properties leave the Block defaults
// in place, and delta and children stay empty.
Block blockAttributes(const QTextBlockFormat& format)
{
    Block block;
    if (format.hasProperty(prop::blockType))
        block.type = static_cast<BlockType>(format.intProperty(prop::blockType));
    if (format.hasProperty(prop::level))
        block.level = format.intProperty(prop::level);
    if (format.hasProperty(prop::number))
        block.number = format.intProperty(prop::number);
    block.checked = format.boolProperty(prop::checked);
    block.url = format.stringProperty(prop::url);
    if (format.hasProperty(prop::align))
        block.align = static_cast<ImageAlign>(format.intProperty(prop::align));
    if (format.hasProperty(prop::width))
        block.width = format.doubleProperty(prop::width);
    if (format.hasProperty(prop::height))
        block.height = format.doubleProperty(prop::height);
    return block;
}

// A format without the property gives 0, which is top level.
int blockDepth(const QTextBlockFormat& format)
{
    return format.intProperty(prop::depth);
}

// Writes or clears each property, so a format that previously described another block type keeps
// no stale values. The layout settings below are then recomputed from the new attributes.
void setBlockAttributes(QTextBlockFormat& format, const Block& attributes, int depth)
{
    // An absent value removes the key instead of storing 0, because blockAttributes uses the key's
    // presence to tell unset from zero.
    const auto setOptional = [&format](int key, const auto& value) {
        if (value)
            format.setProperty(key, *value);
        else
            format.clearProperty(key);
    };
    format.setProperty(prop::blockType, static_cast<int>(attributes.type));
    format.setProperty(prop::depth, depth);
    setOptional(prop::level, attributes.level);
    setOptional(prop::number, attributes.number);
    format.setProperty(prop::checked, attributes.checked);
    if (attributes.type == BlockType::image) {
        format.setProperty(prop::url, attributes.url);
        format.setProperty(prop::align, static_cast<int>(attributes.align));
    } else {
        format.clearProperty(prop::url);
        format.clearProperty(prop::align);
    }
    setOptional(prop::width, attributes.width);
    setOptional(prop::height, attributes.height);
    if (attributes.type != BlockType::table)
        format.clearProperty(prop::opaqueId);

    format.setLeftMargin(depth * editorIndentStep + markerWidth(attributes.type));
    // Blocks drawn as one object take the object's height, without line spacing.
    const int lineHeight = isObjectBlockType(attributes.type) ? 100 : attributes.type == BlockType::heading ? 150 : 180;
    format.setLineHeight(lineHeight, QTextBlockFormat::ProportionalHeight);
    // Pictures and tables get the block padding; text blocks have none.
    const bool padded = attributes.type == BlockType::image || attributes.type == BlockType::table;
    format.setTopMargin(padded ? 6 : 0);
    format.setBottomMargin(padded ? 6 : 0);
    Qt::Alignment alignment = Qt::AlignLeft;
    if (attributes.type == BlockType::image)
        alignment = attributes.align == ImageAlign::left ? Qt::AlignLeft
            : attributes.align == ImageAlign::right      ? Qt::AlignRight
                                                         : Qt::AlignHCenter;
    format.setAlignment(alignment);
}

// Reads only the custom properties, not the font. Heading text is drawn bold, for example, but
// comes back as bold only if its style said so.
TextStyle charStyle(const QTextCharFormat& format)
{
    TextStyle style;
    style.bold = format.boolProperty(prop::bold);
    style.italic = format.boolProperty(prop::italic);
    style.underline = format.boolProperty(prop::underline);
    style.strikethrough = format.boolProperty(prop::strikethrough);
    style.code = format.boolProperty(prop::code);
    if (format.hasProperty(prop::href))
        style.href = format.stringProperty(prop::href);
    if (format.hasProperty(prop::formula))
        style.formula = format.stringProperty(prop::formula);
    return style;
}

// Stores the style as properties for charStyle, then derives the look from it. The look may go
// further than the style: a link is drawn underlined without its underline property being set.
QTextCharFormat charFormat(const TextStyle& style, const Block& blockAttributes)
{
    QTextCharFormat format;
    format.setProperty(prop::bold, style.bold);
    format.setProperty(prop::italic, style.italic);
    format.setProperty(prop::underline, style.underline);
    format.setProperty(prop::strikethrough, style.strikethrough);
    format.setProperty(prop::code, style.code);
    if (style.href)
        format.setProperty(prop::href, *style.href);
    if (style.formula)
        format.setProperty(prop::formula, *style.formula);

    const bool heading = blockAttributes.type == BlockType::heading;
    QFont font;
    // A heading without a level is sized as level 1, giving 26 pixels.
    font.setPixelSize(qRound(heading ? headingPixelSize(blockAttributes.level.value_or(1)) : editorFontPixelSize));
    if (style.code)
        font.setFamilies({QStringLiteral("monospace")});
    // Copies just the properties set on this font, so text that is not code does not get a family
    // forced on it.
    format.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    format.setFontWeight(style.bold || heading ? QFont::Bold : QFont::Normal);
    format.setFontItalic(style.italic);
    format.setFontUnderline(style.underline || style.href.has_value());
    format.setFontStrikeOut(style.strikethrough);
    if (style.code)
        format.setBackground(QColor(255, 255, 255, 0x1A));
    // The link colour wins over the code colour; linked code still keeps its monospace font and
    // background.
    if (style.href)
        format.setForeground(QColor(0x93, 0xC5, 0xFD));
    else if (style.code || style.formula)
        format.setForeground(QColor(0xFB, 0xBF, 0x24));
    return format;
}

void loadDocument(QTextDocument& target, const CardDocument& document, OpaqueBlocks& opaque)
{
    // Disabling undo also empties the undo stack, so a load cannot be undone back into the
    // previous document. The caller's setting is restored at the end.
    const bool undo = target.isUndoRedoEnabled();
    target.setUndoRedoEnabled(false);
    target.clear();
    // The old ids belonged to text blocks that were just cleared, so numbering can restart at 1.
    opaque.clear();
    target.setDocumentMargin(0);
    QTextCursor cursor(&target);
    cursor.beginEditBlock();
    Flattener flattener{cursor, opaque};
    for (const auto& block : document.blocks)
        flattener.add(block, 0);
    // The remaining empty text block still needs its properties and font. Reading it back yields
    // one default Block, not an empty list.
    if (document.blocks.empty()) {
        QTextBlockFormat format;
        setBlockAttributes(format, Block{}, 0);
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(charFormat(TextStyle{}, Block{}));
    }
    cursor.endEditBlock();
    target.setUndoRedoEnabled(undo);
}

CardDocument readDocument(const QTextDocument& source, const OpaqueBlocks& opaque)
{
    return readDocumentRange(source, opaque, 0, source.characterCount());
}

// Reads text in [from, to) and nests blocks relative to the depth of the first one. A text block
// starting exactly at to is still included, with no text: for "ab" at 0 and "cd" at 3, the range
// [1, 3) gives "b" and an empty block.
CardDocument readDocumentRange(const QTextDocument& source, const OpaqueBlocks& opaque, int from, int to)
{
    CardDocument document;
    // The open parent at every depth while walking in document order.
    std::vector<std::vector<Block>*> levels{&document.blocks};
    const QTextBlock first = source.findBlock(from);
    const int baseDepth = blockDepth(first.blockFormat());
    for (QTextBlock textBlock = first; textBlock.isValid() && textBlock.position() <= to;
         textBlock = textBlock.next()) {
        const QTextBlockFormat format = textBlock.blockFormat();
        Block block = blockAttributes(format);
        if (isObjectBlockType(block.type) && (textBlock.position() < from || textBlock.position() >= to))
            continue; // its character is outside the range
        Delta delta = readDelta(textBlock, from, to);
        if (block.type == BlockType::table) {
            // The kept copy replaces the block built from the format, bringing its cells along. A
            // table whose id is not in the map is left out of the result.
            const auto kept = opaque.find(format.intProperty(prop::opaqueId));
            if (kept == opaque.end())
                continue;
            block = kept->second;
        }
        // A table's object character yields no runs, so an empty delta must not overwrite the one
        // in the kept copy.
        if (!delta.empty())
            block.delta = std::move(delta);
        // Limits a block to one level below its predecessor. With a first depth of 1, the depths
        // 1, 3, 2, 0 become 0, 1, 1, 0.
        const int depth = std::clamp(blockDepth(format) - baseDepth, 0, static_cast<int>(levels.size()) - 1);
        // Must come before the push_back, which may move the siblings in memory and invalidate
        // pointers to their children. Shrinking drops those deeper pointers first; the remaining
        // ones point to vectors whose owners do not move.
        levels.resize(depth + 1);
        levels[depth]->push_back(std::move(block));
        levels.push_back(&levels[depth]->back().children);
    }
    return document;
}

} // namespace bw

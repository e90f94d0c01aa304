/*
 * Turns a card document into JSON text and supplies small block builders. documentToJson walks the
 * top-level blocks, blockJson calls itself for each child, and runJson writes each styled run.
 * Parts that carry nothing, such as a plain style or an empty list of runs or children, are left
 * out of the output.
 */
#include "app/shared/card_markdown/card_document.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace bw {

namespace {

using platform::Json;
using platform::jsonText;

const char* typeName(BlockType type)
{
    // There is no default case, so a compiler can warn when a new BlockType is not handled; the
    // return after the switch serves a value that matches no case.
    switch (type) {
    case BlockType::paragraph:
        return "paragraph";
    case BlockType::heading:
        return "heading";
    case BlockType::bulletedList:
        return "bulleted_list";
    case BlockType::numberedList:
        return "numbered_list";
    case BlockType::todoList:
        return "todo_list";
    case BlockType::quote:
        return "quote";
    case BlockType::divider:
        return "divider";
    case BlockType::image:
        return "image";
    case BlockType::table:
        return "table";
    case BlockType::tableCell:
        return "table/cell";
    }
    return "unknown";
}

const char* alignName(ImageAlign align)
{
    switch (align) {
    case ImageAlign::left:
        return "left";
    case ImageAlign::center:
        return "center";
    case ImageAlign::right:
        return "right";
    }
    return "center";
}

Json runJson(const TextRun& run)
{
    Json out = Json::object();
    out["insert"] = jsonText(run.text);
    const TextStyle& s = run.style;
    // isPlain compares all members with a default style. A member added to TextStyle therefore
    // also needs a line below, or a run using only that one would get an empty "attributes"
    // object.
    if (s.isPlain())
        return out;
    Json attributes = Json::object();
    if (s.bold)
        attributes["bold"] = true;
    if (s.italic)
        attributes["italic"] = true;
    if (s.underline)
        attributes["underline"] = true;
    if (s.strikethrough)
        attributes["strikethrough"] = true;
    if (s.code)
        attributes["code"] = true;
    if (s.href)
        attributes["href"] = jsonText(*s.href);
    if (s.formula)
        attributes["formula"] = jsonText(*s.formula);
    out["attributes"] = std::move(attributes);
    return out;
}

Json blockJson(const Block& block)
{
    Json out = Json::object();
    out["type"] = typeName(block.type);
    Json attributes = Json::object();
    // Only the members that belong to the block's type are written, so a url set on a paragraph
    // does not show. A heading without level gets no "attributes" at all, while a to-do item has
    // "checked" even when false.
    switch (block.type) {
    case BlockType::heading:
        if (block.level)
            attributes["level"] = *block.level;
        break;
    case BlockType::numberedList:
        if (block.number)
            attributes["number"] = *block.number;
        break;
    case BlockType::todoList:
        attributes["checked"] = block.checked;
        break;
    case BlockType::image:
        attributes["url"] = jsonText(block.url);
        attributes["align"] = alignName(block.align);
        if (block.width)
            attributes["width"] = *block.width;
        if (block.height)
            attributes["height"] = *block.height;
        break;
    case BlockType::table:
        attributes["rowsLen"] = block.rowsLen;
        attributes["colsLen"] = block.colsLen;
        break;
    case BlockType::tableCell:
        attributes["rowPosition"] = block.rowPosition;
        attributes["colPosition"] = block.colPosition;
        break;
    default:
        break;
    }
    if (!attributes.empty())
        out["attributes"] = std::move(attributes);
    if (!block.delta.empty()) {
        Json delta = Json::array();
        for (const TextRun& run : block.delta)
            delta.push_back(runJson(run));
        out["delta"] = std::move(delta);
    }
    if (!block.children.empty()) {
        Json children = Json::array();
        for (const Block& child : block.children)
            children.push_back(blockJson(child));
        out["children"] = std::move(children);
    }
    return out;
}

} // namespace

QString Block::plainText() const
{
    // Covers this block's own runs, not its children, so a table cell whose text sits in child
    // paragraphs gives "".
    QString out;
    for (const TextRun& run : delta)
        out += run.text;
    return out;
}

Block paragraphBlock(Delta delta, std::vector<Block> children)
{
    Block block;
    block.delta = std::move(delta);
    block.children = std::move(children);
    return block;
}

Block paragraphBlock(const QString& text)
{
    // An empty text gives no runs instead of one empty run, so the result equals paragraphBlock()
    // and its JSON has no "delta".
    return paragraphBlock(text.isEmpty() ? Delta{} : Delta{TextRun{text}});
}

Block imageBlock(const QString& url)
{
    Block block;
    block.type = BlockType::image;
    block.url = url;
    return block;
}

QString documentToJson(const CardDocument& document)
{
    Json blocks = Json::array();
    for (const Block& block : document.blocks)
        blocks.push_back(blockJson(block));
    Json root = Json::object();
    root["document"] = std::move(blocks);
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would
    // throw; `false` keeps non-ASCII text unescaped.
    return QString::fromStdString(root.dump(2, ' ', false, Json::error_handler_t::replace));
}

} // namespace bw

// Document to stored card text.
#include "app/shared/card_markdown/card_markdown.h"

#include <algorithm>
#include <optional>

#include <QStringList>

#include "app/utils/logging/app_logger.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int maxHeadingLevel = 6;

bool ownsNoChildren(BlockType type)
{
    return type == BlockType::heading || type == BlockType::divider || type == BlockType::image
        || type == BlockType::table;
}

// Children of blocks that cannot hold any are written as their following
// siblings, so no text is lost at the next save.
std::vector<const Block*> flattenSiblings(const std::vector<Block>& blocks)
{
    std::vector<const Block*> out;
    out.reserve(blocks.size());
    const auto add = [&out](const auto& self, const Block& block) -> void {
        if (block.type == BlockType::tableCell)
            return; // only meaningful inside a table
        out.push_back(&block);
        if (ownsNoChildren(block.type)) {
            for (const Block& child : block.children)
                self(self, child);
        }
    };
    for (const Block& block : blocks)
        add(add, block);
    return out;
}

qsizetype leadingSpaces(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

qsizetype trailingSpaces(const QString& text, qsizetype from)
{
    qsizetype i = text.size();
    while (i > from && text.at(i - 1).isSpace())
        --i;
    return text.size() - i;
}

void writeRun(const TextRun& run, QString& out)
{
    const TextStyle& s = run.style;
    const bool isFormula = s.formula.has_value();
    const QString text = isFormula && !s.formula->isEmpty() ? *s.formula : run.text;
    if (text.isEmpty())
        return;
    if (s.isPlain()) {
        out += text;
        return;
    }
    // Edge spaces go outside the markers: "** a**" would not read back as bold.
    qsizetype lead = 0;
    qsizetype trail = 0;
    if (!isFormula) {
        lead = leadingSpaces(text);
        trail = trailingSpaces(text, lead);
    }
    const QString core = text.mid(lead, text.size() - lead - trail);
    out += text.left(lead);
    if (core.isEmpty()) {
        out += text.right(trail);
        return;
    }
    // "*" rather than "_" for italics: "_" between CJK letters is no emphasis.
    const QString emphasis = s.bold && s.italic ? u"***"_s : s.bold ? u"**"_s : s.italic ? u"*"_s : QString();
    out += emphasis;
    if (s.strikethrough)
        out += u"~~"_s;
    if (s.underline)
        out += u"<u>"_s;
    if (s.code)
        out += u'`';
    if (s.href)
        out += u'[';
    if (isFormula)
        out += u'$'; // innermost on both sides, so a styled formula reads back
    out += core;
    if (isFormula)
        out += u'$';
    if (s.href)
        out += u"]("_s + *s.href + u')';
    if (s.code)
        out += u'`';
    if (s.underline)
        out += u"</u>"_s;
    if (s.strikethrough)
        out += u"~~"_s;
    out += emphasis;
    out += text.right(trail);
}

QString writeInline(const Delta& delta)
{
    QString out;
    for (const TextRun& run : delta)
        writeRun(run, out);
    return out;
}

QString writeBlocks(const std::vector<Block>& blocks);

QString writeNested(const std::vector<Block>& children)
{
    if (children.empty())
        return {};
    const QString text = writeBlocks(children);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        const bool hasBreak = end >= 0;
        if (!hasBreak)
            end = text.size();
        if (end > start)
            out += u'\t';
        out += QStringView(text).mid(start, end - start);
        if (hasBreak)
            out += u'\n';
        start = end + 1;
    }
    return out;
}

QString writeTable(const Block& table)
{
    const int rows = table.rowsLen;
    const int cols = table.colsLen;
    if (rows <= 0 || cols <= 0)
        return {};
    std::vector<const Block*> grid(static_cast<size_t>(rows) * static_cast<size_t>(cols), nullptr);
    for (const Block& cell : table.children) {
        if (cell.type == BlockType::tableCell && cell.rowPosition >= 0 && cell.rowPosition < rows
            && cell.colPosition >= 0 && cell.colPosition < cols)
            grid[static_cast<size_t>(cell.rowPosition) * static_cast<size_t>(cols)
                 + static_cast<size_t>(cell.colPosition)] = &cell;
    }
    QStringList lines;
    for (int r = 0; r < rows; ++r) {
        QString line;
        for (int c = 0; c < cols; ++c) {
            QString cellText;
            if (const Block* cell = grid[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)]) {
                for (const Block& paragraph : cell->children)
                    cellText += writeInline(paragraph.delta);
            }
            line += cellText.isEmpty() ? u"| "_s : u'|' + cellText;
        }
        line += u'|';
        lines.append(line);
    }
    lines.insert(1, u"|-"_s.repeated(cols - 1) + u"|-|"_s);
    return lines.join(u'\n');
}

// Text an object block should not hold (an editing fault) is not dropped: it
// is written as a paragraph after the object. None when there is none.
std::optional<std::vector<Block>> withObjectTextRescued(const std::vector<Block>& blocks)
{
    const auto holdsText = [](const Block& block) {
        return (block.type == BlockType::divider || block.type == BlockType::image || block.type == BlockType::table)
            && !block.delta.empty();
    };
    if (std::none_of(blocks.begin(), blocks.end(), holdsText))
        return std::nullopt;
    std::vector<Block> rescued;
    rescued.reserve(blocks.size() + 1);
    for (const Block& block : blocks) {
        rescued.push_back(block);
        if (!holdsText(block))
            continue;
        Block paragraph = paragraphBlock(std::move(rescued.back().delta));
        rescued.back().delta.clear();
        AppLogger::e(u"卡片文本：对象块中有文字，已另起一段保存"_s);
        rescued.push_back(std::move(paragraph));
    }
    return rescued;
}

// One block; `hasNext` is whether another block follows at this level.
QString writeBlock(const Block& block, bool hasNext)
{
    switch (block.type) {
    case BlockType::paragraph:
        return EmptyParagraphPreservingTextNodeParser::transform(block);
    case BlockType::heading: {
        const int level = std::clamp(block.level.value_or(1), 1, maxHeadingLevel);
        return QString(level, u'#') + u' ' + writeInline(block.delta) + (hasNext ? u"\n"_s : QString());
    }
    case BlockType::bulletedList:
        return u"* "_s + writeInline(block.delta) + u'\n' + writeNested(block.children);
    case BlockType::numberedList:
        return QString::number(block.number.value_or(1)) + u". "_s + writeInline(block.delta) + u'\n'
            + writeNested(block.children);
    case BlockType::todoList:
        return (block.checked ? u"- [x]"_s : u"- [ ]"_s) + u' ' + writeInline(block.delta) + u'\n'
            + writeNested(block.children);
    case BlockType::quote:
        return u"> "_s + writeInline(block.delta) + u'\n' + writeNested(block.children);
    case BlockType::divider:
        return u"---\n"_s;
    case BlockType::image:
        return BlockImageNodeParser::transform(block);
    case BlockType::table: {
        const QString table = writeTable(block);
        return table.isEmpty() || !hasNext ? table : table + u'\n';
    }
    case BlockType::tableCell:
        break;
    }
    return {};
}

QString writeBlocks(const std::vector<Block>& blocks)
{
    if (auto rescued = withObjectTextRescued(blocks))
        return writeBlocks(*rescued);
    const std::vector<const Block*> siblings = flattenSiblings(blocks);
    QString out;
    bool wroteAny = false;
    for (size_t i = 0; i < siblings.size(); ++i) {
        const QString text = writeBlock(*siblings[i], i + 1 < siblings.size());
        if (text.isEmpty())
            continue; // a block without a written form takes no separator either
        if (wroteAny)
            out += u'\n';
        out += text;
        wroteAny = true;
    }
    return out;
}

} // namespace

QString EmptyParagraphPreservingTextNodeParser::transform(const Block& paragraph)
{
    const QString text = writeInline(paragraph.delta) + u'\n' + writeNested(paragraph.children);
    if (text.trimmed().isEmpty())
        return QString(QChar(emptyParagraphMarker)) + u'\n';
    return text;
}

QString BlockImageNodeParser::transform(const Block& image)
{
    return u"![]("_s + image.url + u")\n"_s;
}

QString documentToCompatibleMarkdown(const CardDocument& document)
{
    return writeBlocks(document.blocks);
}

} // namespace bw

// Stored card text to a document.
#include "app/shared/card_markdown/card_markdown.h"

#include <algorithm>

#include <QRegularExpression>
#include <QStringList>

#include "app/shared/text/local_image_service.h"
#include "platform/markdown/markdown.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::markdown::Node;
using platform::markdown::NodeKind;

namespace {

// Far beyond anything the editor writes; deeper input is refused instead of
// exhausting the stack.
using platform::markdown::maxNesting;

[[noreturn]] void throwTooDeep()
{
    throw CardMarkdownError(u"卡片内容嵌套过深，无法读取"_s);
}

// --- pre-pass ---------------------------------------------------------------

// An image reference "![alt](destination)" as the pre-pass sees it: the alt
// text runs to the first "]", the destination (not empty) to the first ")".
// Found with look-ups of the next "]" and ")" so that any text is scanned once.
class ImageReferences
{
public:
    explicit ImageReferences(const QString& text)
        : m_text(text)
        , m_nextBracket(nextOf(text, u']'))
        , m_nextParen(nextOf(text, u')'))
    {
    }

    // The end of the reference starting at `at` ("!["), or -1 when there is none.
    [[nodiscard]] qsizetype endAt(qsizetype at) const
    {
        const qsizetype n = m_text.size();
        if (at + 1 >= n || m_text.at(at) != u'!' || m_text.at(at + 1) != u'[')
            return -1;
        const qsizetype close = m_nextBracket[static_cast<size_t>(at + 2)];
        if (close < 0 || close + 1 >= n || m_text.at(close + 1) != u'(')
            return -1;
        const qsizetype paren = m_nextParen[static_cast<size_t>(close + 2)];
        if (paren < 0 || paren == close + 2)
            return -1;
        return paren + 1;
    }
    // Where the destination of the reference at `at` starts.
    [[nodiscard]] qsizetype destinationAt(qsizetype at) const { return m_nextBracket[static_cast<size_t>(at + 2)] + 2; }

private:
    static std::vector<qsizetype> nextOf(const QString& text, QChar c)
    {
        std::vector<qsizetype> next(static_cast<size_t>(text.size()) + 2, -1);
        for (qsizetype i = text.size() - 1; i >= 0; --i)
            next[static_cast<size_t>(i)] = text.at(i) == c ? i : next[static_cast<size_t>(i) + 1];
        return next;
    }

    const QString& m_text;
    std::vector<qsizetype> m_nextBracket;
    std::vector<qsizetype> m_nextParen;
};

// Gives every image reference that follows a character on its line, or starts
// the line directly below one, a paragraph of its own (a blank line before it).
// `belowLine` takes the second kind only, as the first of the two passes.
QString moveImagesOnce(const QString& text, bool belowLine)
{
    if (!text.contains(u"!["_s))
        return text;
    const ImageReferences references(text);
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0; // a match may not start inside the previous one
    for (qsizetype at = text.indexOf(u"!["_s); at >= 0; at = text.indexOf(u"!["_s, at + 1)) {
        const qsizetype lead = belowLine ? at - 2 : at - 1; // the character the match starts with
        if (lead < from)
            continue;
        if (belowLine ? text.at(at - 1) != u'\n' || text.at(lead) == u'\n' : text.at(lead) == u'\n')
            continue;
        const qsizetype end = references.endAt(at);
        if (end < 0)
            continue;
        out += QStringView(text).mid(copied, lead + 1 - copied);
        out += u"\n\n"_s;
        out += QStringView(text).mid(at, end - at);
        copied = end;
        from = end;
        at = end - 1;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

QString moveImages(const QString& text)
{
    return moveImagesOnce(moveImagesOnce(text, true), false);
}

// The "[" of each line start that CommonMark would take for a link reference
// definition (and then show nothing of): "[label]: …", also after
// indentation, quote markers or a list marker.
const QRegularExpression& definitionLineStart()
{
    static const QRegularExpression re(uR"(^(?:[ \t]*(?:>|(?:[*+-]|\d{1,9}[.)])[ \t]))*[ \t]*\[)"_s,
                                       QRegularExpression::MultilineOption);
    return re;
}

// Percent-encodes space, back-slash and non-ASCII, keeping existing escapes.
QString normalizeDestination(const QString& destination)
{
    QString out;
    out.reserve(destination.size());
    const auto encodeByte = [&out](unsigned char byte) {
        static constexpr char hex[] = "0123456789ABCDEF";
        out += u'%';
        out += QLatin1Char(hex[byte >> 4]);
        out += QLatin1Char(hex[byte & 0xF]);
    };
    for (qsizetype i = 0; i < destination.size(); ++i) {
        const QChar c = destination.at(i);
        if (c == u' ' || c == u'\\') {
            encodeByte(static_cast<unsigned char>(c.unicode()));
        } else if (c.unicode() < 0x80) {
            out += c;
        } else {
            qsizetype length = 1;
            if (c.isHighSurrogate() && i + 1 < destination.size() && destination.at(i + 1).isLowSurrogate())
                length = 2;
            for (const char byte : QStringView(destination).mid(i, length).toUtf8())
                encodeByte(static_cast<unsigned char>(byte));
            i += length - 1;
        }
    }
    return out;
}

// Escapes the "[" of every definition: its label may run over lines, up to
// 999 characters and no blank line, to the first "]" no backslash escapes,
// and a ":" follows. Where each label ends is looked up, so that any text is
// scanned once.
QString escapeDefinitions(const QString& text)
{
    // Every definition has its label's "]" before a ":"; without one, the
    // search over every line that starts with "[" would find nothing.
    if (!text.contains(u"]:"_s))
        return text;
    auto it = definitionLineStart().globalMatch(text);
    if (!it.hasNext())
        return text;
    const qsizetype n = text.size();
    std::vector<qsizetype> nextClose(static_cast<size_t>(n) + 1, -1);
    {
        std::vector<bool> escaped(static_cast<size_t>(n) + 1, false);
        for (qsizetype i = 1; i < n; ++i)
            escaped[static_cast<size_t>(i)] = text.at(i - 1) == u'\\' && !escaped[static_cast<size_t>(i) - 1];
        for (qsizetype i = n - 1; i >= 0; --i) {
            const bool closes = text.at(i) == u']' && !escaped[static_cast<size_t>(i)];
            nextClose[static_cast<size_t>(i)] = closes ? i : nextClose[static_cast<size_t>(i) + 1];
        }
    }
    // Blank lines begun before each place.
    std::vector<int> blanks(static_cast<size_t>(n) + 1, 0);
    int count = 0;
    for (qsizetype start = 0; start <= n;) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = n;
        std::fill(blanks.begin() + start, blanks.begin() + end + 1, count);
        if (QStringView(text).mid(start, end - start).trimmed().isEmpty())
            ++count;
        start = end + 1;
    }
    QString out;
    qsizetype copied = 0;
    while (it.hasNext()) {
        const qsizetype open = it.next().capturedEnd() - 1;
        const qsizetype close = nextClose[static_cast<size_t>(open) + 1];
        if (close < 0 || close - open - 1 > 999 || close + 1 >= n || text.at(close + 1) != u':'
            || blanks[static_cast<size_t>(close)] != blanks[static_cast<size_t>(open)])
            continue;
        out += QStringView(text).mid(copied, open - copied);
        out += u'\\';
        copied = open;
    }
    if (out.isEmpty())
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// Changes that keep the line count, so source lines stay comparable.
QString prepareForParser(const QString& text)
{
    if (!text.contains(u"!["_s))
        return escapeDefinitions(text);
    const ImageReferences references(text);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u"!["_s); at >= 0; at = text.indexOf(u"!["_s, at + 1)) {
        const qsizetype end = references.endAt(at);
        if (end < 0)
            continue;
        const qsizetype destination = references.destinationAt(at);
        out += QStringView(text).mid(copied, destination - copied);
        out += normalizeDestination(text.mid(destination, end - 1 - destination));
        out += u')';
        copied = end;
        at = end - 1;
    }
    if (copied > 0) {
        out += QStringView(text).mid(copied);
    } else {
        out = text;
    }
    return escapeDefinitions(out);
}

// --- inline content -----------------------------------------------------------

struct InlineItem
{
    enum class Kind { run, lineBreak, image };
    Kind kind = Kind::run;
    TextRun run = {};
    QString url = {};
    QString caption = {}; // an image's alternative text and title, kept as text beside it
};

using InlineItems = std::vector<InlineItem>;

enum class ImageHandling { asItems, asText };

void appendRun(InlineItems& out, const QString& text, const TextStyle& style)
{
    if (text.isEmpty())
        return;
    // Runs of one style are joined later anyway; joined here, a card of short
    // lines does not hold an item for every line and its break.
    if (!out.empty() && out.back().kind == InlineItem::Kind::run && out.back().run.style == style && !style.formula) {
        out.back().run.text += text;
        return;
    }
    InlineItem item;
    item.run = TextRun{text, style};
    out.push_back(std::move(item));
}

bool isBreak(const Node& node)
{
    const NodeKind kind = node.kind();
    return kind == NodeKind::softBreak || kind == NodeKind::lineBreak;
}

bool isHtml(const Node& node, QStringView tag)
{
    return node.kind() == NodeKind::htmlInline && node.literal() == tag;
}

void collectRange(Node from, const Node& until, const TextStyle& style, ImageHandling images, int depth,
                  InlineItems& out);

// The text below a node (an image's alternative text), without styles.
QString plainTextOf(const Node& node, int depth)
{
    if (depth > maxNesting)
        throwTooDeep();
    QString out;
    for (Node child = node.firstChild(); !child.isNull(); child = child.next()) {
        switch (child.kind()) {
        case NodeKind::text:
        case NodeKind::code:
        case NodeKind::htmlInline:
        case NodeKind::formula:
            out += child.literal();
            break;
        case NodeKind::softBreak:
        case NodeKind::lineBreak:
            out += u' ';
            break;
        default:
            out += plainTextOf(child, depth + 1);
            break;
        }
    }
    return out;
}

// `kind` is the node's, found once by the caller (a card of short lines is a
// node or two for every line).
void collectNode(const Node& node, NodeKind kind, const TextStyle& style, ImageHandling images, int depth,
                 InlineItems& out)
{
    if (depth > maxNesting)
        throwTooDeep();
    TextStyle inner = style;
    switch (kind) {
    case NodeKind::text:
        appendRun(out, node.literal(), style);
        return;
    case NodeKind::softBreak:
        appendRun(out, u"\n"_s, style);
        return;
    case NodeKind::lineBreak:
        out.push_back(InlineItem{InlineItem::Kind::lineBreak});
        return;
    case NodeKind::code:
        inner.code = true;
        appendRun(out, node.literal(), inner);
        return;
    case NodeKind::formula:
        inner.formula = node.literal();
        appendRun(out, u"$"_s, inner);
        return;
    case NodeKind::image: {
        const QString alt = plainTextOf(node, depth + 1);
        const QString title = node.title();
        if (images == ImageHandling::asItems) {
            InlineItem item;
            item.kind = InlineItem::Kind::image;
            item.url = node.url();
            item.caption = title.isEmpty() ? alt : (alt.isEmpty() ? title : alt + u' ' + title);
            out.push_back(std::move(item));
        } else {
            appendRun(out,
                      u"!["_s + alt + u"]("_s + node.url() + (title.isEmpty() ? QString() : u" \""_s + title + u'"')
                          + u')',
                      style);
        }
        return;
    }
    case NodeKind::emphasis:
        inner.italic = true;
        break;
    case NodeKind::strong:
        inner.bold = true;
        break;
    case NodeKind::strikethrough:
        inner.strikethrough = true;
        break;
    case NodeKind::link:
        inner.href = normalizeDestination(node.url());
        break;
    default:
        if (node.firstChild().isNull()) {
            appendRun(out, node.literal(), style);
            return;
        }
        break;
    }
    // Images below a style or a link are not split out; they stay as text.
    if (kind != NodeKind::link) {
        collectRange(node.firstChild(), Node(), inner, ImageHandling::asText, depth + 1, out);
        return;
    }
    InlineItems text;
    collectRange(node.firstChild(), Node(), inner, ImageHandling::asText, depth + 1, text);
    // A link without text, or with blanks only (they are not written), shows
    // its target instead.
    const bool blank = std::all_of(text.begin(), text.end(), [](const InlineItem& item) {
        return item.kind == InlineItem::Kind::run && item.run.text.trimmed().isEmpty();
    });
    if (blank) {
        appendRun(out, node.url(), inner);
    } else {
        for (InlineItem& item : text) {
            if (item.kind == InlineItem::Kind::run)
                appendRun(out, item.run.text, item.run.style);
            else
                out.push_back(std::move(item));
        }
    }
    // A link's title has no place in the document: it follows the link as text.
    if (const QString title = node.title(); !title.isEmpty())
        appendRun(out, u" \""_s + title + u'"', style);
}

void collectRange(Node from, const Node& until, const TextStyle& style, ImageHandling images, int depth,
                  InlineItems& out)
{
    Node node = from;
    for (; !node.isNull() && node != until; node = node.next()) {
        const NodeKind kind = node.kind();
        if (kind == NodeKind::htmlInline && node.literal() == u"<u>")
            break;
        collectNode(node, kind, style, images, depth, out);
    }
    if (node.isNull() || node == until)
        return;
    // From the first "<u>" on, pair the tags in one pass over the siblings.
    std::vector<Node> siblings;
    for (; !node.isNull() && node != until; node = node.next())
        siblings.push_back(node);
    // For each "<u>", the nearest "</u>" on the same line; unpaired tags stay text.
    const auto count = static_cast<qsizetype>(siblings.size());
    std::vector<qsizetype> closeAfter(siblings.size() + 1, -1);
    for (qsizetype i = count - 2; i >= 0; --i) {
        const Node& after = siblings[static_cast<size_t>(i) + 1];
        if (isHtml(after, u"</u>"))
            closeAfter[static_cast<size_t>(i)] = i + 1;
        else if (!isBreak(after))
            closeAfter[static_cast<size_t>(i)] = closeAfter[static_cast<size_t>(i) + 1];
    }
    for (size_t i = 0; i < siblings.size(); ++i) {
        const Node& sibling = siblings[i];
        if (isHtml(sibling, u"<u>") && closeAfter[i] >= 0) {
            TextStyle underlined = style;
            underlined.underline = true;
            const auto close = static_cast<size_t>(closeAfter[i]);
            for (size_t k = i + 1; k < close; ++k)
                collectNode(siblings[k], siblings[k].kind(), underlined, images, depth + 1, out);
            i = close;
            continue;
        }
        collectNode(sibling, sibling.kind(), style, images, depth, out);
    }
}

Delta toDelta(InlineItems::const_iterator begin, InlineItems::const_iterator end)
{
    Delta delta;
    for (auto it = begin; it != end; ++it) {
        if (it->kind != InlineItem::Kind::run)
            continue;
        const TextRun& run = it->run;
        if (!delta.empty() && delta.back().style == run.style && !run.style.formula)
            delta.back().text += run.text;
        else
            delta.push_back(run);
    }
    return delta;
}

Delta inlineDelta(const Node& parent, int depth)
{
    InlineItems items;
    collectRange(parent.firstChild(), Node(), TextStyle{}, ImageHandling::asText, depth + 1, items);
    for (InlineItem& item : items) {
        if (item.kind == InlineItem::Kind::lineBreak)
            item = InlineItem{InlineItem::Kind::run, TextRun{u"\n"_s, {}}, {}};
    }
    return toDelta(items.cbegin(), items.cend());
}

QString plainText(const Delta& delta)
{
    QString out;
    for (const TextRun& run : delta)
        out += run.text;
    return out;
}

void trimEdge(Delta& delta, bool front)
{
    while (!delta.empty()) {
        TextRun& run = front ? delta.front() : delta.back();
        if (run.style.formula)
            return;
        qsizetype spaces = 0;
        const QString& t = run.text;
        if (front) {
            while (spaces < t.size() && t.at(spaces).isSpace())
                ++spaces;
        } else {
            while (spaces < t.size() && t.at(t.size() - 1 - spaces).isSpace())
                ++spaces;
        }
        if (spaces < t.size()) {
            run.text = front ? t.mid(spaces) : t.left(t.size() - spaces);
            return;
        }
        delta.erase(front ? delta.begin() : delta.end() - 1);
    }
}

// One paragraph per segment between hard breaks.
void appendSegments(InlineItems::const_iterator begin, InlineItems::const_iterator end, bool trimFront, bool trimBack,
                    bool keepOneEmpty, std::vector<Block>& out)
{
    std::vector<Delta> segments;
    auto start = begin;
    for (auto it = begin;; ++it) {
        if (it == end || it->kind == InlineItem::Kind::lineBreak) {
            segments.push_back(toDelta(start, it));
            if (it == end)
                break;
            start = it + 1;
        }
    }
    if (trimFront)
        trimEdge(segments.front(), true);
    if (trimBack)
        trimEdge(segments.back(), false);
    bool wroteAny = false;
    for (Delta& segment : segments) {
        if (segment.empty())
            continue;
        if (trimFront || trimBack) {
            // Text beside an image is kept only when it shows something.
            if (plainText(segment).trimmed().isEmpty())
                continue;
        }
        out.push_back(paragraphBlock(std::move(segment)));
        wroteAny = true;
    }
    if (!wroteAny && keepOneEmpty)
        out.push_back(paragraphBlock());
}

// --- blocks -------------------------------------------------------------------

// The source's lines, cut out only when asked for: most blocks never need
// theirs, and a card of short lines has a great many.
class SourceLines
{
public:
    explicit SourceLines(const QString& text)
        : m_text(text)
    {
        m_starts.push_back(0);
        for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
            m_starts.push_back(at + 1);
    }

    [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(m_starts.size()); }
    [[nodiscard]] QString at(qsizetype i) const
    {
        const qsizetype start = m_starts[static_cast<size_t>(i)];
        const qsizetype end = i + 1 < size() ? m_starts[static_cast<size_t>(i) + 1] - 1 : m_text.size();
        return m_text.mid(start, end - start);
    }

private:
    QString m_text;
    std::vector<qsizetype> m_starts;
};

class Reader
{
public:
    explicit Reader(const QString& source)
        : m_lines(source)
    {
    }

    std::vector<Block> readBlock(const Node& node, int depth) const;

private:
    Block literalBlock(const Node& node, int depth) const;
    Block listItem(const Node& list, const Node& item, int depth) const;
    bool isCheckedInSource(const Node& item) const;
    Block table(const Node& node, int depth) const;
    QStringList tableLines(const Node& node) const;
    void quoteText(const Node& node, int depth, Delta& out) const;

    SourceLines m_lines;
};

// A block the document has no block for, as one paragraph holding its text
// as written. Only a top-level block's source lines are its own; inside a
// quote or an item they carry the container's markers, so there the text is
// rebuilt from the block's content.
Block Reader::literalBlock(const Node& node, int depth) const
{
    QStringList lines;
    const int first = node.startLine();
    const int last = std::min<int>(node.endLine(), static_cast<int>(m_lines.size()));
    if (node.kind() == NodeKind::htmlBlock) {
        lines = node.literal().split(u'\n');
    } else if (node.kind() == NodeKind::codeBlock && (depth > 0 || first < 1)) {
        const QString fence = node.fence();
        if (!fence.isEmpty())
            lines.append(fence + node.fenceInfo());
        lines += node.literal().split(u'\n');
        if (lines.size() > 1 && lines.back().isEmpty())
            lines.removeLast();
        if (!fence.isEmpty())
            lines.append(fence);
    } else if (first >= 1 && last >= first) {
        for (int i = first; i <= last; ++i)
            lines.append(m_lines.at(i - 1));
    } else {
        lines = node.literal().split(u'\n');
    }
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    return paragraphBlock(lines.join(u'\n'));
}

// The parser's own flag also turns on for a later "[x]" on the line
// ("- [ ] see [x](h)"), so the box is read from the item's first line.
bool Reader::isCheckedInSource(const Node& item) const
{
    static const QRegularExpression box(uR"(^[ \t>]*(?:[*+-]|\d{1,9}[.)])[ \t]+\[([ xX])\])"_s);
    const int line = item.startLine();
    if (line < 1 || line > m_lines.size())
        return item.isTaskChecked();
    const QRegularExpressionMatch m = box.match(m_lines.at(line - 1));
    return m.hasMatch() ? m.captured(1) != u" "_s : item.isTaskChecked();
}

Block Reader::listItem(const Node& list, const Node& item, int depth) const
{
    Block block;
    if (item.isTaskItem()) {
        block.type = BlockType::todoList;
        block.checked = isCheckedInSource(item);
    } else if (!list.isNull() && list.isOrderedList()) {
        block.type = BlockType::numberedList;
        block.number = list.listStart();
    } else {
        block.type = BlockType::bulletedList;
    }
    Node child = item.firstChild();
    if (!child.isNull() && child.kind() == NodeKind::paragraph) {
        std::vector<Block> parts = InlineImageAwareParagraphParser::transform(child);
        auto it = parts.begin();
        if (it != parts.end() && it->type == BlockType::paragraph) {
            block.delta = std::move(it->delta);
            ++it;
        }
        block.children.insert(block.children.end(), std::make_move_iterator(it), std::make_move_iterator(parts.end()));
        child = child.next();
    }
    for (; !child.isNull(); child = child.next()) {
        std::vector<Block> mapped = readBlock(child, depth + 1);
        block.children.insert(block.children.end(), std::make_move_iterator(mapped.begin()),
                              std::make_move_iterator(mapped.end()));
    }
    return block;
}

// A table's lines from where the table starts on them (inside a quote or an
// item they begin with the container's markers).
QStringList Reader::tableLines(const Node& node) const
{
    QStringList lines;
    const int first = node.startLine();
    const int last = std::min<int>(node.endLine(), static_cast<int>(m_lines.size()));
    const qsizetype column = std::max(node.startColumn(), 1) - 1;
    for (int i = std::max(first, 1); i <= last; ++i)
        lines.append(column == 0 ? m_lines.at(i - 1) : QString::fromUtf8(m_lines.at(i - 1).toUtf8().mid(column)));
    return lines;
}

// Cells of a table row as the table reader splits it: at pipes not escaped,
// without the pipes at either end.
qsizetype cellsOf(QStringView line)
{
    line = line.trimmed();
    if (line.startsWith(u'|'))
        line = line.mid(1);
    qsizetype pipes = 0;
    bool closed = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == u'\\') {
            ++i;
            closed = false;
            continue;
        }
        closed = line.at(i) == u'|';
        if (closed)
            ++pipes;
        else if (!line.at(i).isSpace())
            closed = false;
    }
    return closed ? pipes : pipes + 1;
}

Block Reader::table(const Node& node, int depth) const
{
    // The table reader drops cells beyond the header's; such a table (and one
    // too wide to read) is kept as its text.
    const QStringList lines = tableLines(node);
    const int columns = node.tableColumns();
    const bool overflows = columns > platform::markdown::maxTableColumns
        || std::any_of(lines.begin(), lines.end(), [columns](const QString& line) { return cellsOf(line) > columns; });
    if (overflows)
        return paragraphBlock(lines.join(u'\n'));
    Block block;
    block.type = BlockType::table;
    block.colsLen = node.tableColumns();
    block.children.reserve(static_cast<size_t>(std::max(0, static_cast<int>(lines.size()) - 1))
                           * static_cast<size_t>(std::max(columns, 0)));
    int row = 0;
    for (Node r = node.firstChild(); !r.isNull(); r = r.next()) {
        if (r.kind() != NodeKind::tableRow)
            continue;
        int col = 0;
        for (Node c = r.firstChild(); !c.isNull() && col < block.colsLen; c = c.next(), ++col) {
            Block cell;
            cell.type = BlockType::tableCell;
            cell.rowPosition = row;
            cell.colPosition = col;
            cell.children.push_back(paragraphBlock(inlineDelta(c, depth + 1)));
            block.children.push_back(std::move(cell));
        }
        ++row;
    }
    block.rowsLen = row;
    return block;
}

// A quote holds one text: every inline of everything inside it, run together.
void Reader::quoteText(const Node& node, int depth, Delta& out) const
{
    if (depth > maxNesting)
        throwTooDeep();
    for (Node child = node.firstChild(); !child.isNull(); child = child.next()) {
        Delta part;
        switch (child.kind()) {
        case NodeKind::paragraph:
        case NodeKind::heading:
        case NodeKind::tableCell:
            part = inlineDelta(child, depth + 1);
            break;
        case NodeKind::codeBlock:
        case NodeKind::htmlBlock:
            part = literalBlock(child, depth + 1).delta;
            break;
        default:
            quoteText(child, depth + 1, out);
            continue;
        }
        // Paragraphs of a quote stay apart by a line feed, so no two words run together.
        if (!out.empty() && !part.empty())
            part.insert(part.begin(), TextRun{u"\n"_s});
        for (TextRun& run : part) {
            if (!out.empty() && out.back().style == run.style && !run.style.formula)
                out.back().text += run.text;
            else
                out.push_back(std::move(run));
        }
    }
}

// A list of one block, moved in (a braced list would copy it, table and all).
std::vector<Block> single(Block&& block)
{
    std::vector<Block> out;
    out.push_back(std::move(block));
    return out;
}

std::vector<Block> Reader::readBlock(const Node& node, int depth) const
{
    if (depth > maxNesting)
        throwTooDeep();
    switch (node.kind()) {
    case NodeKind::paragraph:
        return InlineImageAwareParagraphParser::transform(node);
    case NodeKind::heading: {
        Block block;
        block.type = BlockType::heading;
        block.level = node.headingLevel();
        block.delta = inlineDelta(node, depth);
        return single(std::move(block));
    }
    case NodeKind::list: {
        std::vector<Block> items;
        for (Node item = node.firstChild(); !item.isNull(); item = item.next())
            items.push_back(listItem(node, item, depth));
        return items;
    }
    case NodeKind::item:
        return single(listItem(Node(), node, depth));
    case NodeKind::blockQuote: {
        Block block;
        block.type = BlockType::quote;
        quoteText(node, depth, block.delta);
        return single(std::move(block));
    }
    case NodeKind::thematicBreak: {
        Block block;
        block.type = BlockType::divider;
        return single(std::move(block));
    }
    case NodeKind::table:
        return single(table(node, depth));
    default: {
        Block literal = literalBlock(node, depth);
        if (literal.plainText().trimmed().isEmpty())
            return {};
        return single(std::move(literal));
    }
    }
}

} // namespace

std::vector<Block> InlineImageAwareParagraphParser::transform(const Node& element)
{
    if (element.isNull() || element.kind() != NodeKind::paragraph)
        return {};
    InlineItems items;
    collectRange(element.firstChild(), Node(), TextStyle{}, ImageHandling::asItems, 1, items);
    std::vector<Block> out;
    const auto isImage = [](const InlineItem& item) { return item.kind == InlineItem::Kind::image; };
    if (std::none_of(items.begin(), items.end(), isImage)) {
        appendSegments(items.cbegin(), items.cend(), false, false, true, out);
        return out;
    }
    // splitByInlineImages: text between images becomes paragraphs, trimmed at
    // the image edges; white space alone makes none.
    auto pending = items.cbegin();
    bool afterImage = false;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (!isImage(*it))
            continue;
        if (pending != it)
            appendSegments(pending, it, afterImage, true, false, out);
        if (!it->url.isEmpty())
            out.push_back(imageBlock(LocalImageService::decodePathFromMarkdown(normalizeDestination(it->url))));
        // An image block has no alternative text: it follows as a paragraph.
        if (const QString caption = it->caption.trimmed(); !caption.isEmpty())
            out.push_back(paragraphBlock(caption));
        pending = it + 1;
        afterImage = true;
    }
    if (pending != items.cend())
        appendSegments(pending, items.cend(), true, false, false, out);
    return out;
}

qsizetype cardTextBytes(QStringView markdown)
{
    qsizetype bytes = 0;
    for (const QChar c : markdown) {
        const char16_t u = c.unicode();
        bytes += u < 0x80 ? 1 : u < 0x800 || c.isSurrogate() ? 2 : 3; // a surrogate pair is four
    }
    return bytes;
}

bool exceedsCardTextLimit(QStringView markdown)
{
    // Each character is at least one byte: a longer text needs no count.
    return markdown.size() > maxCardTextBytes || cardTextBytes(markdown) > maxCardTextBytes;
}

bool isBlankCardText(QStringView markdown)
{
    return std::all_of(markdown.begin(), markdown.end(),
                       [](QChar c) { return c.isSpace() || c.unicode() == emptyParagraphMarker; });
}

CardDocument markdownToCompatibleDocument(const QString& markdown)
{
    if (exceedsCardTextLimit(markdown))
        throw CardMarkdownError(u"卡片内容超过 1 MB，无法读取"_s);
    QString text = markdown;
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    const QString moved = moveImages(text);
    std::optional<platform::markdown::Document> parsed;
    try {
        parsed.emplace(
            platform::markdown::Document::parse(prepareForParser(moved), {.formulas = true, .lineFeedsInText = true}));
    } catch (const platform::markdown::MarkdownParseError& e) {
        throw CardMarkdownError(e.message());
    }
    const Reader reader(moved);
    CardDocument document;
    for (Node node = parsed->root().firstChild(); !node.isNull(); node = node.next()) {
        std::vector<Block> blocks = reader.readBlock(node, 0);
        document.blocks.insert(document.blocks.end(), std::make_move_iterator(blocks.begin()),
                               std::make_move_iterator(blocks.end()));
    }
    return document;
}

} // namespace bw

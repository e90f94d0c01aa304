#include "platform/markdown/markdown.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cmark-gfm/node.h>

#include "platform/markdown/formula_extension.h"
#include "platform/markdown/joined_lines.h"
#include "platform/markdown/parse_arena.h"

namespace bw::platform::markdown {

namespace {

struct ParserDeleter
{
    void operator()(cmark_parser* parser) const noexcept { cmark_parser_free(parser); }
};
using ParserHandle = std::unique_ptr<cmark_parser, ParserDeleter>;

// Strikethrough takes "~~" only, so "1~3 和 5~7" stays text.
constexpr int parseFlags = CMARK_OPT_SOURCEPOS | CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;
constexpr const char* gfmExtensions[] = {"table", "strikethrough", "tasklist", "autolink"};

void registerCoreExtensions()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        cmark_gfm_core_extensions_ensure_registered();
        (void)detail::formulaExtension();
    });
}

// Read in place: the library's getters copy a text into the node's memory
// the first time it is asked for, and the parse's memory takes no more once
// the parse is over.
QString fromChunk(const cmark_chunk& chunk)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(chunk.data), chunk.len);
}

bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

bool isBlank(QByteArrayView line)
{
    return std::all_of(line.begin(), line.end(), isSpaceOrTab);
}

// The parser's white space inside a delimiter row; a row is blank by spaces and tabs only.
bool isRowSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The text's lines as the parser cuts them: at "\n", "\r" or "\r\n". Each
// is its text and the line end after it (none for the last).
struct Line
{
    QByteArrayView text;
    QByteArrayView end;
};

std::vector<Line> linesOf(const QByteArray& utf8)
{
    std::vector<Line> lines;
    lines.reserve(static_cast<size_t>(std::count(utf8.begin(), utf8.end(), '\n') + 1));
    const char* data = utf8.constData();
    const qsizetype n = utf8.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (data[i] != '\n' && data[i] != '\r')
            continue;
        const qsizetype endSize = data[i] == '\r' && i + 1 < n && data[i + 1] == '\n' ? 2 : 1;
        lines.push_back({QByteArrayView(data + start, i - start), QByteArrayView(data + i, endSize)});
        i += endSize - 1;
        start = i + 1;
    }
    lines.push_back({QByteArrayView(data + start, n - start), QByteArrayView()});
    return lines;
}

// Pipes of a line that no backslash escapes.
int pipesOf(QByteArrayView line)
{
    int pipes = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '|')
            ++pipes;
    }
    return pipes;
}

// Where a line could be a table's delimiter row (after any quote markers), or
// -1: only "|", ":", "-" and spaces, a "-", and a "|" or ":" (dashes alone
// make a heading's underline or a break, never a table).
qsizetype delimiterRowAt(QByteArrayView line)
{
    qsizetype at = 0;
    while (at < line.size() && (isRowSpace(line[at]) || line[at] == '>'))
        ++at;
    bool dash = false;
    bool pipeOrColon = false;
    for (qsizetype i = at; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '-')
            dash = true;
        else if (c == '|' || c == ':')
            pipeOrColon = true;
        else if (!isRowSpace(c))
            return -1;
    }
    return dash && pipeOrColon ? at : -1;
}

// The cells of a delimiter row: its pipes, less those at either end, plus one.
qint64 delimiterCells(QByteArrayView row)
{
    row = row.trimmed();
    qint64 cells = std::count(row.begin(), row.end(), '|') + 1;
    if (row.startsWith('|'))
        --cells;
    if (row.size() > 1 && row.endsWith('|'))
        --cells;
    return std::max<qint64>(cells, 1);
}

// Keeps the table extension's work bounded before it starts: every pipe of a
// line with more cells than a row may have is escaped, and once the tables'
// cells would pass the card's allowance, a delimiter row gets a backslash in
// front so its table reads as text. A table's cells are counted from above:
// its columns (the delimiter row's cells) times its lines up to the next
// blank one, where a table always ends. The line count stays the same.
// `tableLines` marks the lines of the tables kept (none past its end).
QByteArray withTablesBounded(const QByteArray& utf8, std::vector<bool>& tableLines)
{
    // Without a pipe or a colon no line is a delimiter row, nor has cells to escape.
    if (!utf8.contains('|') && !utf8.contains(':')) {
        tableLines.clear();
        return utf8;
    }
    const std::vector<Line> lines = linesOf(utf8);
    const size_t count = lines.size();
    std::vector<size_t> nextBlank(count + 1, count);
    for (size_t i = count; i-- > 0;)
        nextBlank[i] = isBlank(lines[i].text) ? i : nextBlank[i + 1];

    enum class Change : char { none, pipes, delimiter };
    std::vector<Change> changes(count, Change::none);
    tableLines.assign(count, false);
    bool changed = false;
    qint64 cells = 0;
    for (size_t i = 0; i < count; ++i) {
        const int pipes = pipesOf(lines[i].text);
        if (pipes > maxTableColumns + 1) {
            changes[i] = Change::pipes;
            changed = true;
            continue;
        }
        const qsizetype delimiter = i == 0 ? -1 : delimiterRowAt(lines[i].text);
        if (delimiter < 0)
            continue;
        const qint64 table = delimiterCells(lines[i].text.sliced(delimiter)) * qint64(nextBlank[i] - i);
        if (cells + table > maxTableCells) {
            changes[i] = Change::delimiter;
            changed = true;
        } else {
            cells += table;
            std::fill(tableLines.begin() + static_cast<qsizetype>(i) - 1,
                      tableLines.begin() + static_cast<qsizetype>(nextBlank[i]), true);
        }
    }
    if (!changed)
        return utf8;

    QByteArray out;
    out.reserve(utf8.size() + utf8.size() / 8);
    // Lines left as they are go over in one piece up to the next changed one.
    qsizetype copied = 0;
    for (size_t i = 0; i < count; ++i) {
        if (changes[i] == Change::none)
            continue;
        const QByteArrayView line = lines[i].text;
        const qsizetype offset = line.data() - utf8.constData();
        out.append(QByteArrayView(utf8).sliced(copied, offset - copied));
        if (changes[i] == Change::delimiter) {
            const qsizetype at = delimiterRowAt(line);
            out.append(line.first(at));
            out += '\\';
            out.append(line.sliced(at));
        } else if (changes[i] == Change::pipes) {
            for (qsizetype k = 0; k < line.size(); ++k) {
                if (line[k] == '|')
                    out += '\\';
                out += line[k];
                if (line[k] == '\\' && k + 1 < line.size())
                    out += line[++k];
            }
        }
        out.append(lines[i].end);
        copied = offset + line.size() + lines[i].end.size();
    }
    out.append(QByteArrayView(utf8).sliced(copied));
    return out;
}

// A mark that takes a place on the inline pass's stacks: emphasis and
// strikethrough runs, link and image brackets, tags and angle links.
bool opensInline(char c)
{
    return c == '*' || c == '_' || c == '~' || c == '[' || c == '<';
}

bool isAsciiPunctuation(char c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// What a line holds for the opener count, seen past its quote and list markers.
struct LineShape
{
    enum class Kind : char { blank, verbatim, fence, heading, item, text };
    Kind kind = Kind::text;
    qsizetype body = 0; // where its inline text starts
    char fence = 0;
    qsizetype fenceLength = 0;
};

// "***", "- - -", "___": a line the parser takes for a break, never for text.
bool isThematicBreak(QByteArrayView rest)
{
    char mark = 0;
    int marks = 0;
    for (const char c : rest) {
        if (isSpaceOrTab(c))
            continue;
        if ((c != '*' && c != '-' && c != '_') || (mark != 0 && c != mark))
            return false;
        mark = c;
        ++marks;
    }
    return marks >= 3;
}

qsizetype runOf(QByteArrayView text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && text[end] == text[at])
        ++end;
    return end - at;
}

// A '$' that opens or closes a formula: one on its own, as the formula
// extension reads them.
bool isLoneDollar(QByteArrayView text, qsizetype at)
{
    return text[at] == '$' && (at == 0 || text[at - 1] != '$') && (at + 1 == text.size() || text[at + 1] != '$');
}

LineShape shapeOf(QByteArrayView line)
{
    LineShape shape;
    if (isBlank(line)) {
        shape.kind = LineShape::Kind::blank;
        return shape;
    }
    const qsizetype n = line.size();
    const auto endsMarker = [&](qsizetype at) { return at == n || isSpaceOrTab(line[at]); };
    qsizetype k = 0;
    bool item = false;
    for (;;) {
        while (k < n && isSpaceOrTab(line[k]))
            ++k;
        if (isThematicBreak(line.sliced(k))) {
            shape.kind = LineShape::Kind::verbatim;
            return shape;
        }
        if (k < n && line[k] == '>') {
            ++k;
            continue;
        }
        if (k < n && (line[k] == '*' || line[k] == '-' || line[k] == '+') && endsMarker(k + 1)) {
            ++k;
            item = true;
            continue;
        }
        qsizetype digits = k;
        while (digits < n && digits - k < 9 && line[digits] >= '0' && line[digits] <= '9')
            ++digits;
        if (digits > k && digits < n && (line[digits] == '.' || line[digits] == ')') && endsMarker(digits + 1)) {
            k = digits + 1;
            item = true;
            continue;
        }
        break;
    }
    const QByteArrayView rest = line.sliced(k);
    if (item && rest.size() >= 3 && rest[0] == '[' && rest[2] == ']'
        && (rest[1] == ' ' || rest[1] == 'x' || rest[1] == 'X') && endsMarker(k + 3))
        k += 3;
    shape.body = k;
    // A run of ticks with more ticks after it on the line opens a code span, not a fence.
    if (!rest.isEmpty() && (rest[0] == '`' || rest[0] == '~') && runOf(rest, 0) >= 3
        && (rest[0] == '~' || !rest.sliced(runOf(rest, 0)).contains('`'))) {
        shape.kind = LineShape::Kind::fence;
        shape.fence = rest[0];
        shape.fenceLength = runOf(rest, 0);
        return shape;
    }
    const qsizetype hashes = rest.isEmpty() || rest[0] != '#' ? 0 : runOf(rest, 0);
    if (hashes >= 1 && hashes <= 6 && (hashes == rest.size() || isSpaceOrTab(rest[hashes])))
        shape.kind = LineShape::Kind::heading;
    else
        shape.kind = item ? LineShape::Kind::item : LineShape::Kind::text;
    return shape;
}

bool closesFence(QByteArrayView line, const LineShape& fence)
{
    qsizetype k = 0;
    while (k < line.size() && (isSpaceOrTab(line[k]) || line[k] == '>'))
        ++k;
    return k < line.size() && line[k] == fence.fence && runOf(line, k) >= fence.fenceLength
        && isBlank(line.sliced(k + runOf(line, k)));
}

// Where the code spans and formulas of one block can close, so that a span is
// passed over whole, as the parser reads it, and any block is scanned once.
class SpanEnds
{
public:
    SpanEnds(QByteArrayView block, bool formulas)
    {
        for (qsizetype i = 0; i < block.size();) {
            if (block[i] == '`') {
                const qsizetype run = runOf(block, i);
                m_ticks[run].push_back(i);
                i += run;
                continue;
            }
            if (formulas && isLoneDollar(block, i))
                m_dollars.push_back(i);
            ++i;
        }
    }

    // The end of the code span whose opening run of `run` ticks ends at `from`, or -1.
    [[nodiscard]] qsizetype codeEnd(qsizetype from, qsizetype run) const
    {
        const auto it = m_ticks.find(run);
        if (it == m_ticks.end())
            return -1;
        const auto close = std::lower_bound(it->second.begin(), it->second.end(), from);
        return close == it->second.end() ? -1 : *close + run;
    }
    // The end of the formula opened by the "$" at `open`, or -1.
    [[nodiscard]] qsizetype formulaEnd(qsizetype open) const
    {
        const auto close = std::lower_bound(m_dollars.begin(), m_dollars.end(), open + 2);
        return close == m_dollars.end() ? -1 : *close + 1;
    }

private:
    std::map<qsizetype, std::vector<qsizetype>> m_ticks;
    std::vector<qsizetype> m_dollars;
};

// Copies one block, escaping every opener after the first `maxInlineOpeners`
// so that the rest of the block reads as the text it is. Code spans and
// formulas are copied whole; line starts up to `bodies` keep their markers.
void appendBoundedBlock(QByteArrayView block, const std::vector<std::pair<qsizetype, qsizetype>>& bodies, bool formulas,
                        QByteArray& out)
{
    const SpanEnds spans(block, formulas);
    int openers = 0;
    size_t line = 0;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < block.size();) {
        // A line's markers, unless a span runs over them.
        if (line < bodies.size() && i >= bodies[line].first) {
            i = std::max(i, bodies[line].first + bodies[line].second);
            ++line;
            continue;
        }
        const char c = block[i];
        qsizetype end = i + 1;
        if (c == '\\' && i + 1 < block.size() && isAsciiPunctuation(block[i + 1])) {
            end = i + 2;
        } else if (c == '`') {
            const qsizetype run = runOf(block, i);
            end = std::max(spans.codeEnd(i + run, run), i + run);
        } else if (formulas && isLoneDollar(block, i)) {
            end = std::max(spans.formulaEnd(i), end);
        } else if (opensInline(c)) {
            end = c == '[' || c == '<' ? i + 1 : i + runOf(block, i);
            if (openers == maxInlineOpeners) {
                out.append(block.sliced(copied, i - copied));
                for (qsizetype k = i; k < end; ++k) {
                    out += '\\';
                    out += c;
                }
                i = copied = end;
                continue;
            }
            ++openers;
        }
        // A span may run past the starts of lines: their markers are in it.
        while (line < bodies.size() && bodies[line].first < end)
            ++line;
        i = end;
    }
    out.append(block.sliced(copied));
}

// Keeps the inline pass's work bounded, as the cells are for tables: a block
// (a paragraph, a heading, a list item's text, a table row) reads at most
// `maxInlineOpeners` marks that open something, and past them its marks are
// escaped, so the rest reads as text and no character of it is lost. Fenced
// code and breaks stay as written; so does the line count.
QByteArray withOpenersBounded(const QByteArray& utf8, const std::vector<bool>& tableLines, bool formulas)
{
    if (std::count_if(utf8.begin(), utf8.end(), opensInline) <= maxInlineOpeners)
        return utf8;
    const std::vector<Line> lines = linesOf(utf8);
    QByteArray out;
    out.reserve(utf8.size() + utf8.size() / 8);
    const char* const data = utf8.constData();
    const auto offsetOf = [data](QByteArrayView view) { return view.data() - data; };
    LineShape fence; // the fenced code block the line is in, if its `fence` is set
    // The block being gathered: from `start`, with each line's start and markers.
    qsizetype start = -1;
    std::vector<std::pair<qsizetype, qsizetype>> bodies;
    qsizetype blockEnd = 0;
    const auto flush = [&] {
        if (start >= 0)
            appendBoundedBlock(QByteArrayView(data + start, blockEnd - start), bodies, formulas, out);
        start = -1;
        bodies.clear();
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const qsizetype lineEnd = offsetOf(line.text) + line.text.size() + line.end.size();
        if (fence.fence != 0) {
            if (closesFence(line.text, fence))
                fence = {};
            out.append(line.text);
            out.append(line.end);
            continue;
        }
        const LineShape shape = shapeOf(line.text);
        using Kind = LineShape::Kind;
        const bool ownBlock = shape.kind == Kind::heading || (i < tableLines.size() && tableLines[i]);
        if (shape.kind == Kind::blank || shape.kind == Kind::verbatim || shape.kind == Kind::fence || ownBlock
            || shape.kind == Kind::item)
            flush();
        if (shape.kind == Kind::blank || shape.kind == Kind::verbatim || shape.kind == Kind::fence) {
            if (shape.kind == Kind::fence)
                fence = shape;
            out.append(line.text);
            out.append(line.end);
            continue;
        }
        if (start < 0)
            start = offsetOf(line.text);
        bodies.emplace_back(offsetOf(line.text) - start, shape.body);
        blockEnd = lineEnd;
        if (ownBlock)
            flush();
    }
    flush();
    return out;
}

bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAddressChar(char c)
{
    return isAsciiAlnum(c) || c == '.' || c == '+' || c == '-' || c == '_';
}

// The end of the next place from `from` on where `address` stands in
// `source` as written there (any mark but "@" may carry a backslash), as a
// whole address of the block that starts at `lo`; -1 when none. `escaped`
// tells whether the "@" found there carries one.
qsizetype findWrittenAddress(QByteArrayView source, qsizetype lo, qsizetype from, QByteArrayView address, bool& escaped)
{
    const qsizetype at = address.indexOf('@');
    if (at < 0)
        return -1;
    const QByteArrayView local = address.first(at);
    const QByteArrayView domain = address.sliced(at + 1);
    const qsizetype n = source.size();
    for (qsizetype a = source.indexOf('@', from); a >= 0; a = source.indexOf('@', a + 1)) {
        const bool slashed = a > lo && source[a - 1] == '\\';
        qsizetype i = a - (slashed ? 2 : 1);
        bool matches = true;
        for (qsizetype k = local.size() - 1; k >= 0 && matches; --k) {
            matches = i >= from && source[i] == local[k];
            --i;
            if (matches && !isAsciiAlnum(local[k]) && i >= from && source[i] == '\\')
                --i;
        }
        if (!matches || (i >= lo && isAddressChar(source[i])))
            continue;
        qsizetype j = a + 1;
        for (qsizetype k = 0; k < domain.size() && matches; ++k) {
            const char c = domain[k];
            if (j < n && source[j] == c)
                ++j;
            else if (!isAsciiAlnum(c) && j + 1 < n && source[j] == '\\' && source[j + 1] == c)
                j += 2;
            else
                matches = false;
        }
        if (!matches || (j < n && (isAsciiAlnum(source[j]) || source[j] == '-' || source[j] == '_')))
            continue;
        escaped = slashed;
        return j;
    }
    return -1;
}

// An address typed as text is written with its "@" escaped, but the
// autolinker works on text already merged, so it links the address anyway;
// such a link goes back to being text. Links the autolinker made carry no
// source position: each is found in its block's own lines, in order, one
// pass over the block.
void unlinkEscapedAddresses(cmark_node* root, const QByteArray& utf8)
{
    if (!utf8.contains("\\@"))
        return;
    std::vector<cmark_node*> links;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_LINK
            && cmark_node_get_start_line(node) == 0 && cmark_node_get_url(node)
            && std::strncmp(cmark_node_get_url(node), "mailto:", 7) == 0)
            links.push_back(node);
    }
    cmark_iter_free(iter);
    if (links.empty())
        return;
    std::vector<qsizetype> lineStarts;
    for (const Line& line : linesOf(utf8))
        lineStarts.push_back(line.text.data() - utf8.constData());
    cmark_node* block = nullptr;
    qsizetype lo = 0;
    qsizetype cursor = -1; // -1: the rest of this block's links are left as they are
    QByteArrayView source;
    for (cmark_node* link : links) {
        cmark_node* text = cmark_node_first_child(link);
        if (!text || cmark_node_next(text) || cmark_node_get_type(text) != CMARK_NODE_TEXT)
            continue;
        cmark_node* owner = cmark_node_parent(link);
        while (owner && cmark_node_get_start_line(owner) == 0)
            owner = cmark_node_parent(owner);
        if (!owner)
            continue;
        if (owner != block) {
            block = owner;
            cursor = -1;
            const auto first = static_cast<size_t>(cmark_node_get_start_line(owner) - 1);
            const auto last = std::min(static_cast<size_t>(cmark_node_get_end_line(owner)), lineStarts.size());
            if (first < last) {
                lo = lineStarts[first];
                const qsizetype hi = last < lineStarts.size() ? lineStarts[last] : utf8.size();
                source = QByteArrayView(utf8.constData(), hi);
                cursor = lo;
            }
        }
        if (cursor < 0)
            continue;
        bool escaped = false;
        const qsizetype end = findWrittenAddress(source, lo, cursor, cmark_node_get_literal(text), escaped);
        // Not found as written (an entity, say): searching on would cost a
        // pass over the block for every further link.
        cursor = end;
        if (end < 0 || !escaped)
            continue;
        cmark_node* plain = cmark_node_new_with_mem(CMARK_NODE_TEXT, cmark_node_mem(link));
        cmark_node_set_literal(plain, cmark_node_get_literal(text));
        cmark_node_insert_before(link, plain);
        cmark_node_free(link);
    }
}

// The autolinker starts only at a scheme's ':', at "www." or at an address's
// '@'. A text with none of them skips it: its pass over every node of the
// tree (a million for a large card) would find nothing.
bool mayAutolink(QByteArrayView utf8)
{
    return utf8.contains(':') || utf8.contains('w') || utf8.contains('@');
}

} // namespace

// Texts from this size on are parsed into an arena. Below it the heap, reused
// from one parse to the next, is as quick, and gives back at once what the
// parser holds only for a moment (a table row's cells, say).
constexpr qsizetype arenaFromBytes = 512 * 1024;

struct Document::Tree
{
    std::unique_ptr<detail::ParseArena> arena; // its nodes go with it
    cmark_node* root = nullptr;

    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree()
    {
        if (!arena && root)
            cmark_node_free(root);
    }
};

Document::Document(std::unique_ptr<Tree> tree)
    : m_tree(std::move(tree))
{
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Node Document::root() const
{
    return Node(m_tree ? m_tree->root : nullptr);
}

Document Document::parse(const QString& text, const ParseOptions& options)
{
    registerCoreExtensions();
    std::vector<bool> tableLines;
    const QByteArray utf8 = withOpenersBounded(withTablesBounded(text.toUtf8(), tableLines), tableLines,
                                               options.formulas);
    std::optional<detail::JoinedLines> joined;
    if (options.lineFeedsInText)
        joined.emplace(utf8, tableLines);
    const bool joinedAny = joined && joined->joinedAny();
    const QByteArray& read = joinedAny ? joined->text() : utf8;
    auto tree = std::make_unique<Tree>();
    if (read.size() >= arenaFromBytes)
        tree->arena = std::make_unique<detail::ParseArena>();
    const detail::ParseArena::Scope scope(tree->arena.get());
    ParserHandle parser(tree->arena ? cmark_parser_new_with_mem(parseFlags, detail::ParseArena::allocator())
                                    : cmark_parser_new(parseFlags));
    if (!parser)
        throw MarkdownParseError(QStringLiteral("无法解析内容"));
    const bool linksAddresses = mayAutolink(read);
    for (const char* name : gfmExtensions) {
        if (!linksAddresses && std::strcmp(name, "autolink") == 0)
            continue;
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    if (options.formulas)
        cmark_parser_attach_syntax_extension(parser.get(), detail::formulaExtension());
    cmark_parser_feed(parser.get(), read.constData(), static_cast<size_t>(read.size()));
    cmark_node* root = cmark_parser_finish(parser.get());
    if (!root)
        throw MarkdownParseError(QStringLiteral("无法解析内容"));
    if (joinedAny)
        joined->restore(root);
    unlinkEscapedAddresses(root, utf8);
    parser.reset();
    tree->root = root;
    return Document(std::move(tree));
}

NodeKind Node::kind() const
{
    const int type = cmark_node_get_type(m_node);
    if (detail::isFormula(m_node))
        return NodeKind::formula;
    switch (type) {
    case CMARK_NODE_DOCUMENT:
        return NodeKind::document;
    case CMARK_NODE_PARAGRAPH:
        return NodeKind::paragraph;
    case CMARK_NODE_HEADING:
        return NodeKind::heading;
    case CMARK_NODE_LIST:
        return NodeKind::list;
    case CMARK_NODE_ITEM:
        return NodeKind::item;
    case CMARK_NODE_BLOCK_QUOTE:
        return NodeKind::blockQuote;
    case CMARK_NODE_THEMATIC_BREAK:
        return NodeKind::thematicBreak;
    case CMARK_NODE_CODE_BLOCK:
        return NodeKind::codeBlock;
    case CMARK_NODE_HTML_BLOCK:
        return NodeKind::htmlBlock;
    case CMARK_NODE_TEXT:
        return NodeKind::text;
    case CMARK_NODE_SOFTBREAK:
        return NodeKind::softBreak;
    case CMARK_NODE_LINEBREAK:
        return NodeKind::lineBreak;
    case CMARK_NODE_CODE:
        return NodeKind::code;
    case CMARK_NODE_HTML_INLINE:
        return NodeKind::htmlInline;
    case CMARK_NODE_EMPH:
        return NodeKind::emphasis;
    case CMARK_NODE_STRONG:
        return NodeKind::strong;
    case CMARK_NODE_LINK:
        return NodeKind::link;
    case CMARK_NODE_IMAGE:
        return NodeKind::image;
    default:
        break;
    }
    // Compared in place: this runs for every node of a table.
    const char* name = cmark_node_get_type_string(m_node);
    if (!name)
        return NodeKind::other;
    if (std::strcmp(name, "table_cell") == 0)
        return NodeKind::tableCell;
    if (std::strcmp(name, "table_row") == 0 || std::strcmp(name, "table_header") == 0)
        return NodeKind::tableRow;
    if (std::strcmp(name, "table") == 0)
        return NodeKind::table;
    if (std::strcmp(name, "strikethrough") == 0)
        return NodeKind::strikethrough;
    return NodeKind::other;
}

Node Node::firstChild() const
{
    return Node(cmark_node_first_child(m_node));
}

Node Node::next() const
{
    return Node(cmark_node_next(m_node));
}

QString Node::literal() const
{
    switch (cmark_node_get_type(m_node)) {
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_TEXT:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_CODE:
    case CMARK_NODE_FOOTNOTE_REFERENCE:
        return fromChunk(m_node->as.literal);
    case CMARK_NODE_CODE_BLOCK:
        return fromChunk(m_node->as.code.literal);
    default:
        return {};
    }
}

int Node::headingLevel() const
{
    return cmark_node_get_heading_level(m_node);
}

bool Node::isOrderedList() const
{
    return cmark_node_get_list_type(m_node) == CMARK_ORDERED_LIST;
}

int Node::listStart() const
{
    return cmark_node_get_list_start(m_node);
}

bool Node::isTaskItem() const
{
    const char* name = cmark_node_get_type_string(m_node);
    return kind() == NodeKind::item && name && std::strcmp(name, "tasklist") == 0;
}

bool Node::isTaskChecked() const
{
    return isTaskItem() && cmark_gfm_extensions_get_tasklist_item_checked(m_node);
}

namespace {

bool isLinkOrImage(cmark_node* node)
{
    const int type = cmark_node_get_type(node);
    return type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE;
}

} // namespace

QString Node::url() const
{
    return isLinkOrImage(m_node) ? fromChunk(m_node->as.link.url) : QString();
}

QString Node::title() const
{
    return isLinkOrImage(m_node) ? fromChunk(m_node->as.link.title) : QString();
}

QString Node::fence() const
{
    int length = 0;
    int offset = 0;
    char character = 0;
    if (!cmark_node_get_fenced(m_node, &length, &offset, &character) || length <= 0)
        return {};
    return QString(length, QLatin1Char(character));
}

QString Node::fenceInfo() const
{
    return cmark_node_get_type(m_node) == CMARK_NODE_CODE_BLOCK ? fromChunk(m_node->as.code.info) : QString();
}

int Node::startColumn() const
{
    return cmark_node_get_start_column(m_node);
}

int Node::tableColumns() const
{
    return cmark_gfm_extensions_get_table_columns(m_node);
}

int Node::startLine() const
{
    return cmark_node_get_start_line(m_node);
}

int Node::endLine() const
{
    return cmark_node_get_end_line(m_node);
}

} // namespace bw::platform::markdown

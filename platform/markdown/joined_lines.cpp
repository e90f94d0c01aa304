#include "platform/markdown/joined_lines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <QByteArrayView>

#include <cmark-gfm.h>
#include <cmark-gfm/chunk.h>
#include <cmark-gfm/node.h>

namespace bw::platform::markdown::detail {

namespace {

// What the parser reads in place of a joined line feed, of a bracket in a
// joined line and of the backslash before one. None of them means anything to
// the parser; a text that holds any of them is never joined.
constexpr char joinedLineFeed = '\x1f';
constexpr char bracket = '\x1e';
constexpr char bracketEscape = '\x1d';

bool isStandIn(char c)
{
    return c == joinedLineFeed || c == bracket || c == bracketEscape;
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

enum ByteClass : unsigned char {
    allowed = 1,  // on a plain line: letters, digits, bytes past ASCII, inner spaces and ASCII marks that
                  // open and close nothing inline, nor start a block from inside a line
    closer = 2,   // ends what may run over a paragraph's lines: a code span, a tag, a link's text,
                  // destination or title, a formula
    colon = 4,    // where the autolinker looks for a scheme
    dot = 8,      // "www." starts a link too
    nonBlank = 16 // anything but a space or a tab
};

constexpr std::array<unsigned char, 256> byteClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool text = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        classes[static_cast<size_t>(c)] = (text ? allowed : 0) | (c == ' ' || c == '\t' ? 0 : nonBlank);
    }
    for (const char c : std::string_view(",.;?!%/+-=#^{} "))
        classes[static_cast<unsigned char>(c)] |= allowed;
    for (const char c : std::string_view("`>)]$\"'"))
        classes[static_cast<unsigned char>(c)] |= closer;
    classes[':'] |= colon;
    classes['.'] |= dot;
    return classes;
}();

// What the join needs to know of a line.
struct LineFlags
{
    bool plain = false;    // read as nothing but text wherever it stands
    bool brackets = false; // holds "[" or "\["
    bool blank = false;    // spaces and tabs only
    bool closes = false;   // holds a closer
    bool links = false;    // holds a place the autolinker starts at (":", "www.")
};

bool isBlank(QByteArrayView line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// A link definition's label may end there, its destination on the next line.
bool endsInColon(QByteArrayView line)
{
    qsizetype last = line.size() - 1;
    while (last >= 0 && (line[last] == ' ' || line[last] == '\t'))
        --last;
    return last >= 0 && line[last] == ':';
}

// A plain line starts no block and ends none (no indent, no list marker, no
// trailing space or backslash), and holds no mark that opens or closes
// anything inline. Its brackets ("[" and "\[") are text too as long as no
// "]" follows them in their paragraph, which the caller sees to. Without
// `spans`, only whether the line is plain is told, and as soon as it is not.
LineFlags flagsOf(QByteArrayView line, bool spans)
{
    const qsizetype n = line.size();
    bool plain = n > 0 && line[n - 1] != ' ';
    if (plain) {
        const char first = line[0];
        if (isAsciiDigit(first)) {
            qsizetype k = 0;
            while (k < n && isAsciiDigit(line[k]))
                ++k;
            plain = k == n || (line[k] != '.' && line[k] != ')');
        } else {
            plain = static_cast<unsigned char>(first) >= 0x80 || (first >= 'a' && first <= 'z')
                || (first >= 'A' && first <= 'Z') || first == '[' || first == '\\';
        }
    }
    LineFlags flags;
    if (!plain && !spans)
        return flags;
    unsigned char seen = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const char c = line[k];
        const unsigned char classes = byteClasses[static_cast<unsigned char>(c)];
        seen |= classes;
        if ((classes & allowed) != 0)
            continue;
        if (c == '[') {
            flags.brackets = true;
        } else if (c == '\\' && k + 1 < n && line[k + 1] == '[') {
            flags.brackets = true;
            ++k;
        } else {
            plain = false;
            if (!spans)
                return flags;
        }
    }
    bool www = false;
    for (qsizetype at = (seen & dot) != 0 ? line.indexOf('.') : -1; at >= 0 && !www; at = line.indexOf('.', at + 1))
        www = at >= 3 && line.sliced(at - 3, 3).compare("www", Qt::CaseInsensitive) == 0;
    // The autolinker takes "www." only after a space or a line's start.
    flags.plain = plain && !www;
    flags.blank = (seen & nonBlank) == 0;
    flags.closes = (seen & closer) != 0;
    flags.links = (seen & colon) != 0 || www;
    return flags;
}

// Puts back what the stand-ins stood for. In text an escaped bracket is the
// bracket; in code and HTML blocks the backslash stays, as written.
void restoreChunk(cmark_chunk& chunk, bool inText)
{
    unsigned char* data = chunk.data;
    const bufsize_t n = chunk.len;
    if (!data || std::none_of(data, data + n, [](unsigned char c) { return isStandIn(static_cast<char>(c)); }))
        return;
    bufsize_t kept = 0;
    for (bufsize_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == bracketEscape && inText)
            continue;
        data[kept++] = c == joinedLineFeed ? '\n' : c == bracket ? '[' : c == bracketEscape ? '\\' : c;
    }
    if (kept < n) {
        data[kept] = 0; // a chunk that owns its bytes ends with a zero
        chunk.len = kept;
    }
}

} // namespace

JoinedLines::JoinedLines(const QByteArray& utf8, const std::vector<bool>& tableLines)
{
    // Lines are counted at "\n" alone here; the parser, and the table lines, end them at "\r" too.
    for (const char c : {'\r', joinedLineFeed, bracket, bracketEscape}) {
        if (utf8.contains(c))
            return;
    }
    const char* const data = utf8.constData();
    const qsizetype size = utf8.size();

    // A run of plain lines first..last goes to the parser as two lines: all
    // but the last joined, and the last on its own, since a table's header or
    // a heading's underline below takes the line above. What may span the run
    // must have opened before it and close after it, in its paragraph; a run
    // after a blank line, without brackets, is the start of a paragraph (or
    // raw lines of a block), and nothing needs looking for after it.
    struct Run
    {
        int first = -1;
        int last = -1;
        qsizetype from = 0; // where its first line starts
        qsizetype to = 0;   // where its last line starts
        bool brackets = false;
        bool afterBlank = false; // the text's start or a blank line is above it
        bool afterColon = false;
    };
    std::vector<Run> joined;
    std::vector<Run> waiting; // for the end of their paragraph
    Run run;
    const auto endRun = [&] {
        Run r = run;
        run = {};
        if (r.first < 0)
            return;
        // Its first line may be a link definition's destination: it stays a line of its own.
        const int first = r.afterColon ? r.first + 1 : r.first;
        if (r.last < first + 2)
            return;
        if (first > r.first) {
            r.first = first;
            r.from = static_cast<const char*>(std::memchr(data + r.from, '\n', size - r.from)) - data + 1;
            r.afterBlank = false;
        }
        (r.afterBlank && !r.brackets ? joined : waiting).push_back(r);
    };
    qsizetype previousStart = -1; // of the line above
    for (qsizetype start = 0, line = 0;; ++line) {
        const char* const feed = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
        const qsizetype end = feed ? feed - data : size;
        LineFlags flags = flagsOf(QByteArrayView(data + start, end - start), run.first >= 0 || !waiting.empty());
        if (line < static_cast<qsizetype>(tableLines.size()) && tableLines[static_cast<size_t>(line)])
            flags.plain = false;
        if (flags.plain) {
            if (run.first < 0) {
                const QByteArrayView above = previousStart < 0
                    ? QByteArrayView()
                    : QByteArrayView(data + previousStart, start - 1 - previousStart);
                run.first = static_cast<int>(line);
                run.from = start;
                run.afterBlank = isBlank(above);
                run.afterColon = endsInColon(above);
            }
            run.last = static_cast<int>(line);
            run.to = start;
            run.brackets = run.brackets || flags.brackets;
        } else {
            endRun();
            // A closer in the paragraph may end a span over the runs waiting;
            // after an open bracket the autolinker links nothing.
            if (flags.blank) {
                joined.insert(joined.end(), waiting.begin(), waiting.end());
                waiting.clear();
            } else if (flags.closes) {
                waiting.clear();
            } else if (flags.links) {
                std::erase_if(waiting, [](const Run& r) { return r.brackets; });
            }
        }
        previousStart = start;
        if (!feed)
            break;
        start = end + 1;
    }
    endRun();
    joined.insert(joined.end(), waiting.begin(), waiting.end());
    if (joined.empty())
        return;

    m_text = utf8;
    char* const out = m_text.data();
    int shift = 0;
    for (const Run& r : joined) {
        for (qsizetype at = r.from; at < r.to - 1; ++at) {
            if (out[at] == '\n')
                out[at] = joinedLineFeed;
            else if (out[at] == '\\')
                out[at] = bracketEscape; // only ever before a bracket on a plain line
            else if (out[at] == '[')
                out[at] = bracket;
        }
        const int lines = r.last - r.first - 1;
        shift += lines;
        m_runs.push_back({r.first - (shift - lines), shift, lines});
    }
}

// From a line of the text the parser read to the line of the text as given
// it starts with. No block starts inside a joined line, and what the parser
// places there by an offset into a paragraph's text (a table's header row)
// gets the place the lines read one by one give it.
int JoinedLines::lineOf(int line) const
{
    if (line <= 0)
        return line;
    const int physical = line - 1;
    const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), physical,
                                        [](int p, const JoinedRun& r) { return p < r.physical; });
    if (after == m_runs.begin())
        return line;
    const JoinedRun& run = *(after - 1);
    return physical == run.physical ? line + run.shift - run.joined : line + run.shift;
}

void JoinedLines::restore(cmark_node* root) const
{
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        if (event != CMARK_EVENT_ENTER)
            continue;
        cmark_node* node = cmark_iter_get_node(iter);
        node->start_line = lineOf(node->start_line);
        node->end_line = lineOf(node->end_line);
        switch (node->type) {
        case CMARK_NODE_TEXT:
            restoreChunk(node->as.literal, true);
            break;
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK:
            restoreChunk(node->as.literal, false);
            break;
        case CMARK_NODE_CODE_BLOCK:
            restoreChunk(node->as.code.literal, false);
            restoreChunk(node->as.code.info, false);
            break;
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE:
            restoreChunk(node->as.link.url, false);
            restoreChunk(node->as.link.title, false);
            break;
        default:
            break;
        }
    }
    cmark_iter_free(iter);
}

} // namespace bw::platform::markdown::detail

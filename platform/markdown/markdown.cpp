#include "platform/markdown/markdown.h"

#include <cstring>
#include <mutex>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include "platform/markdown/formula_extension.h"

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

QString fromCString(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Escapes every pipe of a line that has more cells than a table may have, so
// the table extension never splits it; the line count stays the same.
QByteArray withWideRowsEscaped(const QByteArray& utf8)
{
    QByteArray out;
    bool copying = false;
    qsizetype lineStart = 0;
    const qsizetype n = utf8.size();
    while (lineStart < n) {
        qsizetype lineEnd = utf8.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = n;
        int pipes = 0;
        for (qsizetype i = lineStart; i < lineEnd; ++i) {
            if (utf8[i] == '\\')
                ++i;
            else if (utf8[i] == '|')
                ++pipes;
        }
        if (pipes > maxTableColumns + 1) {
            if (!copying) {
                out.reserve(n + pipes);
                out = utf8.left(lineStart);
                copying = true;
            }
            for (qsizetype i = lineStart; i < lineEnd; ++i) {
                const bool escaped = utf8[i] == '\\' && i + 1 < lineEnd;
                if (utf8[i] == '|')
                    out += '\\';
                out += utf8[i];
                if (escaped)
                    out += utf8[++i];
            }
        } else if (copying) {
            out += utf8.mid(lineStart, lineEnd - lineStart);
        }
        if (copying && lineEnd < n)
            out += '\n';
        lineStart = lineEnd + 1;
    }
    return copying ? out : utf8;
}

} // namespace

void Document::Deleter::operator()(cmark_node* node) const noexcept
{
    cmark_node_free(node);
}

Document Document::parse(const QString& text, const ParseOptions& options)
{
    registerCoreExtensions();
    ParserHandle parser(cmark_parser_new(parseFlags));
    if (!parser)
        throw MarkdownParseError(QStringLiteral("无法解析内容"));
    for (const char* name : gfmExtensions) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    if (options.formulas)
        cmark_parser_attach_syntax_extension(parser.get(), detail::formulaExtension());
    const QByteArray utf8 = withWideRowsEscaped(text.toUtf8());
    cmark_parser_feed(parser.get(), utf8.constData(), static_cast<size_t>(utf8.size()));
    cmark_node* root = cmark_parser_finish(parser.get());
    if (!root)
        throw MarkdownParseError(QStringLiteral("无法解析内容"));
    return Document(root);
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
    return fromCString(cmark_node_get_literal(m_node));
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

QString Node::url() const
{
    return fromCString(cmark_node_get_url(m_node));
}

QString Node::title() const
{
    return fromCString(cmark_node_get_title(m_node));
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
    return fromCString(cmark_node_get_fence_info(m_node));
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

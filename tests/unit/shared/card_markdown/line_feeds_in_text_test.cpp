// A paragraph's plain lines may come back as one text holding their line
// feeds: the tree must be the parser's own, line by line, with its texts and
// soft breaks run together.
#include <random>

#include <QStringList>

#include <gtest/gtest.h>

#include "platform/markdown/markdown.h"

using namespace Qt::StringLiterals;
namespace md = bw::platform::markdown;

namespace {

// The tree as a reader that takes a soft break for a line feed sees it: texts
// and soft breaks run together, every other node with all that can be read of
// it. Of an inline node's place only whether it has one: the parser counts it
// from wherever its paragraph's text started, not from the text's lines.
void describe(const md::Node& parent, QString& out)
{
    QString text;
    const auto flush = [&] {
        if (!text.isEmpty())
            out += u"text{"_s + text + u"} "_s;
        text.clear();
    };
    for (md::Node node = parent.firstChild(); !node.isNull(); node = node.next()) {
        const md::NodeKind kind = node.kind();
        if (kind == md::NodeKind::text || kind == md::NodeKind::softBreak) {
            text += kind == md::NodeKind::text ? node.literal() : u"\n"_s;
            continue;
        }
        flush();
        if (kind < md::NodeKind::text)
            out += u"%1@%2:%3-%4 "_s.arg(static_cast<int>(kind))
                       .arg(node.startLine())
                       .arg(node.startColumn())
                       .arg(node.endLine());
        else
            out += u"%1@%2 "_s.arg(static_cast<int>(kind)).arg(node.startLine() > 0);
        out += QStringList{node.literal(),
                           node.url(),
                           node.title(),
                           node.fence(),
                           node.fenceInfo(),
                           QString::number(node.headingLevel()),
                           QString::number(node.listStart()),
                           QString::number(node.isOrderedList()),
                           QString::number(node.isTaskItem()),
                           QString::number(node.isTaskChecked()),
                           QString::number(kind == md::NodeKind::table ? node.tableColumns() : 0)}
                   .join(u'|');
        out += u'{';
        describe(node, out);
        out += u"} "_s;
    }
    flush();
}

// Read both ways, the tree is the same.
void expectSameTree(const QString& text, bool formulas)
{
    QString lineByLine;
    QString joined;
    describe(md::Document::parse(text, {.formulas = formulas}).root(), lineByLine);
    describe(md::Document::parse(text, {.formulas = formulas, .lineFeedsInText = true}).root(), joined);
    ASSERT_EQ(joined, lineByLine) << "text: " << text.toStdString() << (formulas ? " (formulas)" : "");
}

// Lines mostly of plain words, some with a mark at one end or standing alone:
// runs of lines that may be joined, and every kind of line around them.
class LineGenerator
{
public:
    explicit LineGenerator(unsigned seed)
        : m_engine(seed)
    {
    }

    QString text()
    {
        QString out;
        for (int lines = 3 + pick(24); lines > 0; --lines) {
            const int kind = pick(20);
            if (kind < 14)
                out += plain();
            else if (kind < 15)
                out += pickOf(marks) + plain();
            else if (kind < 18)
                out += plain() + pickOf(marks);
            else
                out += pickOf(marks);
            out += u'\n';
        }
        if (pick(2) == 0)
            out.chop(1);
        return out;
    }

private:
    static constexpr const char* words[] = {"alpha", "中文", "x1", "42",   "a",    "[",   "\\[", "b[c",
                                            ".",     ",",    "!",  "www.", "wwwx", "#",   "+",   "-",
                                            "=",     "{",    "^",  "%",    "/",    "1.5", "9)"};
    static constexpr const char* marks[] = {
        "",       "  ",           "> ",    "- ",  "1. ",   "2) ", "```",   "~~~",    "    code",   "<div>",   "</div>",
        "<!--",   "-->",          "|a|b|", "|-|", "|-|-|", "===", "---",   "# h",    "[x]:",       "[x]: /u", "[x]",
        "]",      "](u)",         ")",     "(",   "`",     "$",   "*",     "**",     "_",          "~~",      "<u>",
        "</u>",   "\"",           "'",     "<",   ">",     "\\",  "&amp;", "a@b.co", "http://x.y", "![",      "\t",
        "- [ ] ", "\xEF\xBB\xBF", "\\@"};

    int pick(int n) { return static_cast<int>(m_engine() % static_cast<unsigned>(n)); }

    template <size_t N>
    QString pickOf(const char* const (&from)[N])
    {
        return QString::fromUtf8(from[pick(static_cast<int>(N))]);
    }

    QString plain()
    {
        QString line = u"w"_s;
        for (int pieces = pick(4); pieces >= 0; --pieces)
            line += (pick(3) == 0 ? u" "_s : QString()) + pickOf(words);
        return line;
    }

    std::mt19937 m_engine;
};

} // namespace

TEST(MarkdownDocument, PlainLinesJoinedReadAsLineByLine)
{
    const QString header = u"|"_s + u"h|"_s.repeated(100) + u"\n|"_s + u"-|"_s.repeated(100) + u'\n';
    const QString cases[] = {
        header + u"a\n"_s.repeated(600),
        u"[a\n"_s.repeated(md::maxInlineOpeners + 2000), // escaped past the cap
        u"```\n"_s + u"a\n[b\n\\[c\n"_s.repeated(4) + u"```\n"_s,
        u"<div>\n"_s + u"a\n\\[b\n"_s.repeated(4) + u"</div>\n"_s,
        u"x `a\nb\nc\nd` y"_s,
        u"[a\nb\nc\nd](u)"_s,
        u"[x](u \"a\nb\nc\nd\")"_s,
        u"![a\nb\nc\nd](u)"_s,
        u"*a\nb\nc\nd*"_s,
        u"<u>a\nb\nc\nd</u>"_s,
        u"$a\nb\nc\nd$"_s,
        u"|a|\n|-|\nb\nc\nd\ne\n"_s,
        u"a\nb\nc\nd\n|-|\n"_s,
        u"a\nb\nc\n===\n"_s,
        u"> q\na\nb\nc\n"_s,
        u"- q\na\nb\nc\n"_s,
        u"a\nb\nwww.x.com\nc\nd"_s,
        u"[x]: /u\n'a\nb\nc\nd'\n\n[x]"_s,
        u"\uFEFFa\nb\nc\n*d*"_s,
        u"a\nb\nc\nd\n\n`\x1f\x1e\x1d`"_s,                 // the bytes that stand in for others
        u"p\rq\rr\rs\rt\ru\rv\n|h|\n|-|\nb\nc\nd\ne\nf"_s, // lines end at "\r" too
    };
    for (const QString& text : cases) {
        for (const bool formulas : {false, true})
            expectSameTree(text, formulas);
    }
    for (unsigned seed = 1; seed <= 20000; ++seed) {
        expectSameTree(LineGenerator(seed).text(), seed % 2 == 0);
        if (HasFailure())
            return;
    }
}

// What the join is for: lines a reader takes as text cost the parser a node
// or two in all, not a text and a soft break each.
TEST(MarkdownDocument, PlainLinesOfAParagraphAreFewNodes)
{
    const QString header = u"|"_s + u"h|"_s.repeated(100) + u"\n|"_s + u"-|"_s.repeated(100) + u'\n';
    for (const QString& text : {header + u"a\n"_s.repeated(5000), u"[a\n"_s.repeated(md::maxInlineOpeners + 5000)}) {
        const auto parsed = md::Document::parse(text, {.formulas = true, .lineFeedsInText = true});
        const md::Node paragraph = parsed.root().firstChild();
        ASSERT_EQ(paragraph.kind(), md::NodeKind::paragraph);
        int nodes = 0;
        for (md::Node node = paragraph.firstChild(); !node.isNull(); node = node.next())
            ++nodes;
        EXPECT_LT(nodes, 300); // the header's escaped pipes, then the lines
    }
}

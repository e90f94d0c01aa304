/*
 * Checks the conversion between card documents, which are trees of blocks holding styled text
 * runs, and their compatible Markdown, in both directions. Small builders make the trees; writer
 * tests compare text, reader tests compare trees, often as JSON, and round-trip tests chain write,
 * read and write to see that the text settles. Fixed tables of cases come first, followed by
 * documents and raw texts generated from fixed seeds, so that a failure can be repeated. Other
 * tests cover the limits on nesting, table size and inline marks, past which input is refused or
 * read as plain text.
 */
#include "app/shared/card_markdown/card_markdown.h"

#include <algorithm>
#include <random>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include "platform/markdown/markdown.h"
#include "tests/support/deep_card_texts.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using namespace bw;

namespace {

QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TextRun run(const char* text, TextStyle style = {})
{
    return TextRun{q(text), style};
}
// A formula run carries a lone "$" as its text and keeps the source in its style, so an expected
// run built with the source as text would not compare equal.
TextRun formula(const char* source)
{
    return TextRun{u"$"_s, TextStyle{.formula = q(source)}};
}

// Takes a braced list of styled runs; a plain string literal picks the overload below.
Block P(std::initializer_list<TextRun> runs, std::vector<Block> children = {})
{
    return paragraphBlock(Delta(runs), std::move(children));
}
Block P(const char* text, std::vector<Block> children = {})
{
    Block b = paragraphBlock(q(text));
    b.children = std::move(children);
    return b;
}
// Text blocks of other kinds are made as paragraphs and retyped afterwards, so their runs are
// built in the same way as a paragraph's.
Block withText(BlockType type, const char* text, std::vector<Block> children = {})
{
    Block b = P(text, std::move(children));
    b.type = type;
    return b;
}
// The level may be left unset, which the writer treats as level 1.
Block H(std::optional<int> level, const char* text, std::vector<Block> children = {})
{
    Block b = withText(BlockType::heading, text, std::move(children));
    b.level = level;
    return b;
}
Block UL(const char* text, std::vector<Block> children = {})
{
    return withText(BlockType::bulletedList, text, std::move(children));
}
// An unset number is written as 1, as the numbered case of the writer test shows.
Block OL(std::optional<int> number, const char* text)
{
    Block b = withText(BlockType::numberedList, text);
    b.number = number;
    return b;
}
Block TODO(bool checked, const char* text)
{
    Block b = withText(BlockType::todoList, text);
    b.checked = checked;
    return b;
}
Block Q(const char* text)
{
    return withText(BlockType::quote, text);
}
Block HR()
{
    return withText(BlockType::divider, "");
}
Block IMG(const char* url)
{
    return imageBlock(q(url));
}
// Cells are stored row by row, each holding one paragraph child. The column count comes from the
// first row, so there must be at least one row and the others must be at least as long as the
// first. A 2 by 2 table gives the cells (0,0), (0,1), (1,0), (1,1).
Block TABLE(const std::vector<std::vector<const char*>>& rows)
{
    Block t;
    t.type = BlockType::table;
    t.rowsLen = static_cast<int>(rows.size());
    t.colsLen = static_cast<int>(rows.front().size());
    for (int r = 0; r < t.rowsLen; ++r) {
        for (int c = 0; c < t.colsLen; ++c) {
            Block cell;
            cell.type = BlockType::tableCell;
            cell.rowPosition = r;
            cell.colPosition = c;
            cell.children.push_back(P(rows[static_cast<size_t>(r)][static_cast<size_t>(c)]));
            t.children.push_back(std::move(cell));
        }
    }
    return t;
}

CardDocument doc(std::vector<Block> blocks)
{
    return CardDocument{std::move(blocks)};
}

const TextStyle bold{.bold = true};
const TextStyle italic{.italic = true};

} // namespace

TEST(CardMarkdownWriter, BlockForms)
{
    // Alignment and width are set to values that the form ![](u) has no place for, so that the
    // case shows them being dropped.
    Block leftImage = IMG("u");
    leftImage.align = ImageAlign::left;
    leftImage.width = 200;
    Block headingWithChild = H(1, "h", {P("c")});
    struct Case
    {
        const char* name;
        CardDocument document;
        const char* expected;
    };
    // An empty or blank paragraph is written as U+2800, since Markdown has no empty paragraph of
    // its own. Headings and tables end without a newline when they come last, while the other
    // blocks here end with one. Siblings at the top level are parted by a blank line, but a nested
    // bullet follows its parent on the next line with one more tab.
    const Case cases[] = {
        {"no blocks", doc({}), ""},
        {"empty paragraph", doc({P("")}), "\u2800\n"},
        {"blank paragraph", doc({P("   ")}), "\u2800\n"},
        {"two paragraphs", doc({P("a"), P("b")}), "a\n\nb\n"},
        {"empty between", doc({P("a"), P(""), P("b")}), "a\n\n\u2800\n\nb\n"},
        {"heading last", doc({H(1, "h")}), "# h"},
        {"heading then paragraph", doc({H(2, "h"), P("p")}), "## h\n\np\n"},
        {"paragraph then heading", doc({P("p"), H(3, "h")}), "p\n\n### h"},
        {"heading without level", doc({H(std::nullopt, "h")}), "# h"},
        {"nested bullets", doc({UL("a", {UL("b", {UL("c")})})}), "* a\n\t* b\n\t\t* c\n"},
        {"paragraphs under an item", doc({UL("a", {P("x"), P("y")})}), "* a\n\n\tx\n\n\ty\n"},
        {"numbered without number", doc({OL(std::nullopt, "a"), OL(std::nullopt, "b")}), "1. a\n\n1. b\n"},
        {"numbered from 3", doc({OL(3, "a")}), "3. a\n"},
        {"to-dos", doc({TODO(true, "t"), TODO(false, "u"), TODO(false, "")}), "- [x] t\n\n- [ ] u\n\n- [ ] \n"},
        {"quote", doc({Q("q")}), "> q\n"},
        {"divider", doc({P("a"), HR(), P("b")}), "a\n\n---\n\nb\n"},
        {"image drops alignment and size", doc({leftImage}), "![](u)\n"},
        {"image then paragraph", doc({IMG("u"), P("x")}), "![](u)\n\nx\n"},
        {"table", doc({TABLE({{"a", "b"}, {"c", "d"}})}), "|a|b|\n|-|-|\n|c|d|"},
        {"table then paragraph", doc({TABLE({{"a", "b"}, {"c", "d"}}), P("p")}), "|a|b|\n|-|-|\n|c|d|\n\np\n"},
        {"empty cell", doc({TABLE({{"a", ""}, {"c", "d"}})}), "|a| |\n|-|-|\n|c|d|"},
        {"one-row table", doc({TABLE({{"x", "y", "z"}})}), "|x|y|z|\n|-|-|-|"},
        {"image under an item leaves the list", doc({UL("a", {IMG("u")})}), "* a\n\n![](u)\n"},
        {"empty paragraph under an item", doc({UL("a", {P("")})}), "* a\n\n\t\u2800\n"},
        {"paragraph child follows it", doc({P("a", {P("b")})}), "a\n\nb\n"},
        {"soft line break", doc({P("a\nb")}), "a\nb\n"},
        {"markup in text is escaped", doc({P("1. x"), P("# x"), P("*a*")}), "1\\. x\n\n\\# x\n\n\\*a\\*\n"},
        // Kept rather than lost: a heading's children follow it as siblings.
        {"heading children become siblings", doc({headingWithChild}), "# h\n\nc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(documentToCompatibleMarkdown(c.document), q(c.expected));
    }
}

TEST(CardMarkdownWriter, InlineForms)
{
    const TextStyle link{.href = u"h"_s};
    struct Case
    {
        const char* name;
        Delta delta;
        const char* expected;
    };
    // Markers nest in a fixed order: bold and italic outermost, then strikethrough, then
    // underline, with the link, code or formula inside. Edge spaces of a styled run move outside
    // its markers, because emphasis cannot open before a space, so " b " in bold between a and c
    // gives "a **b** c". A styled run of blanks only gets no markers at all.
    const Case cases[] = {
        {"bold", {run("x", bold)}, "**x**"},
        {"italic uses asterisks", {run("x", italic)}, "*x*"},
        {"bold italic", {run("x", {.bold = true, .italic = true})}, "***x***"},
        {"strike", {run("x", {.strikethrough = true})}, "~~x~~"},
        {"underline", {run("x", {.underline = true})}, "<u>x</u>"},
        {"code", {run("x", {.code = true})}, "`x`"},
        {"link", {run("t", link)}, "[t](h)"},
        {"formula", {formula("x^2")}, "$x^2$"},
        {"bold underline link", {run("t", {.bold = true, .underline = true, .href = u"h"_s})}, "**<u>[t](h)</u>**"},
        {"bold strike underline",
         {run("t", {.bold = true, .underline = true, .strikethrough = true})},
         "**~~<u>t</u>~~**"},
        {"italic code", {run("t", {.italic = true, .code = true})}, "*`t`*"},
        {"runs are not merged", {run("a"), run("b", bold), run("c")}, "a**b**c"},
        {"formula innermost", {TextRun{u"$"_s, {.bold = true, .formula = u"x"_s}}}, "**$x$**"},
        {"edge spaces outside markers", {run("a"), run(" b ", bold), run("c")}, "a **b** c"},
        {"blank styled run", {run("a"), run("  ", bold), run("c")}, "a  c"},
        {"empty formula source writes the text", {TextRun{u"$"_s, {.formula = u""_s}}}, "$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The newline that ends the paragraph is added here, so the table above holds just the
        // inline part.
        EXPECT_EQ(documentToCompatibleMarkdown(doc({paragraphBlock(c.delta)})), q(c.expected) + u'\n');
    }
}

// A card's writer keeps the blocks of its last write: the same words in
// another style or place, written in turn and once more, come out as they do
// alone, and as the plain writer has them.
TEST(CardTextWriter, TheSameWordsInAnotherStyleOrPlaceAreWrittenForThemselves)
{
    struct Case
    {
        const char* name;
        CardDocument document;
        const char* expected;
    };
    // The cases share their words on purpose. "[ ] x" needs a backslash in a list item, where it
    // would read as a to-do box, but not in a paragraph, and "a|b" needs one only in a table cell.
    // A kept block looked up by its words alone would therefore come out wrong in one of the two
    // places.
    const Case cases[] = {
        {"plain", doc({P("x")}), "x\n"},
        {"bold", doc({P({run("x", bold)})}), "**x**\n"},
        {"italic", doc({P({run("x", italic)})}), "*x*\n"},
        {"a link", doc({P({run("x", {.href = u"h"_s})})}), "[x](h)\n"},
        {"another link", doc({P({run("x", {.href = u"g"_s})})}), "[x](g)\n"},
        {"a formula", doc({P({formula("a")})}), "$a$\n"},
        {"another formula", doc({P({formula("b")})}), "$b$\n"},
        {"split runs", doc({P({run("x"), run("x")})}), "xx\n"},
        {"a heading", doc({H(1, "x")}), "# x"},
        {"a quote", doc({Q("x")}), "> x\n"},
        {"an item", doc({UL("x")}), "* x\n"},
        {"a box in a paragraph", doc({P("[ ] x")}), "[ ] x\n"},
        {"a box in an item", doc({UL("[ ] x")}), "* \\[ ] x\n"},
        {"a bar in a paragraph", doc({P("a|b")}), "a|b\n"},
        {"a bar in a cell", doc({TABLE({{"a|b"}})}), "|a\\|b|\n|-|"},
        {"all of them", doc({P("x"), P({run("x", bold)}), H(1, "x"), UL("[ ] x"), P("[ ] x"), TABLE({{"a|b"}})}),
         "x\n\n**x**\n\n# x\n\n* \\[ ] x\n\n[ ] x\n\n|a\\|b|\n|-|"},
    };
    // The writer is declared outside both loops so that what it keeps carries over from one case
    // to the next and into the second pass. A fresh writer for each case would never meet a block
    // it had written before.
    CardTextWriter writer;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pass == 0 ? "" : ", again"));
            EXPECT_EQ(writer.write(c.document), q(c.expected));
            EXPECT_EQ(documentToCompatibleMarkdown(c.document), q(c.expected));
        }
    }
    // A writer moved keeps writing; the one it came from starts afresh.
    CardTextWriter moved = std::move(writer);
    EXPECT_EQ(moved.write(doc({P({run("x", bold)})})), u"**x**\n"_s);
    EXPECT_EQ(writer.write(doc({H(1, "x")})), u"# x"_s);
}

TEST(CardMarkdownReader, StoredForms)
{
    const TextStyle underline{.underline = true};
    struct Case
    {
        const char* input;
        CardDocument expected;
    };
    // Items of one numbered list all take the list's first number, so "3. a" and "4. b" both read
    // as 3. A soft line break stays inside the block as "\n", but a hard one splits it in two. An
    // image is a block of its own and cuts its paragraph apart, with any alternative text
    // following as a paragraph. Local image paths are percent-decoded, while web addresses are
    // kept or put into encoded form. The U+2800 marker reads as itself and not as an empty
    // paragraph.
    const Case cases[] = {
        {"", doc({})},
        {"\u2800\n", doc({P("\u2800")})},
        {"a\n\n\u2800\n\nb\n", doc({P("a"), P("\u2800"), P("b")})},
        {"a\nb\n", doc({P("a\nb")})},
        {"a  \nb\n", doc({P("a"), P("b")})},
        {"a\\\nb\n", doc({P("a"), P("b")})},
        {"# h", doc({H(1, "h")})},
        {"###### h", doc({H(6, "h")})},
        {"####### h", doc({P("####### h")})},
        {"a\n===\n", doc({H(1, "a")})},
        {"* a\n\t* b\n", doc({UL("a", {UL("b")})})},
        {"- a", doc({UL("a")})},
        {"+ a", doc({UL("a")})},
        {"1. a\n\n1. b\n", doc({OL(1, "a"), OL(1, "b")})},
        {"3. a\n4. b\n", doc({OL(3, "a"), OL(3, "b")})},
        {"- [x] t", doc({TODO(true, "t")})},
        {"- [ ] t", doc({TODO(false, "t")})},
        {"* [X] t", doc({TODO(true, "t")})},
        {"- [ ] \n", doc({TODO(false, "")})},
        {"> q\n", doc({Q("q")})},
        {"> a\n>\n> b\n", doc({Q("a\nb")})},
        {"---", doc({HR()})},
        {"***", doc({HR()})},
        {"___", doc({HR()})},
        {"|a|b|\n|-|-|\n|c|d|", doc({TABLE({{"a", "b"}, {"c", "d"}})})},
        {"|a| |\n|-|-|\n|c|d|", doc({TABLE({{"a", ""}, {"c", "d"}})})},
        {"![](u)", doc({IMG("u")})},
        {"![alt](u)", doc({IMG("u"), P("alt")})},
        {"![](u)\nx", doc({IMG("u"), P("x")})},
        {"a\n![](u)", doc({P("a"), IMG("u")})},
        {"a ![](u) b", doc({P("a"), IMG("u"), P("b")})},
        {"![](a)![](b)", doc({IMG("a"), IMG("b")})},
        {"![]()", doc({})},
        {"* a\n\t![](u)\n", doc({UL("a"), IMG("u")})},
        {"![](C:/My Pictures/图.png)", doc({IMG("C:/My Pictures/图.png")})},
        {"![](C:/a%20b.png)", doc({IMG("C:/a b.png")})},
        {"![](C:\\pics\\a.png)", doc({IMG("C:\\pics\\a.png")})},
        {"![](https://h/a%20b.png)", doc({IMG("https://h/a%20b.png")})},
        {"![](https://h/图.png)", doc({IMG("https://h/%E5%9B%BE.png")})},
        {"$x^2$", doc({P({formula("x^2")})})},
        {"$$x$$", doc({P("$$x$$")})},
        {"$a\nb$", doc({P({formula("a\nb")})})},
        {"costs $5", doc({P("costs $5")})},
        {"$5 and $10", doc({P({formula("5 and "), run("10")})})},
        {"`$a$`", doc({P({run("$a$", {.code = true})})})},
        {"**$x$**", doc({P({TextRun{u"$"_s, {.bold = true, .formula = u"x"_s}}})})},
        {"<u>x</u>", doc({P({run("x", underline)})})},
        {"<u>**x**</u>", doc({P({run("x", {.bold = true, .underline = true})})})},
        {"<u>a</u> b <u>c</u>", doc({P({run("a", underline), run(" b "), run("c", underline)})})},
        {"<u>a\nb</u>", doc({P("<u>a\nb</u>")})},
        {"<b>x</b>", doc({P("<b>x</b>")})},
        {"**x**", doc({P({run("x", bold)})})},
        {"__x__", doc({P({run("x", bold)})})},
        {"*x*", doc({P({run("x", italic)})})},
        {"_x_", doc({P({run("x", italic)})})},
        {"~~s~~", doc({P({run("s", {.strikethrough = true})})})},
        {"1~3 和 5~7", doc({P("1~3 和 5~7")})},
        {"中文_斜体_中文", doc({P("中文_斜体_中文")})},
        {"中文*斜体*中文", doc({P({run("中文"), run("斜体", italic), run("中文")})})},
        {"[t](h)", doc({P({run("t", {.href = u"h"_s})})})},
        {"[a](h)[b](h)", doc({P({run("ab", {.href = u"h"_s})})})},
        {"[a](h)[](h)", doc({P({run("ah", {.href = u"h"_s})})})},
        {"a [ ](h) b", doc({P({run("a "), run("h", {.href = u"h"_s}), run(" b")})})},
        {"https://e.com", doc({P({run("https://e.com", {.href = u"https://e.com"_s})})})},
        // Each of the marks the autolinker starts at, alone in its text.
        {"www.e.com", doc({P({run("www.e.com", {.href = u"http://www.e.com"_s})})})},
        {"发给 a@b.co", doc({P({run("发给 "), run("a@b.co", {.href = u"mailto:a@b.co"_s})})})},
        {"&amp; \\*", doc({P("& *")})},
        {"a\n\tb\n", doc({P("a\nb")})},
        {"* a\n\tb\n", doc({UL("a\nb")})},
        // Blocks without a block of their own keep their source as text.
        {"```\nx\n```\n", doc({P("```\nx\n```")})},
        {"    x\n", doc({P("    x")})},
        {"<div>x</div>\n", doc({P("<div>x</div>")})},
        {"[1]: x\n", doc({P("[1]: x")})},
        {"[^1]: x\n", doc({P("[^1]: x")})},
        {"a\n\n```js\nlet x;\n```\n\nb", doc({P("a"), P("```js\nlet x;\n```"), P("b")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Both trees are turned into JSON, so the comparison covers the fields that documentToJson
        // writes.
        EXPECT_EQ(documentToJson(markdownToCompatibleDocument(q(c.input))), documentToJson(c.expected));
    }
}

TEST(CardMarkdownReader, NormalisesStoredText)
{
    struct Case
    {
        const char* stored;
        const char* rewritten;
    };
    // Each text is read once and written once, and the result shows the writer's own form: bullets
    // become "*", to-dos "-", dividers "---" and emphasis asterisks. A code fence is read as text,
    // so its backticks come out escaped; left bare, they would open a fence again on the next
    // read.
    const Case cases[] = {
        {"a", "a\n"},
        {"# h\n", "# h"},
        {"\u2800", "\u2800\n"},
        {"![alt](u)", "![](u)\n\nalt\n"},
        {"- a", "* a\n"},
        {"* [X] t", "- [x] t\n"},
        {"***", "---\n"},
        {"__x__", "**x**\n"},
        {"_x_", "*x*\n"},
        {"3. a\n4. b", "3. a\n\n3. b\n"},
        {"> a\n>\n> b", "> a\nb\n"},
        {"a ![](u) b", "a\n\n![](u)\n\nb\n"},
        {"![](C:/a%20b.png)", "![](C:/a b.png)\n"},
        {"![](https://h/图.png)", "![](https://h/%E5%9B%BE.png)\n"},
        {"https://e.com", "[https://e.com](https://e.com)\n"},
        {"&amp;", "&\n"},
        {"<u>**x**</u>", "**<u>x</u>**\n"},
        {"```\nx\n```", "\\`\\`\\`\nx\n\\`\\`\\`\n"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"* a\n\n\t```\n\tx\n\t```\n", "* a\n\n\t\\`\\`\\`\n\tx\n\t\\`\\`\\`\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(documentToCompatibleMarkdown(markdownToCompatibleDocument(q(c.stored))), q(c.rewritten));
    }
}

TEST(CardMarkdownReader, RefusesNestingBeyondItsLimitWithItsOwnError)
{
    // The cast to void discards the document, as only the exception matters here. Quotes and lists
    // are tried separately, 5000 and 2000 levels deep.
    EXPECT_THROW((void)markdownToCompatibleDocument(QString(u"> "_s).repeated(5000) + u"x"_s), CardMarkdownError);
    EXPECT_THROW((void)markdownToCompatibleDocument(QString(u"* "_s).repeated(2000) + u"x"_s), CardMarkdownError);
    // Deep but ordinary nesting reads.
    EXPECT_NO_THROW((void)markdownToCompatibleDocument(u"* a\n\t* b\n\t\t* c\n\t\t\t* d\n"_s));
    // Far deeper, on a small stack: refused, never a recursion per level.
    for (const test::DeepCardText& deep : test::deepCardTexts()) {
        SCOPED_TRACE(deep.name);
        // The exception is caught inside the callback and carried out as a flag, so the test does
        // not depend on onSmallStack passing exceptions on.
        bool refused = false;
        test::onSmallStack([&] {
            try {
                (void)markdownToCompatibleDocument(deep.text);
            } catch (const CardMarkdownError&) {
                refused = true;
            }
        });
        EXPECT_TRUE(refused);
    }
}

// The parser's own passes and the tree's release are loops: a tree 40,000
// levels deep is made and freed on a stack a level-by-level recursion would
// overflow many times over.
TEST(MarkdownDocument, ParsesAndFreesAnyDepthWithoutRecursing)
{
    for (const test::DeepCardText& deep : test::deepCardTexts()) {
        SCOPED_TRACE(deep.name);
        // Each text is parsed with formulas off and on, so both settings have to cope with the
        // depth.
        for (const bool formulas : {false, true}) {
            int depth = 0;
            test::onSmallStack([&] {
                // The parsed document is local to the callback, so it is released on the small
                // stack too. Moving it outside would leave the release untested.
                const auto parsed = platform::markdown::Document::parse(deep.text, {.formulas = formulas});
                // Depth is counted by following first children from the root in a loop, which
                // itself needs no stack per level.
                for (auto node = parsed.root(); !node.firstChild().isNull(); node = node.firstChild())
                    ++depth;
            });
            // A depth above maxNesting shows that the parse accepts such a tree, while
            // markdownToCompatibleDocument refuses the same texts in the test above.
            EXPECT_GT(depth, platform::markdown::maxNesting);
        }
    }
}

// A text large enough for the parser's memory to be faulted in ahead of it
// while it writes there: every line reads back as written.
TEST(MarkdownDocument, LargeTextsReadBackWhole)
{
    QString text;
    // Twelve lines and a blank one make a paragraph, 6000 times over. A line takes at least 9
    // bytes in UTF-8, two characters of 3 bytes, two digits and the newline, so 72,000 lines come
    // to at least 648,000 bytes and pass the 524,288 asserted below.
    for (int p = 0; p < 6000; ++p) {
        for (int line = 0; line < 12; ++line)
            text += u"段%1行%2\n"_s.arg(p).arg(line);
        text += u'\n';
    }
    ASSERT_GT(text.toUtf8().size(), 512 * 1024); // the size from which a parse has memory of its own
    const auto parsed = platform::markdown::Document::parse(text);
    QString read;
    // The text is rebuilt from the tree: a soft break gives back the newline between two lines,
    // and the two newlines after a paragraph stand for the end of its last line and the blank
    // line, neither of which is in the nodes.
    for (auto block = parsed.root().firstChild(); !block.isNull(); block = block.next()) {
        ASSERT_EQ(block.kind(), platform::markdown::NodeKind::paragraph);
        for (auto node = block.firstChild(); !node.isNull(); node = node.next())
            read += node.kind() == platform::markdown::NodeKind::softBreak ? u"\n"_s : node.literal();
        read += u"\n\n"_s;
    }
    EXPECT_EQ(read, text);
}

namespace {

// Documents over the vocabulary the editor produces and the dialect reads
// back exactly (texts without punctuation or edge spaces, styled runs
// separated by plain text, numbered siblings sharing one number).
class DocumentGenerator
{
public:
    // The seed alone decides the document. A change in the order or number of pick() calls changes
    // what each seed produces, so seeds noted from an earlier failure then stand for other
    // documents.
    explicit DocumentGenerator(unsigned seed)
        : m_engine(seed)
    {
    }

    CardDocument document()
    {
        CardDocument d;
        const int count = pick(6);
        for (int i = 0; i < count; ++i)
            d.blocks.push_back(topBlock());
        return d;
    }

private:
    // Gives 0 to n - 1, so n must be positive. The plain remainder keeps the sequence the same
    // with any standard library, which the standard's distributions do not promise.
    int pick(int n) { return static_cast<int>(m_engine() % static_cast<unsigned>(n)); }

    QString word()
    {
        // Letters, digits and Chinese characters only, so no generated word can hold a Markdown
        // mark. A mark here would need escaping and test something else.
        static const QString alphabet = u"abcxyzABZ019中文卡片"_s;
        QString w;
        const int length = 1 + pick(5);
        for (int i = 0; i < length; ++i)
            w += alphabet.at(pick(static_cast<int>(alphabet.size())));
        return w;
    }

    QString text()
    {
        // One to three words joined by single spaces, so a text never starts or ends with a space.
        QString t = word();
        for (int i = pick(3); i > 0; --i)
            t += u' ' + word();
        return t;
    }

    TextStyle style()
    {
        // About one styled run in six is a formula with no other style. Otherwise the flags are
        // drawn independently, except that a run gets a link or may get code, but not both.
        if (pick(6) == 0) {
            static const QString sources[] = {u"x^2"_s, u"a+b"_s, u"E"_s, u"10^n+1"_s};
            return TextStyle{.formula = sources[pick(4)]};
        }
        TextStyle s;
        s.bold = pick(3) == 0;
        s.italic = pick(3) == 0;
        s.strikethrough = pick(4) == 0;
        s.underline = pick(4) == 0;
        if (pick(4) == 0)
            s.href = u"http://h/p"_s + QString::number(pick(100));
        else
            s.code = pick(5) == 0;
        // With no flag drawn the run would be plain, and delta() would count it as styled, so it
        // is made bold.
        if (s.isPlain())
            s.bold = true;
        return s;
    }

    // Emphasis around an inner marker ("**`x`**") touches punctuation, so it
    // is emphasis only with a space or the block edge outside it.
    static bool needsSpaceAround(const TextStyle& s)
    {
        return (s.bold || s.italic || s.strikethrough) && (s.underline || s.code || s.href);
    }

    // Builds one to four runs in which two styled runs never touch. Because lastStyled starts as
    // true, the first run is plain, which also makes d.back() valid in the styled branch.
    Delta delta()
    {
        Delta d;
        const int runs = 1 + pick(4);
        bool lastStyled = true; // a block starts with plain text or a styled run
        bool spaceNext = false;
        for (int i = 0; i < runs; ++i) {
            if (lastStyled || pick(2) == 0) {
                d.push_back(TextRun{(spaceNext ? u" "_s : QString()) + text()});
                lastStyled = false;
                spaceNext = false;
            } else {
                const TextStyle s = style();
                // Such a run needs a space on both sides. The one before goes to the end of the
                // plain run already there, the one after is remembered for the next run, which is
                // plain, and a run that ends the block has the block edge instead. Plain a, bold
                // code x and plain b give "a **`x`** b".
                if (needsSpaceAround(s)) {
                    d.back().text += u' ';
                    spaceNext = true;
                }
                d.push_back(TextRun{s.formula ? u"$"_s : text(), s});
                lastStyled = true;
            }
        }
        return d;
    }

    // Nests up to three levels, at depths 0, 1 and 2, with up to two children for an item above
    // the last level.
    Block listItem(int depth)
    {
        Block b = paragraphBlock(delta());
        const int kind = pick(3);
        b.type = kind == 0 ? BlockType::bulletedList : kind == 1 ? BlockType::numberedList : BlockType::todoList;
        // The number is fixed at 1 because the reader gives each item of a list the first item's
        // number. Siblings with different numbers would be written differently the second time.
        if (b.type == BlockType::numberedList)
            b.number = 1;
        b.checked = b.type == BlockType::todoList && pick(2) == 0;
        if (depth < 2) {
            for (int i = pick(3); i > 0; --i)
                b.children.push_back(listItem(depth + 1));
        }
        return b;
    }

    Block topBlock()
    {
        // Lists hold two of the nine values, as do paragraphs, since 8 falls to the default. One
        // in five of the paragraphs from case 0 is empty and covers the U+2800 marker.
        switch (pick(9)) {
        case 0:
            return pick(5) == 0 ? paragraphBlock() : paragraphBlock(delta());
        case 1: {
            Block h = paragraphBlock(delta());
            h.type = BlockType::heading;
            h.level = 1 + pick(6);
            return h;
        }
        case 2:
        case 3:
            return listItem(0);
        case 4: {
            Block quote = paragraphBlock(delta());
            quote.type = BlockType::quote;
            return quote;
        }
        case 5: {
            Block divider;
            divider.type = BlockType::divider;
            return divider;
        }
        case 6:
            return imageBlock(u"http://h/"_s + QString::number(pick(1000)) + u".png"_s);
        case 7: {
            Block table = TABLE({{"a", "b"}, {"c", "d"}});
            // The placeholder letters are replaced by generated runs. TABLE gives every cell one
            // paragraph child, so front() is valid.
            for (Block& cell : table.children)
                cell.children.front() = paragraphBlock(delta());
            return table;
        }
        default:
            return paragraphBlock(delta());
        }
    }

    std::mt19937 m_engine;
};

} // namespace

TEST(CardMarkdownRoundTrip, WrittenFormIsStableForGeneratedDocuments)
{
    // Texts are compared and not trees, because a correct reading may differ from the original
    // tree: an empty paragraph comes back holding its marker, and plain runs side by side come
    // back as one.
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        DocumentGenerator generator(seed);
        const CardDocument original = generator.document();
        const QString written = documentToCompatibleMarkdown(original);
        const QString rewritten = documentToCompatibleMarkdown(markdownToCompatibleDocument(written));
        if (rewritten != written) {
            ADD_FAILURE() << "seed " << seed << "\nwritten:   " << written.toStdString()
                          << "\nrewritten: " << rewritten.toStdString() << "\n"
                          << documentToJson(original).toStdString();
            // Stopping at the first bad seed keeps the output to one document, printed in full
            // with both texts.
            return;
        }
    }
}

namespace {

// A card text as the earlier writer stored it, and what it reads as.
struct StoredForm
{
    const char* name;
    CardDocument written;
    const char* stored;
    std::optional<CardDocument> readsAs = {}; // when not `written` itself
    bool writtenAlike = true;                 // the writer still writes `stored` for it
};

std::vector<StoredForm> storedForms()
{
    const TextStyle underline{.underline = true};
    const TextStyle code{.code = true};
    // The child is added afterwards because OL takes no children.
    Block numberedNested = OL(2, "n");
    numberedNested.children.push_back(UL("m"));
    // An entry with four values is read back as its fourth, and one with three as the tree that
    // was written. The empty paragraph shows the difference: it is stored as the marker and reads
    // as a paragraph containing that marker. A trailing false leaves out the check on writing, for
    // forms that are now only read.
    return {
        {"plain", doc({P("plain text 中文")}), "plain text 中文\n"},
        {"marker", doc({P("")}), "\u2800\n", doc({P("\u2800")})},
        {"blank between", doc({P("a"), P(""), P("b")}), "a\n\n\u2800\n\nb\n", doc({P("a"), P("\u2800"), P("b")})},
        {"headings", doc({H(1, "h1"), H(2, "h2"), H(3, "h3"), H(4, "h4"), H(5, "h5"), H(6, "h6")}),
         "# h1\n\n## h2\n\n### h3\n\n#### h4\n\n##### h5\n\n###### h6"},
        {"nested bullets", doc({UL("a", {UL("b", {UL("c")})}), UL("d")}), "* a\n\t* b\n\t\t* c\n\n* d\n"},
        {"numbered", doc({OL(3, "a"), OL(std::nullopt, "b")}), "3. a\n\n1. b\n", doc({OL(3, "a"), OL(3, "b")}), false},
        {"numbered with child", doc({numberedNested}), "2. n\n\t* m\n"},
        {"to-dos", doc({TODO(true, "done"), TODO(false, "open"), TODO(false, "")}),
         "- [x] done\n\n- [ ] open\n\n- [ ] \n"},
        {"quote", doc({Q("quoted text")}), "> quoted text\n"},
        {"divider", doc({P("a"), HR(), P("b")}), "a\n\n---\n\nb\n"},
        {"images",
         doc({IMG("https://oss.example.com/a.png"), IMG("C:/My Pictures/图 1.png"),
              IMG("data:image/png;base64,iVBORw0KGgo=")}),
         "![](https://oss.example.com/a.png)\n\n![](C:/My Pictures/图 1.png)\n\n"
         "![](data:image/png;base64,iVBORw0KGgo=)\n"},
        {"tables", doc({TABLE({{"a", "b"}, {"", "d"}}), P("p"), TABLE({{"x", "y", "z"}})}),
         "|a|b|\n|-|-|\n| |d|\n\np\n\n|x|y|z|\n|-|-|-|"},
        {"styles",
         doc({P({run("a "), run("bold", bold), run(" "), run("it", italic), run(" "),
                 run("both", {.bold = true, .italic = true}), run(" "), run("gone", {.strikethrough = true}), run(" "),
                 run("under", underline), run(" "), run("code", code), run(" "),
                 run("link", {.href = u"https://e.com/x"_s}), run(" "), formula("x^2"), run(" end")})}),
         "a **bold** *it* ***both*** ~~gone~~ <u>under</u> `code` [link](https://e.com/x) $x^2$ end\n"},
        {"combined styles",
         doc({P({run("x", {.bold = true, .underline = true, .href = u"http://h/p"_s})}),
              P({TextRun{u"$"_s, {.bold = true, .formula = u"y"_s}}}),
              P({run("中文"), run("斜体", italic), run("中文")}), P({run("a "), run("b", bold), run(" c")})}),
         "**<u>[x](http://h/p)</u>**\n\n**$y$**\n\n中文*斜体*中文\n\na **b** c\n"},
        {"soft break", doc({P("a\nb")}), "a\nb\n"},
        {"punctuation read as text",
         doc({P("a < b & c > d"), P("C:\\path\\file"), P("50% off, a * b = c"), P("it's (ok) [note]"), P("price: 5$"),
              P("x_y_z snake_case"), P("1~3 和 5~7"), P("1+1=2!"), P("see a@b")}),
         "a < b & c > d\n\nC:\\path\\file\n\n50% off, a * b = c\n\nit's (ok) [note]\n\nprice: 5$\n\n"
         "x_y_z snake_case\n\n1~3 和 5~7\n\n1+1=2!\n\nsee a@b\n"},
        {"heading children follow it", doc({H(2, "h"), P("c")}), "## h\n\nc\n"},
        // Forms the writer no longer produces; they still read as they always did.
        {"image under an item", doc({UL("a", {IMG("http://h/1.png")})}), "* a\n\t![](http://h/1.png)\n",
         doc({UL("a"), IMG("http://h/1.png")}), false},
        {"paragraphs under an item", doc({UL("a", {P("x"), P("y")})}), "* a\n\tx\n\n\ty\n", doc({UL("a\nx", {P("y")})}),
         false},
        {"paragraph child", doc({P("a", {P("b")})}), "a\n\tb\n", doc({P("a\nb")}), false},
        {"text read as markup",
         doc({P("1. x"), P("# x"), P("*a*"), P("costs $5 or $6 each"), P("https://e.com"), P("<u>x</u>"), P("- item"),
              P("> q"), P("[x](y)")}),
         "1. x\n\n# x\n\n*a*\n\ncosts $5 or $6 each\n\nhttps://e.com\n\n<u>x</u>\n\n- item\n\n> q\n\n[x](y)\n",
         doc({OL(1, "x"), H(1, "x"), P({run("a", italic)}), P({run("costs "), formula("5 or "), run("6 each")}),
              P({run("https://e.com", {.href = u"https://e.com"_s})}), P({run("x", underline)}), UL("item"), Q("q"),
              P({run("x", {.href = u"y"_s})})}),
         false},
        {"bare address", doc({P("mail@example.com")}), "mail@example.com\n",
         doc({P({run("mail@example.com", {.href = u"mailto:mail@example.com"_s})})}), false},
        // Only the address written escaped is text, even beside the same or a shorter one.
        {"bare and escaped addresses", doc({P("a@b.co and a@b.co, x@b.co and ax@b.co")}),
         "a@b.co and a\\@b.co, x@b.co and ax\\@b.co\n",
         doc({P({run("a@b.co", {.href = u"mailto:a@b.co"_s}), run(" and a@b.co, "),
                 run("x@b.co", {.href = u"mailto:x@b.co"_s}), run(" and ax@b.co")})}),
         false},
    };
}

} // namespace

// Cards stored by earlier builds read as they did; where their text was
// unambiguous the writer still writes it the same way.
TEST(CardMarkdownStoredForms, ReadAsBeforeAndKeepTheirForm)
{
    for (const StoredForm& f : storedForms()) {
        SCOPED_TRACE(f.name);
        const QString stored = q(f.stored);
        // With readsAs unset, value_or falls back to the written tree, so the entry has to read
        // back as exactly that.
        EXPECT_EQ(documentToJson(markdownToCompatibleDocument(stored)), documentToJson(f.readsAs.value_or(f.written)));
        if (f.writtenAlike) {
            EXPECT_EQ(documentToCompatibleMarkdown(f.written), stored);
        }
    }
}

namespace {

// Everything a reader of the card can see: block texts, formula sources,
// link targets and image addresses.
QString visibleText(const std::vector<Block>& blocks)
{
    QString out;
    for (const Block& b : blocks) {
        for (const TextRun& r : b.delta) {
            // The "$" placeholder of a formula run says nothing about its content, so the source
            // is taken instead.
            out += r.style.formula ? *r.style.formula : r.text;
            if (r.style.href)
                out += u' ' + *r.style.href + u' ';
        }
        // The block's address and the text of its children are added, so a word counts as kept
        // wherever in the tree it ends up.
        out += u' ' + b.url + u'\n' + visibleText(b.children);
    }
    return out;
}

QStringList wordsOf(const QString& text)
{
    // Only runs of three or more ASCII letters count as words; shorter ones, digits and Chinese
    // text are not followed. Names of tags such as div do count, so HTML has to survive as text.
    static const QRegularExpression word(u"[A-Za-z]{3,}"_s);
    QStringList out;
    for (auto it = word.globalMatch(text); it.hasNext();)
        out.append(it.next().captured());
    return out;
}

// Written, read and written again gives the same text, and every word of the
// input can still be found in what was read, both times.
void expectSettlesKeepingWords(const QString& input)
{
    SCOPED_TRACE(input.toStdString());
    // The order is read, write, read, write. The first reading may change the form of the input,
    // so the input itself is not compared with the output; the writer's own text must then stay
    // the same.
    const CardDocument first = markdownToCompatibleDocument(input);
    const QString written = documentToCompatibleMarkdown(first);
    const CardDocument second = markdownToCompatibleDocument(written);
    EXPECT_EQ(documentToCompatibleMarkdown(second), written);
    const QString firstText = visibleText(first.blocks);
    const QString secondText = visibleText(second.blocks);
    // Entities are read as the character they name.
    static const QRegularExpression entity(u"&#?[A-Za-z0-9]+;"_s);
    // Without this step "&copy;" would demand the word copy, although it reads as the sign. The
    // input is copied first because replace() changes the string it is called on.
    for (const QString& w : wordsOf(QString(input).replace(entity, u" "_s))) {
        EXPECT_TRUE(firstText.contains(w)) << "lost on reading: " << w.toStdString();
        EXPECT_TRUE(secondText.contains(w))
            << "lost after writing: " << w.toStdString() << "\nwritten: " << written.toStdString();
    }
}

// The places an inline text is written at, one block each.
struct TextPlace
{
    const char* name;
    BlockType type;
    // Marks a place where a text cannot go on over a line break. A heading written with "#" ends
    // with its line, so texts holding a newline are skipped there.
    bool oneLine;
};
constexpr TextPlace textPlaces[] = {
    {"paragraph", BlockType::paragraph, false}, {"bullet", BlockType::bulletedList, false},
    {"to-do", BlockType::todoList, false},      {"quote", BlockType::quote, false},
    {"heading", BlockType::heading, true},
};

// One block of `text` at `type`, written alone and read back.
CardDocument writtenAloneAndRead(const char* text, BlockType type, QString& written)
{
    // The written text is handed back through the last parameter, so that a failing check can
    // print what was read.
    Block block = P(text);
    block.type = type;
    written = documentToCompatibleMarkdown(doc({block}));
    return markdownToCompatibleDocument(written);
}

} // namespace

// Text typed as text reads back as the same single run, wherever it stands.
TEST(CardMarkdownWriter, EscapesTypedMarkup)
{
    // Each entry holds something that could be taken for markup or an address, such as a list
    // number, a fence, an underline of "===" or an entity. A construct newly understood by the
    // reader needs an entry here, as its marks must then be escaped.
    const char* typed[] = {
        "costs $5 or $6 each",
        "a*b*c",
        "__x__",
        "1) first point",
        "2024. was a year",
        "# not a heading",
        "- dash",
        "+ plus",
        "> quote",
        "[x](y)",
        "<u>x</u>",
        "\\# not a heading",
        "`code` and ``more``",
        "~~gone~~",
        "a\n===",
        "a\n---",
        "a\n- b",
        "a|b\n-|-",
        "x\n:-",
        "&amp; &#35; &copy;",
        "![alt](u)",
        "see http://x.com and www.x.com",
        "write to mail@example.com or first.last+tag@sub-x.example.org.",
        "www.a-b_c@x.org",
        "-_@.co",
        "<div>block</div>",
        "***",
        "a\\",
        "a\\\nb",
        "$x$ and $$y$$",
        "snake_case_name",
        "[1]: x",
        "```\nx\n```",
        "~~~\nx",
        "* [ ] not a box",
        "[ ] box",
        "<!-- note -->",
        "5 * 3 = 15",
        "3 < 4 > 2",
        "x**y**",
        "**bold** text",
        "a  \nb",
        "#hashtag #",
        "中**文**字",
        "!",
        "![](u)",
        "[^1]: note",
        "a\n\n\nb",
    };
    for (const TextPlace& place : textPlaces) {
        for (const char* text : typed) {
            QString expected = q(text);
            if (place.oneLine && expected.contains(u'\n'))
                continue;
            // Blank lines only separate paragraphs; elsewhere they close the block.
            if (place.type != BlockType::paragraph && expected.contains(u"\n\n"_s))
                continue;
            SCOPED_TRACE(std::string(place.name) + ": " + text);
            QString written;
            const CardDocument back = writtenAloneAndRead(text, place.type, written);
            // "a\n\n\nb" becomes two paragraphs, so only the number of blocks is checked and the
            // comparison with a single run is passed over.
            if (place.type == BlockType::paragraph && expected.contains(u"\n\n"_s)) {
                EXPECT_EQ(back.blocks.size(), 2u) << written.toStdString();
                continue;
            }
            // Blanks before a line break are the one thing the reader drops.
            expected.replace(u"  \n"_s, u"\n"_s);
            // The assertion also guards the front() calls below, which need a block to be there.
            ASSERT_EQ(back.blocks.size(), 1u) << written.toStdString();
            EXPECT_EQ(back.blocks.front().type, place.type) << written.toStdString();
            EXPECT_EQ(back.blocks.front().delta, Delta({run(expected.toUtf8().constData())})) << written.toStdString();
        }
    }
    // In a table cell, pipes too.
    Block table = TABLE({{"a|b", "$1 or $2"}, {"`x|y`", "<u>u</u>"}, {"a@b.co", "**a@b.co**"}});
    // The whole table is compared as a tree, so a pipe that was not escaped would show up as cells
    // in the wrong columns.
    EXPECT_EQ(markdownToCompatibleDocument(documentToCompatibleMarkdown(doc({table}))), doc({table}));
}

// Texts with few or no marks, and marks the writer leaves as they are,
// read back as typed in every place, written alone or many to a card (the
// writer reads such texts back together, or not at all when nothing in them
// is markup).
TEST(CardMarkdownWriter, TextsWithoutMarksReadBackAsTyped)
{
    // Most of these only resemble markup, as "C#" or "1.5 times" do. Literals are split after a
    // hex escape, as in "a\x7F" "b", because the escape would otherwise take the following letter
    // as another hex digit.
    const char* typed[] = {
        "plain words and digits 123",
        "细胞膜：控制物质进出，磷脂双分子层。",
        "第一章\u3000细胞",
        "\u3000indented by a wide space",
        "ends with a wide space\u3000",
        "a\tb",
        "C# and F#",
        "a-b+c=d > e",
        "1.5 times",
        "12) twelve",
        "2024年 3.14",
        "(a), b; c? \"d\" 'e' 50% a/b ^ {x}",
        "e.g. www and wwwx",
        "see www.example.com",
        "a:b and https:x and http://x.org",
        "3 < 4 and a <b or </c",
        "a & b &amp c &amp; d",
        "a!b ![c",
        "1~3 and 5~~7",
        "emoji \xF0\x9F\x98\x80 and e\xCC\x81",
        "line one\nline two",
        "line one\nline two\n3. three",
        "\xEF\xBB\xBF"
        "after a byte order mark",
        "a\n=\nb",
        "a\n-\nb",
        "\u2800",
        "back\\slash \\a \\\\ \\* \\",
        "user@example.com",
        "a\x7F"
        "b",
    };
    // Collects blocks from all places, to be written as one card once each has been checked alone.
    std::vector<Block> card;
    for (const TextPlace& place : textPlaces) {
        for (const char* text : typed) {
            const QString expected = q(text);
            if (place.oneLine && expected.contains(u'\n'))
                continue;
            SCOPED_TRACE(std::string(place.name) + ": " + text);
            QString written;
            const CardDocument back = writtenAloneAndRead(text, place.type, written);
            ASSERT_EQ(back.blocks.size(), 1u) << written.toStdString();
            EXPECT_EQ(back.blocks.front().type, place.type) << written.toStdString();
            EXPECT_EQ(back.blocks.front().delta, Delta({TextRun{expected}})) << written.toStdString();
            card.push_back(back.blocks.front());
            // The same text also goes in behind a bold run, which means that it no longer starts
            // its block. This paragraph also parts neighbouring list items and quotes from one
            // another.
            card.push_back(P({run("styled ", TextStyle{.bold = true}), run(text)}));
        }
    }
    Block table = TABLE({{"a-b", "第一章\u3000细胞", "1.5"}, {"C#", "a & b", "x > y"}});
    card.push_back(table);
    // Together, as a card: each text where it stood.
    const QString written = documentToCompatibleMarkdown(doc(card));
    // The whole card is compared with its blocks read one by one and not with the blocks as built.
    // The bold run "styled " ends in a space, which the writer puts outside the markers, so that
    // paragraph reads back with its runs divided differently. A difference here means that a
    // block's reading depends on its neighbours.
    std::vector<Block> alone;
    for (const Block& block : card) {
        const CardDocument one = markdownToCompatibleDocument(documentToCompatibleMarkdown(doc({block})));
        alone.insert(alone.end(), one.blocks.begin(), one.blocks.end());
    }
    EXPECT_EQ(markdownToCompatibleDocument(written).blocks, alone);
}

// A run of "*", "_", "$" or "~" is escaped by what the whole run stands
// beside and whether any of it is markup; a long run is written in one pass.
TEST(CardMarkdownWriter, RunsOfMarksAreEscapedAsAWhole)
{
    // Marks with spaces on both sides, as in "a ** b", or underscores inside a word cannot open
    // emphasis and stay bare, while those of "**alpha**" are each escaped. Ten thousand
    // underscores before a space stay bare as well, since a whole run is judged by what stands
    // beside it. A dollar right before a formula is written as the entity "&#36;".
    const struct
    {
        Delta runs;
        QString written;
    } cases[] = {
        {{run("**alpha**")}, u"\\*\\*alpha\\*\\*"_s},
        {{TextRun{QString(10000, u'*') + u"alpha"_s}}, u"\\*"_s.repeated(10000) + u"alpha"_s},
        {{TextRun{QString(10000, u'_') + u" alpha"_s}}, QString(10000, u'_') + u" alpha"_s},
        {{run("a ** b")}, u"a ** b"_s},
        {{run("snake__case")}, u"snake__case"_s},
        {{run("$$$ and $")}, u"$$$ and $"_s},
        {{run("~~~~x ~y")}, u"\\~\\~\\~\\~x ~y"_s},
        // Beside markup, the run's own marks are escaped.
        {{run("x", {.bold = true}), run("**y")}, u"**x**\\*\\*y"_s},
        {{run("a$"), formula("x")}, u"a&#36;$x$"_s},
        {{run("__"), run("y", {.italic = true}), run("__")}, u"\\_\\_*y*\\_\\_"_s},
        {{run("~"), run("z", {.strikethrough = true}), run("~ ~~")}, u"\\~~~z~~\\~ \\~\\~"_s},
        {{run("*"), run("c", {.code = true}), run("**")}, u"\\*`c`\\*\\*"_s},
    };
    for (const auto& c : cases) {
        // The label is cut to 40 characters because one of the expected texts is 20,005 characters
        // long.
        SCOPED_TRACE(c.written.left(40).toStdString());
        EXPECT_EQ(documentToCompatibleMarkdown(doc({paragraphBlock(c.runs)})), c.written + u'\n');
    }
}

// Inputs that used to grow with every save or lose words on the first one,
// and one of every construct the dialect's base syntax has.
TEST(CardMarkdownRoundTrip, EveryConstructSettlesInOnePassKeepingItsWords)
{
    // Titles, labels and alternative texts are filled with real words, so losing any of them fails
    // the word check in expectSettlesKeepingWords and not just the comparison of the two written
    // texts.
    const char* inputs[] = {
        // grew with every save
        "> ```\n> aaa\n",
        "> <div>\n> text\n",
        "- <div>\n  text\n",
        "- item\n\n\t\tcoded line\n",
        "> \tcoded quote\n",
        "* a\n\n\t```\n\tfenced\n\t```\n",
        "1. > <div>\n   inner\n",
        // lost words
        "<script>\nlet\n</script>1. *bar*\n",
        "[title](http://h \"hover tip\")\n",
        "[\t](-->_#www.&*</div>) and [ ](under/blank)\n",
        "![alternative](u)\n",
        "![alt text](u \"img title\")\n",
        "[label]: /url\n\nafter\n",
        "1. > [label]: /url\n",
        "[lab\\]el]: /url\n",
        "[label over\ntwo lines]: -\n",
        "|head|\n|-|\n|body|beyond|\n",
        "> first para\n>\n> second para\n",
        // every construct family
        "# heading\n## second\nsetext\n===\n",
        "above\n\n***\n\n- - -\n",
        "```js\nlet code\n```\n",
        "    indented code\n",
        "<div>\nhtml block\n</div>\n",
        "<!-- comment text -->\n",
        "[ref]: http://x \"title\"\n[link][ref]\n",
        "> quote\n> > nested quote\n",
        "- one\n- two\n  - three\n",
        "1. first\n2. second\n\n7) seventh\n",
        "*emph* **strong** ***both*** _under_ __score__\n",
        "`code span` ``with ` tick``\n",
        "[inline](http://h) [empty]() <http://auto.link>\n",
        "![image](http://h/i.png) and ![](local path.png)\n",
        "www.example.com http://example.com mail@example.com\n",
        "&amp; &copy; &#35; &#x41;\n",
        "hard  \nbreak\\\nagain\n",
        "|left|right|\n|:-|-:|\n|cell|more|\n",
        "~~strike~~ ~single~\n",
        "- [ ] open task\n- [x] done task\n",
        "$formula$ and $$display$$\n",
        "<u>under</u> <b>bold tag</b>\n",
        "para\n\n\u2800\n\nmore\n",
    };
    for (const char* input : inputs)
        expectSettlesKeepingWords(q(input));
}

TEST(CardMarkdownRoundTrip, GeneratedRawTextSettlesInOnePassKeepingItsWords)
{
    // Tokens are joined with nothing between them, so marks meet words and one another in
    // unplanned ways. The space is listed three times and the newline twice to make them more
    // frequent.
    static const char* const tokens[] = {
        "alpha", "bravo", "charlie", "delta",    "echo",      "中文",    " ",      " ",      " ",      "\n",
        "\n",    "\n\n",  "\t",      "    ",     "*",         "**",      "_",      "__",     "~~",     "`",
        "```",   "$",     "$$",      "[",        "]",         "(",       ")",      "![",     "](",     "<u>",
        "</u>",  "<div>", "</div>",  "<script>", "</script>", "<!--",    "-->",    "#",      "# ",     "## ",
        "- ",    "* ",    "+ ",      "1. ",      "2) ",       "> ",      "- [ ] ", "- [x] ", "|",      "|-|",
        "---",   "===",   "\\",      "&amp;",    "&",         "http://", "www.",   ":",      "\u2800", "\"",
        "'",     "!",     "<",       ">",        "=",         "-",       ":-",     "@",      ".co",
    };
    // The fixed seed gives the same 4000 texts on each run. Adding or reordering tokens changes
    // all of them.
    std::mt19937 engine(35);
    for (int i = 0; i < 4000; ++i) {
        QString text;
        const int count = 1 + static_cast<int>(engine() % 40);
        // One to 40 tokens make a text, so it is never without a token.
        for (int t = 0; t < count; ++t)
            text += q(tokens[engine() % std::size(tokens)]);
        expectSettlesKeepingWords(text);
        // Failures inside the helper do not end the test by themselves, so the loop stops after
        // the first text that fails.
        if (HasFailure())
            return;
    }
}

namespace {

// A table of `columns` numbered header cells, a delimiter row and `rows` rows;
// a row of cells "x" or, with `bare`, one word and no pipes at all.
QString tableText(int columns, int rows, bool bare = false, const QString& prefix = {})
{
    // Two columns and one row give "|h0|h1|", "|-|-|" and "|x|x|", each ending in a newline. The
    // prefix is repeated on every line, which lets "> " put the whole table in a quote.
    QString head = prefix + u'|';
    QString separator = prefix + u'|';
    QString row = prefix + u'|';
    for (int c = 0; c < columns; ++c) {
        head += u"h"_s + QString::number(c) + u'|';
        separator += u"-|"_s;
        row += u"x|"_s;
    }
    // A line without pipes still counts as a row when it directly follows a table, and is as wide
    // as the header.
    if (bare)
        row = prefix + u"bare"_s;
    return head + u'\n' + separator + u'\n' + (row + u'\n').repeated(rows);
}

int tablesIn(const CardDocument& document)
{
    // Counts tables at the top level of the document and does not look into children.
    return static_cast<int>(std::count_if(document.blocks.begin(), document.blocks.end(),
                                          [](const Block& b) { return b.type == BlockType::table; }));
}

} // namespace

// Work on tables is bounded before the parser starts: past the column cap or
// the cells a card's tables may have, a table is read as its text.
TEST(CardMarkdownReader, TablesPastTheirCapsReadAsText)
{
    using platform::markdown::maxTableCells;
    // The delimiter row holds no cells but the header does, hence the 1 taken off. If the cap were
    // 400, this would be 99 rows, and with the header 100 rows of 4 cells.
    const int atCap = maxTableCells / 4 - 1; // rows of a 4-column table whose cells, header too, reach the cap
    // Were the cap 400, half of atCap would be 49 rows, with the header 50 rows or 200 cells, so
    // two tables would use it up and the third would read as text. A bare row counts at the
    // header's full width: 300 of them under 100 columns, with the header, make 30,100 cells. A
    // refused table uses none of the allowance, so a small one after it is still a table.
    const struct
    {
        const char* name;
        QString text;
        int tables;
    } cases[] = {
        {"at the cell cap", tableText(4, atCap), 1},
        {"one row past it", tableText(4, atCap + 1), 0},
        {"at the column cap", tableText(100, 3), 1},
        {"one column past it", tableText(101, 3), 0},
        // Every line after a table's start is a row of the header's width.
        {"bare rows under a wide header", tableText(100, 300, true), 0},
        {"bare rows in a quote", tableText(100, 300, true, u"> "_s), 0},
        {"a blank line ends the count", tableText(100, 3) + (u"\n"_s + u"bare\n"_s.repeated(300)), 1},
        // The allowance is the card's: tables after it has been used read as text.
        {"cap shared by the card's tables",
         tableText(4, atCap / 2) + u'\n' + tableText(4, atCap / 2) + u'\n' + tableText(4, atCap / 2), 2},
        {"a small table after a refused one", tableText(4, atCap + 1) + u'\n' + tableText(2, 2), 1},
        // The parser takes these for white space in a delimiter row.
        {"vertical tab in the delimiter row", tableText(4, atCap + 1).replace(u"|-|"_s, u"|-\v|"_s), 0},
        {"form feed before the delimiter row", tableText(4, atCap + 1).replace(u"\n|-"_s, u"\n\f-"_s), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CardDocument document = markdownToCompatibleDocument(c.text);
        EXPECT_EQ(tablesIn(document), c.tables);
        const QString text = visibleText(document.blocks);
        EXPECT_TRUE(text.contains(u"h0"_s));
        // No backslash occurs in the inputs, so one in the result would mean that the refusal had
        // left an escape of its own in the text the reader of the card sees.
        EXPECT_FALSE(text.contains(u'\\'));
        const QString written = documentToCompatibleMarkdown(document);
        // A table read as text must be written so that it does not turn into a table again, or
        // into different text, on the next read.
        EXPECT_EQ(documentToCompatibleMarkdown(markdownToCompatibleDocument(written)), written);
    }
    // The parser ends a line at "\r" as well; the card reader turns those into
    // "\n" first, a card shown for review does not.
    const auto parsed = platform::markdown::Document::parse(tableText(4, atCap + 1, true).replace(u'\n', u'\r'));
    // Calls the parser directly, because the card reader would have changed the line ends first.
    // The assertion comes before kind() is asked of the first block.
    ASSERT_FALSE(parsed.root().firstChild().isNull());
    EXPECT_NE(parsed.root().firstChild().kind(), platform::markdown::NodeKind::table);
    // A refused table keeps every line as written.
    const CardDocument refused = markdownToCompatibleDocument(tableText(101, 1));
    ASSERT_EQ(refused.blocks.size(), 1u);
    // The runs are joined before comparing, so it does not matter how the text is divided among
    // them. Trimming takes off the last newline, which is not part of the block.
    QString shown;
    for (const TextRun& r : refused.blocks.front().delta)
        shown += r.text;
    EXPECT_EQ(shown, tableText(101, 1).trimmed());
}

// Past the marks a block may open, the rest of that block reads as the text
// it is, every character kept; a block under the cap, and the next block, are
// read as before.
TEST(CardMarkdownReader, OpenersPastTheCapReadAsText)
{
    using platform::markdown::maxInlineOpeners;
    // With a cap of 1000 this would be 500 repeats and 1000 openers, so no mark after it can open
    // anything. The text below stops two repeats earlier and leaves room for four more openers,
    // which its tail needs.
    const QString atCap = u"*a* "_s.repeated(maxInlineOpeners / 2); // two openers each
    const QString underCap = u"*a* "_s.repeated(maxInlineOpeners / 2 - 2);
    const TextStyle code{.code = true};
    const TextStyle formulaStyle{.formula = u"j_k"_s};
    // The count belongs to one block and runs on over its lines, and a following paragraph or list
    // item starts again from nothing. Code and formula spans are still recognised past the cap,
    // while the emphasis after them is not. Escaped marks use up none of the allowance.
    const struct
    {
        const char* name;
        QString text;
        std::vector<TextRun> tail; // the last runs of the last block
    } cases[] = {
        {"under the cap",
         underCap + u"**b** [c](d)"_s,
         {run("b", {.bold = true}), run(" "), run("c", {.href = u"d"_s})}},
        {"past the cap", atCap + u"**b** [c](d) _e_ <u>f</u> ~~i~~ [j"_s, {run("**b** [c](d) _e_ <u>f</u> ~~i~~ [j")}},
        {"over lines and in a quote", u"> "_s + atCap + u"\n> **b**"_s, {run("\n**b**")}},
        // Spans are passed over whole, as the parser reads them.
        {"code and a formula past the cap",
         atCap + u"`h*i` $j_k$ *l*"_s,
         {TextRun{u"h*i"_s, code}, run(" "), TextRun{u"$"_s, formulaStyle}, run(" *l*")}},
        {"an escaped mark is no opener",
         u"\\*a\\* "_s.repeated(maxInlineOpeners) + u"*b*"_s,
         {run("b", {.italic = true})}},
        {"the next block counts anew", atCap + u"\n\n**b**"_s, {run("b", {.bold = true})}},
        {"so does a list item", atCap + u"\n* **b**"_s, {run("b", {.bold = true})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CardDocument document = markdownToCompatibleDocument(c.text);
        ASSERT_FALSE(document.blocks.empty());
        const Delta& delta = document.blocks.back().delta;
        // Guards the iterator below, which steps back from the end by the length of the expected
        // tail.
        ASSERT_GE(delta.size(), c.tail.size());
        const std::vector<TextRun> tail(delta.end() - static_cast<qsizetype>(c.tail.size()), delta.end());
        // Text past the cap joins the plain text before it in one run, so a single plain tail can
        // only be checked as the ending of that run. Other tails are compared run by run.
        if (c.tail.size() == 1 && c.tail.front().style.isPlain()) {
            // The plain run ends with the text past the cap.
            ASSERT_TRUE(tail.front().style.isPlain());
            EXPECT_TRUE(tail.front().text.endsWith(c.tail.front().text)) << tail.front().text.right(80).toStdString();
        } else {
            EXPECT_EQ(tail, c.tail);
        }
        const QString written = documentToCompatibleMarkdown(document);
        // Stricter than comparing the written texts: the tree itself must come back, so marks that
        // were read as text past the cap must not become markup when the writer's text is read
        // again.
        EXPECT_EQ(markdownToCompatibleDocument(written), document);
        EXPECT_EQ(documentToCompatibleMarkdown(markdownToCompatibleDocument(written)), written);
    }
}

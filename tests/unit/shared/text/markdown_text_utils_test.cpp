#include "app/shared/text/markdown_text_utils.h"

#include <gtest/gtest.h>

#include "tests/support/deep_card_texts.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::MarkdownTextUtils;

TEST(MarkdownTextUtils, ToPlainTextTable)
{
    struct Case
    {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {u""_s, u""_s},
        {u" \t\n\u3000"_s, u""_s},
        {u"# word"_s, u"word"_s},
        {u"> word"_s, u"word"_s},
        {u"## "_s, u""_s},
        {u"# # #"_s, u"# #"_s}, // one marker run, then its white space
        {u"#\u3000标题"_s, u"标题"_s},
        {u"### > 引用"_s, u"引用"_s}, // heading first, then the quote
        {u"> # x"_s, u"# x"_s},
        {u"x [t](h) y"_s, u"x t y"_s},
        {u"**a** __b__ ~~c~~ *d* _e_"_s, u"a b c d e"_s},
        {u"![alt](u) w"_s, u"[图片] w"_s},
        {u"![a](u)[b](v)"_s, u"[图片]b"_s},
        {u"`c`"_s, u"c"_s},
        {u"<u>x</u> $y$ | - 1."_s, u"<u>x</u> $y$ | - 1."_s},
        {u"a\n# b"_s, u"a\n# b"_s},
        {u"a\u2800b"_s, u"ab"_s},
        {u"~~a\nb~~"_s, u"~~a\nb~~"_s}, // "." stops at a line feed
        {u"**a\nb**"_s, u"**a\nb**"_s}, // no pair across lines, and no empty pair
        // Literal underscores and stars: blanks, names, arithmetic.
        {u"The powerhouse of the cell is the ___."_s, u"The powerhouse of the cell is the ___."_s},
        {u"__ and __"_s, u"__ and __"_s},
        {u"my_var_name"_s, u"my_var_name"_s},
        {u"2 * 3 * 4"_s, u"2 * 3 * 4"_s},
        {u"a**b**c _x_ (__y__)"_s, u"abc x (y)"_s},
        {u"\u3000**粗**\u3000"_s, u"粗"_s},
        // What the card writer escapes is text.
        {u"\\# a\\*b\\*c 1\\. \\[x](y) &#36;5 &#33;\\\\"_s, u"# a*b*c 1. [x](y) $5 !\\"_s},
        {u"**\\*x\\***"_s, u"*x*"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(MarkdownTextUtils::toPlainText(c.input), c.expected);
    }
}

TEST(MarkdownTextUtils, ExtractTitleLineTable)
{
    struct Case
    {
        QString input;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {u"![](u)\n\n# 标题"_s, u"标题"_s},
        {u"\u2800\n"_s, std::nullopt},
        {u"![](u)\n"_s, std::nullopt},
        {u"![](u) 说明"_s, u"[图片] 说明"_s}, // not an image alone
        {u"  \n**第一行**\n第二行"_s, u"第一行"_s},
        {u"##\n正文"_s, u"正文"_s},
        {u"\u3000\n\u3000x"_s, u"x"_s},
        {u""_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(MarkdownTextUtils::extractTitleLine(c.input), c.expected);
    }
}

// Plain text, titles and character counts read any depth of markers as text
// and keep the words below them.
TEST(MarkdownTextUtils, DeeplyNestedTextKeepsItsWords)
{
    for (const bw::test::DeepCardText& deep : bw::test::deepCardTexts()) {
        SCOPED_TRACE(deep.name);
        EXPECT_TRUE(MarkdownTextUtils::toPlainText(deep.text).contains(deep.innermost));
        const std::optional<QString> title = MarkdownTextUtils::extractTitleLine(deep.text);
        ASSERT_TRUE(title.has_value());
        EXPECT_TRUE(title->contains(deep.innermost));
    }
}

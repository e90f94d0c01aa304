/*
 * Checks the percent-decoding of image paths taken from Markdown, where remote and inline sources
 * must come through untouched.
 */
#include "app/shared/text/local_image_service.h"

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;

TEST(LocalImageService, DecodePathFromMarkdownTable)
{
    struct Case
    {
        QString input;
        QString expected;
    };
    // Input that cannot be decoded comes back as it was: in "100%.png" no two hex digits follow
    // the percent sign, and "%FF" is a valid escape whose byte is not UTF-8. A plus sign stays a
    // plus, unlike in form encoding.
    const Case cases[] = {
        {u"https://h/a%20b"_s, u"https://h/a%20b"_s},
        {u"http://h/%"_s, u"http://h/%"_s},
        {u"data:image/png;base64,%41"_s, u"data:image/png;base64,%41"_s},
        {u"C:/a%20b.png"_s, u"C:/a b.png"_s},
        {u"100%.png"_s, u"100%.png"_s},
        {u"a%2"_s, u"a%2"_s},
        {u"%"_s, u"%"_s},
        {u"%FF"_s, u"%FF"_s}, // not UTF-8
        {u"%C3"_s, u"%C3"_s}, // truncated sequence
        {u"%E4%B8%AD.png"_s, u"中.png"_s},
        {u"图片/%E4%B8%AD.png"_s, u"图片/中.png"_s},
        {u"a+b%20c"_s, u"a+b c"_s},
        {u"C:\\pics\\a.png"_s, u"C:\\pics\\a.png"_s},
        {u"img/a.png"_s, u"img/a.png"_s},
        {u"HTTPS://h/a%20b"_s, u"HTTPS://h/a b"_s}, // the prefixes are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(bw::LocalImageService::decodePathFromMarkdown(c.input), c.expected);
    }
}

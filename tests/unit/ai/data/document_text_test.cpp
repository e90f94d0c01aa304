/*
 * Checks how AiDirectGenerator::extractTextFromFile turns PDF, Word and plain files into text, or
 * throws an AppException with a message for the user. The fixture builds its inputs at run time in
 * a temporary directory, using QPdfWriter, libzip or raw bytes, so no sample files are needed. The
 * larger tests are tables of cases run in a loop, where SCOPED_TRACE adds the case name to a
 * failure. Failing inputs go through failureOf, which turns the thrown message into a value to
 * compare; the last test catches the exception itself because it also passes a stop callback.
 */
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include "app/features/ai/data/ai_direct_generator.h"
#include "app/features/ai/domain/ai_prompts.h"
#include "platform/core/app_exception.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

// GoogleTest builds a new fixture object for each test, so tests have separate directories and can
// reuse file names without seeing each other's files.
class DocumentTextTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        // The destructor closes and flushes the file on return, before the test reads it. Opening
        // with WriteOnly truncates, which lets the loops below write t.txt or t.md again and again
        // without leftovers from a longer earlier case.
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // A PDF written by Qt: its fonts carry the Unicode map a reader needs.
    QString writePdf(const QString& name, const QString& text) const
    {
        QPdfWriter writer(path(name));
        QPainter painter(&writer);
        // An empty text gives a page holding just a grey picture: a valid PDF that opens well but
        // has no text to extract, like a scan.
        if (text.isEmpty()) {
            QImage image(200, 100, QImage::Format_RGB32);
            image.fill(Qt::darkGray);
            painter.drawImage(QPointF(0, 0), image);
        } else {
            painter.setFont(QFont(u"WenQuanYi Micro Hei"_s, 14));
            painter.drawText(QPointF(100, 300), text);
        }
        // Ending the painter makes Qt write the closing parts of the PDF, so the file is complete
        // before its path is handed out.
        painter.end();
        return path(name);
    }

    // Builds a minimal Word archive of two entries. The content types entry is an empty stub; the
    // text under test is all in word/document.xml.
    QString writeDocx(const QString& name, const QByteArray& documentXml) const
    {
        // libzip takes the path as bytes, so names such as 笔记.docx are encoded the way Qt encodes
        // file names for the system. The array is kept in a variable because constData() points
        // into it.
        const QByteArray file = QFile::encodeName(path(name));
        int error = 0;
        zip_t* archive = zip_open(file.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(archive, nullptr);
        auto add = [archive](const char* entry, const QByteArray& bytes) {
            // libzip reads a buffer source when the archive is closed, not when it is added, so
            // the bytes must outlive this lambda. The copy comes from malloc because the last
            // argument of zip_source_buffer, 1, lets libzip release it with free().
            auto* copy = static_cast<char*>(malloc(static_cast<size_t>(bytes.size())));
            memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
            zip_source_t* source = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(bytes.size()), 1);
            EXPECT_GE(zip_file_add(archive, entry, source, ZIP_FL_OVERWRITE), 0);
        };
        add("[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>");
        add("word/document.xml", documentXml);
        // The archive is written to disk here; before a successful close there is no file to read.
        // The close also frees the handle.
        EXPECT_EQ(zip_close(archive), 0);
        return path(name);
    }

    // Returns the failure message, or a fixed text when nothing was thrown, so that an unexpected
    // success shows up as a plain mismatch in the comparison. Exceptions of other types pass
    // through and fail the test.
    static QString failureOf(const QString& file)
    {
        try {
            (void)AiDirectGenerator::extractTextFromFile(file);
        } catch (const AppException& e) {
            return e.message();
        }
        return u"(no failure)"_s;
    }

    // Removes the directory and the files in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(DocumentTextTest, TextComesOutOfPdfAndWordDocuments)
{
    const QString pdf = writePdf(u"讲义.pdf"_s, u"光合作用发生在叶绿体"_s);
    // The PDF text is searched rather than compared whole, so white space added around it by the
    // page layout does not matter. The Word text below is compared exactly.
    EXPECT_TRUE(AiDirectGenerator::extractTextFromFile(pdf).contains(u"光合作用发生在叶绿体"_s))
        << AiDirectGenerator::extractTextFromFile(pdf).toStdString();

    const QString docx = writeDocx(u"笔记.docx"_s, R"(<?xml version="1.0" encoding="UTF-8"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>
<w:p><w:r><w:t>第一段</w:t></w:r><w:r><w:t xml:space="preserve"> 续写</w:t></w:r></w:p>
<w:p><w:r><w:t>第二</w:t><w:tab/><w:t>段</w:t></w:r></w:p>
</w:body></w:document>)");
    // Runs of one paragraph join with nothing between them, and the space at the start of 续写 is
    // kept. A w:tab becomes a tab character, and paragraphs are separated by one line feed with
    // none at the end.
    EXPECT_EQ(AiDirectGenerator::extractTextFromFile(docx), u"第一段 续写\n第二\t段"_s);
}

TEST_F(DocumentTextTest, TextBoxesAreReadOnceAndLeaveTheirParagraphWhole)
{
    // A Word text box: the drawing (choice) and the same box again for older readers (fallback).
    const QString docx = writeDocx(u"框.docx"_s, R"(<?xml version="1.0" encoding="UTF-8"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"
 xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"
 xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"
 xmlns:v="urn:schemas-microsoft-com:vml"><w:body>
<w:p><w:r><w:t>前文</w:t></w:r><w:r><mc:AlternateContent>
 <mc:Choice Requires="wps"><w:drawing><wps:wsp><wps:txbx><w:txbxContent>
  <w:p><w:r><w:t>框内第一行</w:t></w:r></w:p><w:p><w:r><w:t>框内第二行</w:t></w:r></w:p>
 </w:txbxContent></wps:txbx></wps:wsp></w:drawing></mc:Choice>
 <mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>
  <w:p><w:r><w:t>框内第一行</w:t></w:r></w:p><w:p><w:r><w:t>框内第二行</w:t></w:r></w:p>
 </w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>
</mc:AlternateContent></w:r><w:r><w:t>后文</w:t></w:r></w:p>
<w:p><w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r><w:t>旧式文本框</w:t></w:r></w:p>
</w:txbxContent></v:textbox></v:shape></w:pict></w:r><w:r><w:t>末段</w:t></w:r></w:p>
</w:body></w:document>)");
    // 前文 and 后文 stay on one line although the box sits between them; the box's lines follow their
    // paragraph. They appear once, though the XML holds them in both Choice and Fallback. The
    // second paragraph has a w:pict outside AlternateContent, and that one must be read, so
    // skipping each w:pict would lose 旧式文本框.
    EXPECT_EQ(AiDirectGenerator::extractTextFromFile(docx), u"前文后文\n框内第一行\n框内第二行\n末段\n旧式文本框"_s);
}

TEST_F(DocumentTextTest, PlainFilesAreDecodedByMarkThenUtf8ThenGb18030)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    // A QByteArray made from a plain literal ends at the first zero byte, so the UTF-16 cases pass
    // their length: 10 bytes are the mark and four units. The 5-byte case ends in half a unit,
    // which becomes one U+FFFD. The literal before "a\xFF" is split because "a" is a hex digit and
    // would be taken into the escape.
    const Case cases[] = {
        {"utf-8", "# 标题\n正文", u"# 标题\n正文"_s},
        {"utf-8 with mark", "\xEF\xBB\xBF光合作用", u"光合作用"_s},
        {"utf-16 le with mark", QByteArray("\xFF\xFE\x49\x51\x08\x54\x20\x00\x41\x00", 10), u"光合 A"_s},
        {"utf-16 be with mark", QByteArray("\xFE\xFF\x51\x49\x54\x08\x00\x20\x00\x41", 10), u"光合 A"_s},
        {"utf-16 cut off", QByteArray("\xFF\xFE\x41\x00\x42", 5), u"A\uFFFD"_s},
        // GBK's two-byte characters and one of GB18030's four-byte ones.
        {"gb18030", "\xB9\xE2\xBA\xCF\xD7\xF7\xD3\xC3 ok \x94\x39\xFC\x36", u"光合作用 ok 😀"_s},
        {"malformed after a utf-8 mark",
         "\xEF\xBB\xBF"
         "a\xFF",
         u"a\uFFFD"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AiDirectGenerator::extractTextFromFile(write(u"t.txt"_s, c.bytes)), c.expected);
    }
}

// UTF-8 text keeps its characters when a few of its bytes are bad, also when
// those bytes happen to make the whole file valid GB18030.
TEST_F(DocumentTextTest, AFewBadBytesInUtf8TextBecomeReplacementCharacters)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    // 用 takes three bytes in UTF-8, so chopped(1) leaves two of them and they give a single
    // U+FFFD, not two. chopped(2) leaves one byte of 光, again with one U+FFFD. A U+FFFD that is
    // properly encoded in the file is kept, and the bad byte after it adds a second.
    const Case cases[] = {
        // As GB18030 these bytes read cleanly, as "鍏夊悎浣滅敤 " and one more character.
        {"stray byte that gb18030 takes",
         "光合作用 \x90"
         "A",
         u"光合作用 \uFFFDA"_s},
        {"stray byte among chinese", "光合作用\xFF发生在叶绿体", u"光合作用\uFFFD发生在叶绿体"_s},
        {"stray byte in ascii", "Notes on chapter 3 \xA9 2024, photosynthesis",
         u"Notes on chapter 3 \uFFFD 2024, photosynthesis"_s},
        {"last character cut", QByteArray("光合作用").chopped(1), u"光合作\uFFFD"_s},
        {"last character cut after ascii", QByteArray("chapter 光").chopped(2), u"chapter \uFFFD"_s},
        {"replacement character written in the file", "光\xEF\xBF\xBD\xFF", u"光\uFFFD\uFFFD"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AiDirectGenerator::extractTextFromFile(write(u"t.md"_s, c.bytes)), c.expected);
    }
}

TEST_F(DocumentTextTest, FilesWithoutUsableTextFailNamingTheFile)
{
    QImage png(8, 8, QImage::Format_RGB32);
    png.fill(Qt::red);
    // The format is given explicitly because Qt would otherwise choose it from the .pdf suffix.
    // The result is a good image under a wrong name.
    png.save(path(u"photo.pdf"_s), "PNG");
    // One megabyte over the 20 MB limit, and made of plain letters so that nothing but the size
    // can be the reason for refusal.
    QByteArray big(21 * 1024 * 1024, 'a');

    struct Case
    {
        const char* name;
        QString file;
        QString expected;
    };
    // The files are written while this table is built, so they all exist before the loop starts.
    // In latin.txt two of six bytes are bad and the file is refused, whereas the test above
    // accepts text with one damaged spot. blank.md includes an ideographic space, which must count
    // as blank too, and mark.txt has nothing but a line feed after its mark.
    const Case cases[] = {
        {"old word", write(u"旧.doc"_s, "\xD0\xCF\x11\xE0 binary"),
         u"不支持旧版 Word 文档「旧.doc」（.doc），请另存为 .docx 后重试"_s},
        {"png named pdf", path(u"photo.pdf"_s), u"无法读取 PDF 文件「photo.pdf」"_s},
        {"image-only pdf", writePdf(u"scan.pdf"_s, QString()), u"文件「scan.pdf」中没有可提取的文字"_s},
        {"zip that is no docx", write(u"x.docx"_s, "PK not a zip"), u"无法读取 Word 文档「x.docx」"_s},
        {"binary", write(u"data.bin"_s, QByteArray("ab\0cd", 5)),
         u"文件「data.bin」不是文本、PDF 或 Word 文档，无法提取文字"_s},
        {"neither utf-8 nor gb18030", write(u"latin.txt"_s, "caf\xE9 \xFF"),
         u"文件「latin.txt」不是文本、PDF 或 Word 文档，无法提取文字"_s},
        {"too large", write(u"big.txt"_s, big), u"文件「big.txt」超过 20 MB，无法处理"_s},
        {"empty text", write(u"空.txt"_s, ""), u"文件「空.txt」中没有可提取的文字"_s},
        {"blank markdown", write(u"blank.md"_s, " \n\t\r\n　\n"), u"文件「blank.md」中没有可提取的文字"_s},
        {"mark only", write(u"mark.txt"_s, "\xEF\xBB\xBF\n"), u"文件「mark.txt」中没有可提取的文字"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.file), c.expected);
    }
    // Just the start is compared; the wording after the colon is not fixed by this test.
    EXPECT_TRUE(failureOf(path(u"missing.txt"_s)).startsWith(u"无法读取文件「missing.txt」："_s));
}

} // namespace
} // namespace bw

namespace bw {
namespace {

QByteArray wordXml(const QByteArray& body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
        + body + "</w:body></w:document>";
}

// Paragraphs nested `depth` deep (a text box in a text box ...), each with its text.
QByteArray nestedParagraphs(int depth)
{
    // Each level opens a paragraph with its own "x" and then a text box that holds the next level.
    // Depth 2 gives open, open, close, close, which reads as "x\nx".
    QByteArray open = "<w:p><w:r><w:t>x</w:t></w:r><w:r><w:txbxContent>";
    QByteArray close = "</w:txbxContent></w:r></w:p>";
    return wordXml(open.repeated(depth) + close.repeated(depth));
}

// Documents shaped to hurt the reader: each ends in a bounded result or a
// clear failure naming the file, and the next good document still reads.
TEST_F(DocumentTextTest, HostileDocumentsEndInABoundedResultOrAClearFailure)
{
    // Read again after each case below, to show that a refused or cancelled document leaves
    // nothing behind that disturbs the next read.
    const QString good = writeDocx(u"good.docx"_s, wordXml("<w:p><w:r><w:t>好</w:t></w:r></w:p>"));
    // Half the cap per paragraph: the three repeats below make one and a half times the cap, so no
    // single paragraph is too long but the total is.
    const QString longLine = QString(maxSourceTextChars / 2, u'字');
    const QByteArray longParagraph = "<w:p><w:r><w:t>" + longLine.toUtf8() + "</w:t></w:r></w:p>";
    struct Case
    {
        const char* name;
        QString file;
        // Asked during the read whether to give up. Left empty, the read cannot be cancelled; the
        // two cancel cases return true from the first call.
        std::function<bool()> stopped;
        std::function<void(const QString&)> check; // of the text, or none when it must fail
        QString failure = {};
    };
    const Case cases[] = {
        // Each paragraph's text stays where it opened, so the read is linear in the depth.
        {"paragraphs nested 100,000 deep",
         writeDocx(u"deep.docx"_s, nestedParagraphs(100000)),
         {},
         [](const QString& text) {
             // 100,000 letters and the 99,999 line feeds between them make 199,999 characters, one
             // below the 200,000 named in the failure message, so this case must still succeed.
             EXPECT_EQ(text.size(), 2 * 100000 - 1);
             EXPECT_TRUE(text.startsWith(u"x\nx\nx"_s));
         }},
        {"text past the cap",
         writeDocx(u"long.docx"_s, wordXml(longParagraph.repeated(3))),
         {},
         {},
         u"文件「long.docx」的文字超过 20 万字，请拆分后重试"_s},
        // Refused by the size the archive gives, before it is inflated.
        {"markup far past what its text needs",
         writeDocx(u"huge.docx"_s, wordXml("<w:p><w:r><w:t>好</w:t></w:r></w:p>" + QByteArray(65 * 1024 * 1024, ' '))),
         {},
         {},
         u"Word 文档「huge.docx」的内容过多，请拆分后重试"_s},
        {"plain text past the cap",
         write(u"long.txt"_s, QString(maxSourceTextChars + 1, u'字').toUtf8()),
         {},
         {},
         u"文件「long.txt」的文字超过 20 万字，请拆分后重试"_s},
        {"cancelled while reading",
         writeDocx(u"cancel.docx"_s, nestedParagraphs(10000)),
         [] { return true; },
         {},
         u"已取消生成"_s},
        {"cancelled while reading a pdf",
         writePdf(u"cancel.pdf"_s, u"光合作用"_s),
         [] { return true; },
         {},
         u"已取消生成"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const QString text = AiDirectGenerator::extractTextFromFile(c.file, c.stopped);
            // A case without a check has to throw, so arriving here with an empty one is a
            // failure. ASSERT_TRUE leaves the test at once, which also avoids calling an empty
            // std::function.
            ASSERT_TRUE(c.check) << "no failure";
            c.check(text);
        } catch (const AppException& e) {
            // A success case keeps the empty default for its failure text, so an exception thrown
            // there does not match and is reported.
            EXPECT_EQ(e.message(), c.failure);
        }
        EXPECT_EQ(AiDirectGenerator::extractTextFromFile(good), u"好"_s);
    }
}

} // namespace
} // namespace bw

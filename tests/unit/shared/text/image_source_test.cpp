/*
 * Checks how an image reference is sorted by its prefix and how its bytes are then fetched, from a
 * data URI or from a local file. Both loaders return an optional, and a refusal is std::nullopt
 * with no reason attached, so the tables mix different causes freely. File fixtures live in a
 * temporary directory that goes away with the test.
 */
#include "app/shared/text/image_source.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using namespace bw;

TEST(ImageSource, KindsByPrefix)
{
    struct Case
    {
        QString source;
        ImageSourceKind kind;
    };
    const Case cases[] = {
        {u"http://h/a.png"_s, ImageSourceKind::network},
        {u"https://h/a%20b.png"_s, ImageSourceKind::network},
        {u"data:image/png;base64,AAAA"_s, ImageSourceKind::inlineData},
        {u"C:\\x\\y.png"_s, ImageSourceKind::localFile},
        {u"img/a.png"_s, ImageSourceKind::localFile},
        {u"HTTP://h/a.png"_s, ImageSourceKind::localFile},
        {u"file:///tmp/a.png"_s, ImageSourceKind::localFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        EXPECT_EQ(imageSourceKind(c.source), c.kind);
    }
}

TEST(ImageSource, InlineBytesAreStrictBase64)
{
    struct Case
    {
        QString source;
        std::optional<QByteArray> bytes;
    };
    // The payload is what follows the comma, and "data:,aGk=" decodes although nothing announces
    // Base64. An empty payload yields std::nullopt, not an empty array.
    const Case cases[] = {
        {u"data:image/png;base64,aGVsbG8="_s, QByteArray("hello")},
        {u"data:,aGk="_s, QByteArray("hi")},
        {u"data:image/png;base64,aGVs bG8="_s, std::nullopt}, // white space
        {u"data:image/png;base64,aGVsbG8*"_s, std::nullopt},
        {u"data:image/png;base64,图片"_s, std::nullopt},
        {u"data:image/png;base64,"_s, std::nullopt},
        {u"data:xyz"_s, std::nullopt}, // no comma: the whole source, not Base64
        {u"data:image/svg+xml,<svg/>"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        EXPECT_EQ(inlineImageBytes(c.source), c.bytes);
    }
    // 14 * 1024 * 1024 letters A are well-formed Base64 for 11,010,048 bytes, so size is the only
    // ground for refusal.
    const QString huge = u"data:image/png;base64,"_s + QString(14 * 1024 * 1024, u'A');
    EXPECT_EQ(inlineImageBytes(huge), std::nullopt);
}

TEST(ImageSource, LocalFilesOnlyByAbsolutePathOfARegularFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(u"图 片.png"_s);
    {
        // The inner scope closes the file, which flushes the buffered bytes before they are read
        // back.
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bytes");
    }
    const QString big = dir.filePath(u"big.png"_s);
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(maxImageSourceBytes + 1));
    }
    EXPECT_EQ(localImageBytes(picture), QByteArray("bytes"));
    struct Case
    {
        QString path;
    };
    const Case refused[] = {
        {u"\\\\host\\share\\a.png"_s},
        {u"//host/share/a.png"_s},
        {u"\\\\?\\C:\\a.png"_s},
        {u"\\\\.\\pipe\\x"_s},
        {u"file://"_s + picture},
        {u"img/a.png"_s},
        {dir.path()},
        {dir.filePath(u"missing.png"_s)},
        {big},
        {u"/dev/zero"_s},
        {QString()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_FALSE(isReadableLocalImagePath(c.path));
        EXPECT_EQ(localImageBytes(c.path), std::nullopt);
    }
}

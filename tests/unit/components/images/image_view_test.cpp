/*
 * Checks the way from an image source to a picture or an error, and the decoding beneath it. The
 * view test feeds data URLs, local paths and a network address to the same factory and waits for
 * each local view to leave its loading state. The decoding tests skip the widgets: one floods the
 * shared decode workers with blocking callers, the other compares decoded sizes with the box asked
 * for. Pictures are made in memory, so no image files are needed beside the tests.
 */
#include "app/components/images/image_view.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/components/images/cached_image.h"
#include "app/components/images/image_decoding.h"
#include "platform/state/worker_pool.h"
#include "tests/support/images/image_server.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using namespace bw;

TEST(ImageView, EachSourceKindShowsItsPictureOrTheErrorView)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray png = QByteArray::fromStdString(test::pngBytes(8, 6, Qt::red));
    const QString picture = dir.filePath(u"卡片 图.png"_s);
    {
        // The inner scope closes the file, which flushes the bytes to disk before a view reads
        // them.
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png);
    }
    // Named .png but holding plain text, so the outcome has to come from the content and not from
    // the suffix.
    const QString notPicture = dir.filePath(u"note.png"_s);
    {
        QFile f(notPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("text");
    }
    struct Case
    {
        QString source;
        ImageBox::Status expected;
    };
    const Case cases[] = {
        {u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64()), ImageBox::Status::loaded},
        {QString::fromLatin1(png.toBase64()).prepend(u"data:"_s), ImageBox::Status::failed}, // no comma
        {u"data:image/png;base64,!!!!"_s, ImageBox::Status::failed},
        {picture, ImageBox::Status::loaded},
        {notPicture, ImageBox::Status::failed},
        {u"relative/卡片.png"_s, ImageBox::Status::failed},
        {u"//host/share/a.png"_s, ImageBox::Status::failed},
    };
    QWidget root;
    root.show();
    for (const Case& c : cases) {
        // Cut to 60 characters, since a data URL carries the whole picture.
        SCOPED_TRACE(c.source.left(60).toStdString());
        ImageBox* view = createImageView(c.source, 80, 60, ImageFit::contain, {}, &root);
        EXPECT_EQ(qobject_cast<CachedImage*>(view), nullptr);
        // A child created under a parent that is already visible stays hidden until it is shown
        // itself.
        view->show();
        // Runs the event loop while waiting, so results delivered as events can arrive; a plain
        // sleep would block them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->status() != ImageBox::Status::loading; }, 30000));
        EXPECT_EQ(view->status(), c.expected);
    }
    // Has no parent widget, so the unique_ptr owns it. Just its type is checked; it is not shown
    // or waited for.
    const std::unique_ptr<ImageBox> network(createImageView(u"https://h/a.png"_s, 80, 60, ImageFit::contain));
    EXPECT_NE(qobject_cast<CachedImage*>(network.get()), nullptr);
    // The locals, the temporary folder among them, are destroyed after this wait, so work still in
    // the pool ends while they exist.
    platform::workerPool().waitForDone();
}

// Downloads check their bytes on the decode workers and wait for them: far
// more callers than workers, many of them failing, must all end with their
// own picture (a wait that is never answered would hang the download).
TEST(ImageDecoding, FarMoreDecodesThanWorkersAllEndWithTheirOwnPicture)
{
    const QByteArray good = QByteArray::fromStdString(test::pngBytes(120, 80, Qt::blue));
    struct Case
    {
        QByteArray bytes;
        std::optional<QSize> expected;
    };
    const Case cases[] = {
        {good, QSize(30, 20)},
        {"this is no picture", std::nullopt},
        {good.left(good.size() / 2), std::nullopt},
    };
    // With 8 hardware threads this makes 32 callers, of which 11 get the good bytes and 21 must
    // fail. The lower bound of 2 still gives 8 callers on a single core.
    const int callers = 4 * std::max(2, QThread::idealThreadCount());
    // Left behind when a decode never ends, so the failure is reported
    // instead of the test waiting for ever in the pool's destructor.
    auto pool = std::make_unique<QThreadPool>();
    // One thread per caller lets all of them block in a decode at once. A smaller pool would queue
    // them here and take the pressure off the decode workers.
    pool->setMaxThreadCount(callers);
    // The second round runs on workers that have already been through failing decodes, so one that
    // stopped serving after a failure would show up here.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::optional<DecodedImage>> results(static_cast<size_t>(callers));
        std::mutex resultsMutex; // the pool's own wait orders nothing a sanitizer can see
        for (int i = 0; i < callers; ++i) {
            // The index is copied because the loop changes it while the jobs run.
            platform::startOnPool(*pool, [&results, &resultsMutex, &cases, i] {
                const Case& c = cases[i % std::size(cases)];
                std::optional<DecodedImage> image = decodeImageOnDecodePool(c.bytes,
                                                                            {QSize(30, 20), ImageFit::cover, 1.0});
                // Taken after the decode, so the lock does not make the decodes run one by one.
                std::scoped_lock lock(resultsMutex);
                results[static_cast<size_t>(i)] = std::move(image);
            });
        }
        if (!pool->waitForDone(60000)) {
            (void)pool.release();
            FAIL() << "a decode never got its turn";
        }
        std::scoped_lock lock(resultsMutex);
        for (int i = 0; i < callers; ++i) {
            const Case& c = cases[i % std::size(cases)];
            const std::optional<DecodedImage>& image = results[static_cast<size_t>(i)];
            // Both sides must agree on having a picture before either is dereferenced below.
            ASSERT_EQ(image.has_value(), c.expected.has_value()) << i;
            if (image) {
                EXPECT_EQ(image->image.size(), *c.expected) << i;
            }
        }
    }
}

namespace {

// A JPEG stored as landscape whose orientation tag (6) turns it upright: how
// cameras store a photo taken upright.
QByteArray jpegOnItsSide(int storedWidth, int storedHeight)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    test::testPicture(storedWidth, storedHeight, Qt::green).save(&buffer, "JPEG");
    // The lengths are given because the data holds zero bytes, at which a QByteArray built from a
    // plain C string would stop.
    const QByteArray exif = QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\x01", 16)
        + QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 16);
    // A JPEG segment's length counts its own two bytes but not the marker: 32 bytes of data give
    // 34, written high byte first.
    const int length = static_cast<int>(exif.size()) + 2;
    // Offset 2 is just behind the two-byte marker that opens a JPEG, so the new segment comes
    // before the rest of the file.
    bytes.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + exif);
    return bytes;
}

} // namespace

TEST(ImageDecoding, APictureIsDecodedNoLargerThanItsBoxInDevicePixels)
{
    const QByteArray landscape = QByteArray::fromStdString(test::pngBytes(1200, 800, Qt::blue));
    struct Case
    {
        const char* name;
        QByteArray bytes;
        DecodeTarget target;
        QSize expected;
        QSize source;
    };
    const QSize big(1200, 800);
    // At 2x a 300 x 300 box is 600 x 600 device pixels, into which 1200 x 800 fits as 600 x 400. A
    // width of 240 alone gives the height 800 * 240 / 1200 = 160. The upright photo is stored as
    // 400 x 200, counts as 200 x 400 once turned, and so fits a 100 x 100 box as 50 x 100.
    const Case cases[] = {
        {"cover", landscape, {QSize(300, 200), ImageFit::cover, 1.0}, QSize(300, 200), big},
        {"contain at 2x", landscape, {QSize(300, 300), ImageFit::contain, 2.0}, QSize(600, 400), big},
        {"a width alone", landscape, {QSize(240, unboundedSide), ImageFit::contain, 1.0}, QSize(240, 160), big},
        {"no box", landscape, {}, big, big},
        {"never enlarged", landscape, {QSize(2400, 1600), ImageFit::contain, 1.0}, big, big},
        {"upright",
         jpegOnItsSide(400, 200),
         {QSize(100, 100), ImageFit::contain, 1.0},
         QSize(50, 100),
         QSize(200, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DecodedImage> decoded = decodeImage(c.bytes, c.target);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->image.size(), c.expected);
        // The source size is the full size after turning, not the size that was decoded.
        EXPECT_EQ(decoded->sourceSize, c.source);
    }
}

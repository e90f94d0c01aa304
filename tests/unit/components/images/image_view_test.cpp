#include "app/components/images/image_view.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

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
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png);
    }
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
        SCOPED_TRACE(c.source.left(60).toStdString());
        ImageBox* view = createImageView(c.source, 80, 60, ImageFit::contain, {}, &root);
        EXPECT_EQ(qobject_cast<CachedImage*>(view), nullptr);
        view->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->status() != ImageBox::Status::loading; }, 30000));
        EXPECT_EQ(view->status(), c.expected);
    }
    const std::unique_ptr<ImageBox> network(createImageView(u"https://h/a.png"_s, 80, 60, ImageFit::contain));
    EXPECT_NE(qobject_cast<CachedImage*>(network.get()), nullptr);
    platform::workerPool().waitForDone();
}

// Decodes share a few turns across threads: far more callers than turns,
// many of them failing, must all end with their own picture (a turn lost on
// a failure would leave the next round waiting for ever).
TEST(ImageDecoding, FarMoreDecodesThanCoresAllEndWithTheirOwnPicture)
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
    const int callers = 4 * std::max(2, QThread::idealThreadCount());
    // Left behind when a decode never ends, so the failure is reported
    // instead of the test waiting for ever in the pool's destructor.
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(callers);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::optional<QImage>> results(static_cast<size_t>(callers));
        for (int i = 0; i < callers; ++i) {
            pool->start([&results, &cases, i] {
                const Case& c = cases[i % std::size(cases)];
                results[static_cast<size_t>(i)] = decodeImage(c.bytes, {QSize(30, 20), ImageFit::cover, 1.0});
            });
        }
        if (!pool->waitForDone(60000)) {
            (void)pool.release();
            FAIL() << "a decode never got its turn";
        }
        for (int i = 0; i < callers; ++i) {
            const Case& c = cases[i % std::size(cases)];
            const std::optional<QImage>& image = results[static_cast<size_t>(i)];
            ASSERT_EQ(image.has_value(), c.expected.has_value()) << i;
            if (image) {
                EXPECT_EQ(image->size(), *c.expected) << i;
            }
        }
    }
}

#include "app/components/images/image_view.h"

#include <memory>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/components/images/cached_image.h"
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

// Card images of the review, the network one from a loopback image server.
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/components/images/brindlewick_image_cache.h"
#include "app/components/images/image_box.h"
#include "app/features/review_page/presentation/review_markdown_view.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "tests/support/images/image_server.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

// Shows review cards under a root widget whose provider scope hands out an image cache in a
// temporary directory. Nothing is cached when a test starts, and the image server counts what is
// really fetched.
class ReviewImagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_cache = std::make_shared<BrindlewickImageCacheManager>(m_dir.path());
        // The override is in place before any view exists, so the images find this cache when they
        // start to load.
        m_scope.overrideWithValue(brindlewickImageCacheManager, m_cache);
        m_scope.attachTo(&m_root);
        m_root.resize(800, 900);
        m_root.show();
    }
    void TearDown() override
    {
        // Both pools are drained first, then the events they posted are delivered while the
        // widgets and the cache still exist.
        platform::workerPool().waitForDone();
        m_cache->pool().waitForDone();
        QCoreApplication::processEvents();
    }
    MarkdownDark* show(const QString& markdown)
    {
        // The root widget owns the view, so a test may delete it early or leave it to the root.
        auto* view = new MarkdownDark(markdown, &m_root);
        view->setGeometry(0, 0, 600, 800);
        view->show();
        // Waits until no image is loading any more. A failed image counts as finished, so a broken
        // one does not use up the 30 s.
        EXPECT_TRUE(QTest::qWaitFor(
            [view] {
                for (ImageBox* image : view->images())
                    if (image->status() == ImageBox::Status::loading)
                        return false;
                return true;
            },
            30'000));
        return view;
    }

    test::ImageServer m_server;
    QTemporaryDir m_dir;
    std::shared_ptr<BrindlewickImageCacheManager> m_cache;
    platform::ProviderScope m_scope;
    // Declared last and so destroyed first: the views go before the scope, the cache and the
    // directory they depend on.
    QWidget m_root;
};

TEST_F(ReviewImagesTest, ANetworkImageIsFetchedOnceAndShownFromTheCacheWhenTheNoteOpensAgain)
{
    m_server.put("/a.png", test::pngBytes(80, 40, Qt::blue));
    // The second image is a data URL without a usable picture. It must fail on its own and leave
    // the first one alone.
    const QString card = u"图一\n\n![]("_s + QString::fromStdString(m_server.url("/a.png")) + u")\n\n![](data:,@@)"_s;
    MarkdownDark* first = show(card);
    ASSERT_EQ(first->images().size(), 2);
    EXPECT_EQ(first->images()[0]->status(), ImageBox::Status::loaded);
    EXPECT_EQ(first->images()[0]->size(), QSize(80, 40));
    EXPECT_EQ(first->images()[1]->status(), ImageBox::Status::failed);
    EXPECT_EQ(m_server.requestCount("/a.png"), 1);
    // With the first view gone, the second can only get the picture from the cache. The request
    // count staying at 1 proves that it did.
    delete first;

    MarkdownDark* again = show(card);
    EXPECT_EQ(again->images()[0]->status(), ImageBox::Status::loaded);
    EXPECT_EQ(m_server.requestCount("/a.png"), 1);
}

} // namespace
} // namespace bw

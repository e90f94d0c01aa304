/*
 * Runs image widgets through loading, re-signing, failing and a restart, with a disk cache in a
 * temporary folder and fake servers that record each request. The fixture builds a chain from a
 * signed-in client through the OSS API to the URL signer, then places signer and cache in a
 * provider scope attached to a root widget before views are created under it. A test stores or
 * serves a picture, shows a view, runs the event loop until the view has the wanted status, then
 * counts requests and cache entries. Teardown destroys the widgets before it waits for the worker
 * pools.
 */
#include "app/components/images/cached_image.h"

#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/components/editor/cached_image_block_component_builder.h"
#include "app/components/editor/cached_resizable_image.h"
#include "app/components/images/brindlewick_image_cache.h"
#include "app/components/images/image_decoding.h"
#include "app/core/network/oss/oss_url_signer.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "tests/support/network/signed_in_client.h"
#include "tests/support/images/image_server.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

using Status = ImageBox::Status;
// Longer than the 5000 ms total limit in quickSettings, so a download that has to run into its own
// limit still ends within one wait.
constexpr int waitMs = 15000;

// Changes just the two time limits of the default settings, so a server that never answers fails a
// download in seconds. Delays that should not fail a picture have to stay below the 1500 ms stall
// limit.
platform::images::ImageCacheSettings quickSettings(const QString& root)
{
    auto settings = BrindlewickImageCacheManager::defaultSettings(root);
    settings.limits.stallTimeout = std::chrono::milliseconds(1500);
    settings.limits.totalTimeout = std::chrono::milliseconds(5000);
    return settings;
}

class CachedImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_scope = std::make_unique<platform::ProviderScope>();
        m_cache = std::make_shared<BrindlewickImageCacheManager>(quickSettings(m_dir.path()));
        m_scope->overrideWithValue(brindlewickImageCacheManager, m_cache);
        m_api = std::make_shared<OssApiService>(test::signedInClient(m_fake, "13800000000"),
                                                QString::fromStdString(m_fake.baseUrl()));
        m_signer = std::make_shared<OssUrlSigner>(std::make_shared<OssRepositoryImpl>(m_api));
        m_scope->overrideWithValue(ossUrlSignerProvider, m_signer);
        m_root = std::make_unique<QWidget>();
        // The overrides are set before the first view exists, as views are built as children of
        // this widget.
        m_scope->attachTo(m_root.get());
        m_root->resize(900, 700);
        m_root->show();
    }

    // The widgets go first, so no view is left to ask for more work. The pools are drained next,
    // and the last call delivers what the workers queued while the cache and signer still exist.
    void TearDown() override
    {
        m_root.reset();
        platform::workerPool().waitForDone();
        m_cache->pool().waitForDone();
        imageDecodePool().waitForDone();
        QCoreApplication::processEvents();
    }

    // A stored image on the fake's storage: its permanent address is read
    // only through a signed address.
    QString upload(const QString& name, const QColor& colour)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
        // has to return a string.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(test::pngBytes(40, 30, colour)));
        // Closed before the upload so that the buffered bytes are on disk when the file is read by
        // its path.
        f.close();
        const auto data = m_api->uploadFile(name, path);
        return QString::fromStdString(data["url"].get<std::string>());
    }

    // The root widget owns the view, so tests may keep the raw pointer without deleting it. The
    // empty braces leave out the error builder, which selects the default error view.
    CachedImage* show(const QString& url)
    {
        auto* view = new CachedImage(url, 200, 150, ImageFit::contain, {}, m_root.get());
        view->show();
        return view;
    }

    // Waits by running the event loop, which the view needs to receive its result. It returns
    // false after waitMs, and since the status is polled, one that lasts only a moment can be
    // missed.
    static bool reaches(const CachedImage* view, Status status)
    {
        return QTest::qWaitFor([&] { return view->status() == status; }, waitMs);
    }

    int presigns() { return m_fake.requestCount("POST", "/api/oss/presign"); }

    // Calling rfind with position 0 can match only at the start, so this is a prefix test. Refused
    // reads count too, as they are requests like the others.
    int imageReads()
    {
        int n = 0;
        for (const auto& r : m_fake.requests())
            n += r.method == "GET" && r.path.rfind("/oss/images/", 0) == 0;
        return n;
    }

    // Workers first, events second: the other way round, an answer queued by a worker that
    // finishes late would stay undelivered.
    static void drainSigner()
    {
        platform::workerPool().waitForDone();
        QCoreApplication::processEvents();
    }

    // Declared first and so destroyed last, after the API object and signer that send requests to
    // it.
    test::FakeService m_fake;
    QTemporaryDir m_dir;
    std::unique_ptr<platform::ProviderScope> m_scope;
    std::shared_ptr<BrindlewickImageCacheManager> m_cache;
    std::shared_ptr<OssApiService> m_api;
    std::shared_ptr<OssUrlSigner> m_signer;
    std::unique_ptr<QWidget> m_root;
};

// The first view loads through a signed address, yet the entry is kept under the stored one. A new
// signature therefore leaves the key unchanged, and the second view finds the picture without
// asking the service.
TEST_F(CachedImageTest, ACachedKeyShowsWithoutARequestEvenAfterANewSignature)
{
    const QString stored = upload(u"a.png"_s, Qt::red);
    CachedImage* first = show(stored);
    ASSERT_TRUE(reaches(first, Status::loaded));
    EXPECT_EQ(first->image().size(), QSize(40, 30));
    ASSERT_TRUE(first->signedUrl().has_value());

    // Entries are named by a hash of the stored address, nothing of the URL.
    const QStringList files = QDir(m_dir.filePath(u"brindlewick_image_cache"_s)).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.front().size(), 64);

    (void)m_signer->resolve(stored, true); // the signature changes
    // Cleared after the forced resolve, so that its request is not counted against the second
    // view.
    m_fake.clearRequests();
    CachedImage* second = show(stored);
    ASSERT_TRUE(reaches(second, Status::loaded));
    EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(CachedImageTest, AStoredAddressIsResignedWithoutForceAndASignedOneWithForce)
{
    const QString stored = upload(u"b.png"_s, Qt::blue);
    // Fills the signer's own cache, so the view's first resolve can be answered without another
    // presign.
    const std::optional<QString> warm = m_signer->resolve(stored, false);
    ASSERT_TRUE(warm.has_value());
    ASSERT_EQ(presigns(), 1);
    // The stored address is refused as always; the signed one the signer
    // already holds is refused once more, as if it had expired.
    m_fake.addFault({.kind = test::FakeFault::Kind::status,
                     .method = "GET",
                     .pathPattern = "/oss/images/.*",
                     .status = 403,
                     .times = 2});

    CachedImage* view = show(stored);
    ASSERT_TRUE(reaches(view, Status::loaded));
    // resolve(url, false) answered from the signer's own cache: no request;
    // resolve(url, true) after the signed address failed: a second presign.
    EXPECT_EQ(presigns(), 2);
    // The stored address gets the first 403, the warm signed address the second, and the freshly
    // signed one is served because both faults are used up.
    EXPECT_EQ(imageReads(), 3);
    EXPECT_NE(view->signedUrl(), warm);
}

TEST_F(CachedImageTest, AViewGoneBeforeTheSignerAnswersNeitherRebuildsNorCrashes)
{
    const QString stored = upload(u"c.png"_s, Qt::green);
    // The delay leaves time to delete the view after the presign has reached the service and
    // before its answer comes back.
    m_fake.addFault({.kind = test::FakeFault::Kind::delay,
                     .method = "POST",
                     .pathPattern = "/api/oss/presign",
                     .delay = std::chrono::milliseconds(600)});
    CachedImage* view = show(stored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presigns() == 1; }, waitMs));
    EXPECT_EQ(view->status(), Status::failed);
    delete view;
    drainSigner();
    // The single read is the unsigned attempt. The late signature must not start another one for a
    // view that is gone.
    EXPECT_EQ(imageReads(), 1);
    EXPECT_EQ(m_cache->entryCount(), 0);
}

TEST_F(CachedImageTest, AnEditorImageThatFailsIsReSignedWithoutLeavingTheEditor)
{
    const QString stored = upload(u"editor.png"_s, Qt::blue);
    EditorState state(CardDocument{{imageBlock(stored)}});
    // Counts document changes: fetching a signed address must not become an edit of the card.
    QSignalSpy transactions(&state, &EditorState::transactionApplied);
    auto* editor = new RichTextEditor(state, m_root.get());
    editor->registerBlockComponent(BlockType::image, CachedImageBlockComponentBuilder::builder(*editor));
    editor->setGeometry(0, 0, 800, 400);
    editor->show();
    auto* block = qobject_cast<CachedResizableImage*>(editor->blockComponent(0));
    ASSERT_NE(block, nullptr);
    auto* view = qobject_cast<CachedImage*>(block->imageView());
    ASSERT_NE(view, nullptr);
    // The stored address is refused unsigned; the block shows the picture from the signed one.
    ASSERT_TRUE(reaches(view, Status::loaded));
    EXPECT_EQ(presigns(), 1);
    // The same pointer as before the load shows that the block was kept and not rebuilt.
    EXPECT_EQ(editor->blockComponent(0), block);
    EXPECT_TRUE(view->signedUrl().has_value());
    EXPECT_EQ(transactions.count(), 0);
}

TEST_F(CachedImageTest, ANewUrlDropsTheOldSignedAddress)
{
    const QString first = upload(u"d.png"_s, Qt::yellow);
    const QString second = upload(u"e.png"_s, Qt::cyan);
    CachedImage* view = show(first);
    ASSERT_TRUE(reaches(view, Status::loaded));
    ASSERT_TRUE(view->signedUrl().has_value());

    m_fake.clearRequests();
    view->setUrl(second);
    // Checked before the event loop runs again, so setUrl itself has to drop the old signature.
    EXPECT_EQ(view->signedUrl(), std::nullopt);
    ASSERT_TRUE(reaches(view, Status::loaded));
    const std::string secondPath = QUrl(second).path().toStdString();
    // Only GET requests are compared, because the presign for the new picture is a POST to another
    // path.
    for (const auto& r : m_fake.requests()) {
        if (r.method == "GET") {
            EXPECT_EQ(r.path, secondPath);
        }
    }
    ASSERT_TRUE(view->signedUrl().has_value());
    EXPECT_TRUE(view->signedUrl()->startsWith(second));
}

TEST_F(CachedImageTest, ElevenImagesNeverOpenMoreThanTenConnections)
{
    test::ImageServer server;
    server.setDelay(std::chrono::milliseconds(250)); // below the stall limit
    std::vector<CachedImage*> views;
    // Separate paths give eleven separate pictures, one more than the limit, so no view can share
    // another's download.
    for (int i = 0; i < 11; ++i) {
        const std::string path = "/p" + std::to_string(i) + ".png";
        server.put(path, test::pngBytes(10, 10, Qt::magenta));
        views.push_back(show(QString::fromStdString(server.url(path))));
    }
    for (CachedImage* view : views)
        ASSERT_TRUE(reaches(view, Status::loaded));
    EXPECT_EQ(server.totalRequests(), 11);
    EXPECT_LE(server.maxConcurrentRequests(), 10);
    // Some overlap is required as well, since downloads run one by one would also stay under the
    // upper bound.
    EXPECT_GE(server.maxConcurrentRequests(), 2);
}

// Every download worker may be waiting on a server that stopped answering;
// a picture already in the cache shows meanwhile.
TEST_F(CachedImageTest, ACachedPictureShowsWhileEveryDownloadWaitsOnASilentServer)
{
    test::ImageServer server;
    server.put("/kept.png", test::pngBytes(16, 9, Qt::darkBlue));
    const QString kept = QString::fromStdString(server.url("/kept.png"));
    auto settings = BrindlewickImageCacheManager::defaultSettings(m_dir.filePath(u"silent"_s));
    settings.limits.stallTimeout = std::chrono::minutes(10); // ended by the cache going, not by a timeout
    settings.limits.totalTimeout = std::chrono::minutes(10);
    auto cache = std::make_shared<BrindlewickImageCacheManager>(settings);
    (void)cache->download(kept, kept, {});
    platform::ProviderScope scope;
    scope.overrideWithValue(brindlewickImageCacheManager, cache);
    // Declared after the scope and the server, so the window and its views are destroyed before
    // either of them.
    QWidget window;
    scope.attachTo(&window);
    window.show();
    const int workers = settings.maxConcurrentDownloads;
    for (int i = 0; i < workers; ++i) {
        const std::string path = "/silent" + std::to_string(i) + ".png";
        server.hang(path);
        (new CachedImage(QString::fromStdString(server.url(path)), 40, 30, ImageFit::contain, {}, &window))->show();
    }
    // One request for the kept picture plus one for each silent path: from here on each download
    // slot is held by a reply that does not come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.totalRequests() == 1 + workers; }, waitMs));
    auto* view = new CachedImage(kept, 40, 30, ImageFit::contain, {}, &window);
    view->show();
    EXPECT_TRUE(reaches(view, Status::loaded));
    // Still the one request that filled the cache, so the view was served from the entry.
    EXPECT_EQ(server.requestCount("/kept.png"), 1);
}

// A PNG whose header claims a picture far past the decoder's allocation limit.
std::string decompressionBomb()
{
    std::string png = test::pngBytes(1, 1, Qt::black);
    // The CRC-32 that PNG chunks use, computed bit by bit. Subtracting the low bit from zero gives
    // a mask of all ones or all zeros, so the polynomial is applied only when that bit is set.
    const auto crc32 = [](const std::string& data) {
        quint32 crc = 0xFFFFFFFFu;
        // Read as unsigned so that bytes from 0x80 up are not sign-extended into the upper bits of
        // the CRC.
        for (const unsigned char c : data) {
            crc ^= c;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // PNG stores numbers with the highest byte first: 60000 is 0xEA60 and is written as 00 00 EA
    // 60.
    const auto put32 = [&png](size_t at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    constexpr size_t ihdrType = 12; // after the signature and the chunk length
    // Width is at offset 16 and height at 20, right after the four-byte chunk type. At four bytes
    // a pixel, 60000 by 60000 would need 14.4 billion bytes.
    put32(ihdrType + 4, 60000);
    put32(ihdrType + 8, 60000);
    // The CRC covers the type and the 13 data bytes and sits behind them at offset 29. It is
    // recomputed because a stale value would make the header itself invalid, and the claimed size
    // would not be what is tested.
    put32(ihdrType + 4 + 13, crc32(png.substr(ihdrType, 4 + 13)));
    return png;
}

TEST_F(CachedImageTest, BadRepliesEndOnTheErrorViewAndPoisonNoKey)
{
    test::ImageServer server;
    const std::string good = test::pngBytes(12, 12, Qt::darkGreen);
    server.put("/garbage.png", "this is no picture", "image/png");
    server.put("/truncated.png", good.substr(0, good.size() / 2));
    // The picture at the front is valid, so the 11 MiB of zeros behind it are what sets this reply
    // apart from a good one.
    server.put("/huge.png", good + std::string(11 * 1024 * 1024, '\0'));
    server.put("/bomb.png", decompressionBomb());
    server.failWith("/forbidden.png", 403, -1);
    server.failWith("/broken.png", 500, -1);
    server.hang("/silent.png");
    server.redirect("/elsewhere.png", "file:///etc/hostname");
    // The first path has nothing registered on the server yet. The silent one ends through the
    // short limits of quickSettings.
    const char* paths[] = {"/missing.png",   "/garbage.png", "/truncated.png", "/huge.png",     "/bomb.png",
                           "/forbidden.png", "/broken.png",  "/silent.png",    "/elsewhere.png"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        CachedImage* view = show(QString::fromStdString(server.url(path)));
        EXPECT_TRUE(reaches(view, Status::failed));
        EXPECT_EQ(view->errorView(), nullptr); // the default error view
    }
    drainSigner();
    EXPECT_EQ(m_cache->entryCount(), 0);

    // Once the server has the picture, the same key loads.
    server.put("/missing.png", good);
    CachedImage* again = show(QString::fromStdString(server.url("/missing.png")));
    EXPECT_TRUE(reaches(again, Status::loaded));
}

TEST_F(CachedImageTest, AnErrorBuilderReplacesTheDefaultErrorView)
{
    test::ImageServer server;
    auto* view = new CachedImage(
        QString::fromStdString(server.url("/none.png")), 100, 80, ImageFit::cover,
        [](QWidget* parent) { return new QWidget(parent); }, m_root.get());
    view->show();
    ASSERT_TRUE(reaches(view, Status::failed));
    ASSERT_NE(view->errorView(), nullptr);
    // The builder sets no size, so 100 by 80 has to come from the view.
    EXPECT_EQ(view->errorView()->size(), QSize(100, 80));
}

TEST_F(CachedImageTest, ACachedImageSurvivesARestartWithTheServerGone)
{
    QString url;
    {
        // The server lives only in this block, so after it the picture can come from nowhere but
        // the folder on disk.
        test::ImageServer server;
        server.put("/kept.png", test::pngBytes(16, 9, Qt::darkBlue));
        url = QString::fromStdString(server.url("/kept.png"));
        ASSERT_TRUE(reaches(show(url), Status::loaded));
    }
    // A new process: a fresh cache instance over the same folder.
    platform::ProviderScope restarted;
    restarted.overrideWithValue(brindlewickImageCacheManager,
                                std::make_shared<BrindlewickImageCacheManager>(quickSettings(m_dir.path())));
    QWidget window;
    restarted.attachTo(&window);
    window.show();
    auto* view = new CachedImage(url, 160, 90, ImageFit::contain, {}, &window);
    view->show();
    ASSERT_TRUE(reaches(view, Status::loaded));
    EXPECT_EQ(view->image().size(), QSize(16, 9));
}

} // namespace
} // namespace bw

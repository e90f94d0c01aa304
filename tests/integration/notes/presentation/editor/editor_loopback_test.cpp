/*
 * Runs the desktop editor against a fake service on the local machine and checks what a save
 * leaves in the local database and what it sends. The fixture overrides the base fixture's
 * repository and uploader hooks, and puts an image cache and an address signer in its scope,
 * before a test opens the editor. Notes, cards and images share one signed-in client, so the fake
 * sees them as one session. Tests type or seed content, save, wait for the asynchronous work, then
 * compare rows and request counts.
 */
#include <QFile>
#include <QTemporaryDir>

#include "app/components/images/brindlewick_image_cache.h"
#include "app/components/images/cached_image.h"
#include "app/core/network/oss/oss_api_service.h"
#include "app/core/network/oss/oss_url_signer.h"
#include "app/features/notes/data/folder_api_service.h"
#include "app/features/notes/data/note_card_api_service.h"
#include "tests/support/network/signed_in_client.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/images/image_server.h"
#include "tests/unit/notes/presentation/editor/editor_view_fixture.h"
#include "tests/support/notes/notes_rows.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

// The editor whose card writes, image uploads and presigned addresses go to
// the loopback fake service, signed in as one session of u1's account.
class EditorLoopbackTest : public test::EditorViewTest
{
protected:
    void SetUp() override
    {
        test::EditorViewTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        // The cache lives in this test's temporary directory, so no image left by another test can
        // stand in for a download.
        m_cache = std::make_shared<BrindlewickImageCacheManager>(
            BrindlewickImageCacheManager::defaultSettings(m_dir.path()));
        m_scope.overrideWithValue(brindlewickImageCacheManager, m_cache);
        m_scope.overrideWithValue(ossUrlSignerProvider,
                                  std::make_shared<OssUrlSigner>(std::make_shared<OssRepositoryImpl>(m_oss)));
    }
    // The cache's pool is drained before the members are destroyed, so none of its jobs is running
    // when m_dir removes the directory.
    void TearDown() override
    {
        test::EditorViewTest::TearDown();
        m_cache->pool().waitForDone();
    }

    // Built on the first call and kept, so later calls share the same repository and servers.
    std::shared_ptr<NoteRepository> noteRepository() override
    {
        if (!m_loopback) {
            auto open = [] { return true; };
            m_loopback = std::make_shared<NoteRepositoryImpl>(
                std::make_shared<FolderServer>(std::make_shared<FolderApiService>(m_client, base()), open),
                std::make_shared<NoteCardServer>(
                    std::make_shared<NoteCardApiService>(m_client, base()),
                    [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, open));
        }
        return m_loopback;
    }
    // The lambda holds its own reference to the service instead of the fixture, so it stays valid
    // however long the editor keeps it.
    ImageUploader uploader() override
    {
        return [oss = m_oss](const QString& name, const QString& path) { return oss->uploadFile(name, path); };
    }
    [[nodiscard]] QString base() const { return QString::fromStdString(m_fake.baseUrl()); }

    // Expects exactly one note. The check is non-fatal because ASSERT needs a void function; with
    // no note the result is an empty id.
    [[nodiscard]] QString newestNoteId() const
    {
        const platform::Rows rows = notes();
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? QString() : QString::fromStdString(rows.back()["id"].get<std::string>());
    }
    // Upper-case hex of the UTF-8 bytes, which makes an invisible character readable in a failure
    // message.
    [[nodiscard]] static std::string hexAnswer(const platform::Json& card)
    {
        return QByteArray::fromStdString(card["answer"].get<std::string>()).toHex().toUpper().toStdString();
    }

    // Must stay ahead of m_client and m_oss, whose initialisers use it; members are initialised in
    // declaration order.
    test::FakeService m_fake;
    std::shared_ptr<platform::http::HttpClient> m_client = test::signedInClient(m_fake, "13800000000");
    std::shared_ptr<OssApiService> m_oss = std::make_shared<OssApiService>(m_client, base());
    std::shared_ptr<NoteRepository> m_loopback;
    QTemporaryDir m_dir;
    std::shared_ptr<BrindlewickImageCacheManager> m_cache;
};

// An untouched card is written as the empty-paragraph marker; a note of
// nothing else is neither stored nor sent.
TEST_F(EditorLoopbackTest, AnUntouchedCardStoresTheEmptyParagraphMarkerAndAnUntouchedNoteNothing)
{
    open(std::nullopt, NoteType::qa);
    m_view->saveAndClose();
    // There is no event to wait for when nothing should happen, so the pool and the event queue
    // are drained; a late write would then show in the checks below.
    platform::workerPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_closed, 0);
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(m_fake.requestCount("POST", "/api/cards/batch"), 0);

    // The same view goes on being used: text in the question card alone is enough for the note to
    // be stored and the editor to close.
    type(cardId(0), u"问"_s);
    m_view->saveAndClose();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_closed == 1; }, 30'000));
    const QString noteId = newestNoteId();
    EXPECT_EQ(test::rowOf("folders", noteId.toStdString())["folder_name"], "问");
    const platform::Rows cards = liveCards(noteId);
    ASSERT_EQ(cards.size(), 2u);
    for (const platform::Json& card : cards) {
        SCOPED_TRACE(card["card_type"].get<std::string>());
        // E2A080 is U+2800, the marker for the untouched answer; E997AE is 问. Both end in 0A, the
        // newline.
        EXPECT_EQ(hexAnswer(card), card["card_type"] == "answer" ? "E2A0800A" : "E997AE0A");
    }
    EXPECT_EQ(m_fake.requestCount("POST", "/api/cards/batch"), 1);
}

TEST_F(EditorLoopbackTest, AChoiceNoteWithAnUntouchedStructuredPartStoresExactlyTheDefaultExtra)
{
    open(std::nullopt, NoteType::choice);
    type(cardId(0), u"哪个？"_s);
    save();
    const platform::Rows cards = liveCards(newestNoteId());
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]["card_type"], "choice");
    // Compared as text, so key order and the four empty options A to D count as well as the
    // values.
    EXPECT_EQ(
        cards[0]["extra"],
        R"({"options":[{"key":"A","text":""},{"key":"B","text":""},{"key":"C","text":""},{"key":"D","text":""}],"correct":[],"multiple":false,"analysis":""})");
}

TEST_F(EditorLoopbackTest, AStoredCardReSavesByteForByte)
{
    // Mixes forms that could be written in more than one way, such as `*` bullets and a tab before
    // the nested item, so any normalising on save would show.
    const std::string stored = "# 标题\n\n**粗体** 与 <u>下划线</u>\n\n* a\n\t* b\n\n![](" + m_fake.baseUrl()
        + "/x.png)\n\n```\ncode\n```\n";
    // The old name differs from the heading, so its change to 标题 proves that a save ran although
    // nothing was typed.
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", stored);
    seedCard("n1", "c2", "answer", "答\n", 2000);
    DesktopEditorView& view = open(u"n1"_s);
    view.saveAndClose();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_closed == 1; }, 30'000));
    EXPECT_EQ(test::rowOf("note_cards", "c1")["answer"], stored);
    EXPECT_EQ(test::rowOf("note_cards", "c2")["answer"], "答\n");
    EXPECT_EQ(test::rowOf("folders", "n1")["folder_name"], "标题");
}

TEST_F(EditorLoopbackTest, AnInsertedImageIsUploadedAndShownThroughAPresignedAddress)
{
    const QString path = m_dir.filePath(u"red.png"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(test::pngBytes(40, 30, Qt::red)));
    // Closing flushes the bytes to disk before the upload reads the file by its path.
    file.close();
    m_pick = PickedImageFile{u"red.png"_s, path};

    DesktopEditorView& view = open(std::nullopt, NoteType::qa);
    type(cardId(0), u"看图"_s);
    view.insertImage();
    // The three blocks are the typed paragraph, the image and an empty paragraph after it. They
    // appear only once the asynchronous upload has given an address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorStateOf(cardId(0))->document().blocks.size() == 3; }, 30'000));
    EXPECT_EQ(m_fake.requestCount("POST", "/api/oss/upload"), 1);
    const QString url = view.editorStateOf(cardId(0))->document().blocks[1].url;
    EXPECT_TRUE(url.startsWith(base() + u"/oss/images/"_s)) << url.toStdString();

    auto* image = view.sectionOf(cardId(0))->findChild<CachedImage*>();
    ASSERT_TRUE(image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->status() == ImageBox::Status::loaded; }, 30'000));
    // At least one, as showing an image may ask for an address more than once, while the upload
    // must happen exactly once.
    EXPECT_GE(m_fake.requestCount("POST", "/api/oss/presign"), 1);

    save();
    const platform::Rows cards = liveCards(newestNoteId());
    const auto question = std::find_if(cards.begin(), cards.end(),
                                       [](const platform::Json& c) { return c["card_type"] == "question"; });
    ASSERT_NE(question, cards.end());
    // The text keeps the address held in the document, not a presigned one. Blank lines part the
    // blocks, and the empty last paragraph becomes U+2800.
    EXPECT_EQ((*question)["answer"], "看图\n\n![](" + url.toStdString() + ")\n\n\u2800\n");
}

} // namespace
} // namespace bw

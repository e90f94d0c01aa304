/*
 * Drives RichTextImageNotifier with a stubbed picker and uploader and checks which URL, if any,
 * its callback delivers. A picked file travels from the picker to the uploader, which notes its
 * arguments in a mutex-guarded record shared with the test and then answers or throws. The tests
 * wait for the callback and compare the URL, the recorded names and the isUploading state. The
 * last test replaces the platform channel instead, to see what the desktop picker asks for and how
 * it reads the answer.
 */
#include <memory>
#include <mutex>

#include <QSignalSpy>
#include <QVariantMap>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/notes/application/rich_text_image_notifier.h"
#include "platform/state/worker_pool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/notes/notes_state_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

// What the uploader was asked for, shared with the worker that runs it.
struct Uploads
{
    std::mutex mutex;
    QStringList names; // guarded by mutex
    QStringList paths; // guarded by mutex
};

class RichTextImageTest : public ::testing::Test
{
protected:
    // Lets pool jobs finish before the next test starts, so no upload runs on past the test that
    // began it.
    void TearDown() override { platform::workerPool().waitForDone(); }

    // A null reply makes the upload throw; any other reply is returned as it is. A gate, when
    // given, holds the call open until the test opens it.
    ImageUploader uploader(ordered_json reply, std::shared_ptr<test::Gate> gate = {})
    {
        // The record is captured as a shared_ptr copy, so the callable stays valid without a
        // pointer to the fixture.
        return [uploads = m_uploads, reply, gate](const QString& name, const QString& path) {
            {
                // The lock ends with this block, before the gate, so a held upload does not block
                // a reader of the record.
                std::scoped_lock lock(uploads->mutex);
                uploads->names << name;
                uploads->paths << path;
            }
            if (gate)
                gate->pass();
            if (reply.is_null())
                throw AppException(u"上传失败"_s);
            return reply;
        };
    }
    static std::optional<QString> pick(RichTextImageNotifier& n)
    {
        return test::awaitValue<std::optional<QString>>([&](auto done) { n.pickAndSaveImageDesktop(done); });
    }

    std::shared_ptr<Uploads> m_uploads = std::make_shared<Uploads>();
};

TEST_F(RichTextImageTest, APickedFileIsUploadedAndItsAddressReturned)
{
    struct Case
    {
        const char* name;
        std::optional<PickedImageFile> picked;
        ordered_json reply;
        std::optional<QString> url;
        // Name the uploader must have been given; empty means it must not have been called.
        QString uploadedAs;
    };
    const ordered_json stored{{"url", "https://oss.example/a.png"}};
    // An empty name is replaced by image.png, but an empty path ends the run before any upload. A
    // failed upload and a reply without url both give no address, although the uploader was
    // called.
    const Case cases[] = {
        {"named file", PickedImageFile{u"猫.jpg"_s, u"/p/猫.jpg"_s}, stored, u"https://oss.example/a.png"_s,
         u"猫.jpg"_s},
        {"nameless file", PickedImageFile{u""_s, u"/p/x"_s}, stored, u"https://oss.example/a.png"_s, u"image.png"_s},
        {"cancelled", std::nullopt, stored, std::nullopt, {}},
        {"no path", PickedImageFile{u"a.png"_s, u""_s}, stored, std::nullopt, {}},
        {"upload fails", PickedImageFile{u"a.png"_s, u"/p/a.png"_s}, nullptr, std::nullopt, u"a.png"_s},
        {"reply without url", PickedImageFile{u"a.png"_s, u"/p/a.png"_s}, ordered_json::object(), std::nullopt,
         u"a.png"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_uploads->names.clear();
        RichTextImageNotifier images([&] { return c.picked; }, uploader(c.reply));
        EXPECT_EQ(pick(images), c.url);
        EXPECT_EQ(m_uploads->names, c.uploadedAs.isEmpty() ? QStringList{} : QStringList{c.uploadedAs});
        // The flag must drop on the failing paths too, or later uploads would be turned away.
        EXPECT_FALSE(images.state().isUploading);
    }
}

TEST_F(RichTextImageTest, OnlyAnErrorOfThePickerItselfReachesTheCaller)
{
    RichTextImageNotifier images([]() -> std::optional<PickedImageFile> { throw AppException(u"选择器不可用"_s); },
                                 uploader(ordered_json{{"url", "u"}}));
    const QString error = test::awaitValue<QString>([&](auto failed) {
        // A failed upload gives an empty result, but a throwing picker must go to the second
        // callback and leave this one uncalled.
        images.pickAndSaveImageDesktop([](std::optional<QString>) { ADD_FAILURE(); },
                                       [failed](const AppException& e) { failed(e.message()); });
    });
    EXPECT_EQ(error, u"选择器不可用"_s);
}

TEST_F(RichTextImageTest, ASecondUploadWhileOneRunsGivesNothingAtOnce)
{
    // Keeps the first upload running for certain while the second is asked for.
    auto gate = std::make_shared<test::Gate>();
    RichTextImageNotifier images(
        [] {
            return PickedImageFile{u"a.png"_s, u"/p/a.png"_s};
        },
        uploader(ordered_json{{"url", "https://oss.example/a.png"}}, gate));
    QSignalSpy spy(&images, &platform::StateNotifierBase::stateChanged);
    // The outer optional tells whether the callback ran, the inner one what it delivered.
    std::optional<std::optional<QString>> first;
    images.saveImage(u"a.png"_s, u"/p/a.png"_s, [&](std::optional<QString> url) { first = url; });
    EXPECT_TRUE(images.state().isUploading);

    std::optional<std::optional<QString>> second;
    images.saveImage(u"b.png"_s, u"/p/b.png"_s, [&](std::optional<QString> url) { second = url; });
    // No event loop has run since the call, so the refusal must be delivered inside saveImage
    // itself.
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, std::nullopt);

    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 30000));
    EXPECT_EQ(*first, u"https://oss.example/a.png"_s);
    EXPECT_FALSE(images.state().isUploading);
    // One change for the start and one for the end; the refused call adds none.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(m_uploads->names, QStringList{u"a.png"_s});
}

TEST_F(RichTextImageTest, ThePlatformPickerAsksTheFileSelectorForOneImage)
{
    QString asked;
    // Captured by reference below, so changing it later changes what the same picker is told.
    QVariant answer = u"/home/u/图/猫.png"_s;
    platform::ChannelInvoker channels = [&](const QString& channel, const QString& method, const QVariant& args) {
        asked = channel + u'.' + method + u' '
            + args.toMap()
                  .value(u"acceptedTypeGroups"_s)
                  .toList()
                  .value(0)
                  .toMap()
                  .value(u"extensions"_s)
                  .toStringList()
                  .join(u',');
        return platform::ChannelReply::success(answer);
    };
    const ImageFilePicker picker = platformImageFilePicker(channels);
    const std::optional<PickedImageFile> picked = picker();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->name, u"猫.png"_s);
    EXPECT_EQ(picked->path, u"/home/u/图/猫.png"_s);
    EXPECT_EQ(asked, u"file_selector.openFile jpg,jpeg,png,gif,webp,bmp"_s);

    answer = QVariant(); // cancelled
    EXPECT_FALSE(picker());
}

} // namespace
} // namespace bw

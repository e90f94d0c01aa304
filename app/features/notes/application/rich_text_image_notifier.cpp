/*
 * Takes an image from the picker to the service and gives the editor its address. The pick runs
 * first on the calling thread, then the upload runs on a worker while the state says so, and the
 * result comes back through the callback. The picker and the uploader are passed in as functions,
 * and the provider at the end supplies the platform's versions.
 */
#include "app/features/notes/application/rich_text_image_notifier.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include "app/core/network/oss/oss_api_service.h"
#include "app/features/notes/application/notes_state_messages.h"
#include "app/utils/logging/app_logger.h"
#include "platform/channels/file_selector_client.h"
#include "platform/channels/host_channels.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"

namespace bw {

using namespace Qt::StringLiterals;

RichTextImageState RichTextImageState::copyWith(const Changes& c) const
{
    // A field left unset keeps its current value: empty changes on an uploading state leave it
    // uploading.
    return {c.isUploading.value_or(isUploading)};
}

RichTextImageNotifier::RichTextImageNotifier(ImageFilePicker picker, ImageUploader uploader, QObject* parent)
    : StateNotifier(RichTextImageState{}, parent)
    , m_picker(std::move(picker))
    , m_uploader(std::move(uploader))
{
}

// The state is untouched until a file is chosen, so a cancelled or failed pick has nothing to
// reset.
void RichTextImageNotifier::pickAndSaveImageDesktop(OnValue<std::optional<QString>> onResult, OnFailure onFailure)
{
    std::optional<PickedImageFile> picked;
    try {
        // An empty picker counts as a cancelled pick.
        picked = m_picker ? m_picker() : std::nullopt;
    } catch (const AppException& e) {
        deliverFailure(onFailure, e);
        return;
    }
    if (!picked || picked->path.isEmpty()) {
        if (onResult)
            onResult(std::nullopt);
        return;
    }
    const QString name = picked->name.isEmpty() ? u"image.png"_s : picked->name;
    saveImage(name, picked->path, std::move(onResult));
}

void RichTextImageNotifier::saveImage(const QString& fileName, const QString& filePath,
                                      OnValue<std::optional<QString>> onResult)
{
    if (state().isUploading) {
        if (onResult)
            onResult(std::nullopt);
        return;
    }
    // Set before the worker starts, so a second call made meanwhile meets the check above.
    setState(state().copyWith({.isUploading = true}));
    platform::runThen(
        this,
        [uploader = m_uploader, fileName, filePath] {
            const platform::Json reply = uploader(fileName, filePath);
            // A reply without a text url counts as a failed upload: the exception leads to the
            // failure handler below, which logs it and gives none.
            const auto url = reply.find("url");
            if (url == reply.end() || !url->is_string())
                throw AppException(u"上传响应缺少图片地址"_s);
            return QString::fromStdString(url->get<std::string>());
        },
        [this, onResult](QString url) {
            // The flag falls before the callback runs, so the callback may start the next upload.
            setState(state().copyWith({.isUploading = false}));
            if (onResult)
                onResult(std::move(url));
        },
        [this, onResult](const AppException& e) {
            AppLogger::e(notes_state_messages::uploadImageFailed, e.message());
            setState(state().copyWith({.isUploading = false}));
            if (onResult)
                onResult(std::nullopt);
        });
}

// The returned function owns its copy of the channels and builds a selector for each pick.
ImageFilePicker platformImageFilePicker(platform::ChannelInvoker channels)
{
    return [channels = std::move(channels)]() -> std::optional<PickedImageFile> {
        const platform::FileSelectorClient selector(channels);
        const std::optional<QString> path = selector.openFile(
            {{u"图片"_s, {u"jpg"_s, u"jpeg"_s, u"png"_s, u"gif"_s, u"webp"_s, u"bmp"_s}}});
        if (!path)
            return std::nullopt;
        return PickedImageFile{QFileInfo(*path).fileName(), *path};
    };
}

const platform::Provider<RichTextImageNotifier> richTextImageProvider(
    [](platform::Ref& ref) {
        // The uploader shares ownership of the API service, which keeps it alive during an upload.
        ImageUploader upload = [api = ref.readShared(ossApiServiceProvider)](const QString& name, const QString& path) {
            return api->uploadFile(name, path);
        };
        return std::make_shared<RichTextImageNotifier>(
            platformImageFilePicker(ref.read(platform::hostChannelsProvider)), std::move(upload));
    },
    QStringLiteral("richTextImageProvider"));

} // namespace bw

#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "app/features/notes/application/notes_callbacks.h"
#include "platform/channels/channel_client.h"
#include "platform/json/json.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

struct RichTextImageState
{
    bool isUploading = false;

    struct Changes
    {
        std::optional<bool> isUploading = {};
    };
    [[nodiscard]] RichTextImageState copyWith(const Changes& c) const;
    bool operator==(const RichTextImageState&) const = default;
};

struct PickedImageFile
{
    QString name;
    QString path;
};

// Lets the user pick one image, on the UI thread; none when cancelled. Throws
// when the picker itself fails.
using ImageFilePicker = std::function<std::optional<PickedImageFile>()>;
// Uploads one file and answers the reply's data object. Blocking: run on a worker.
using ImageUploader = std::function<platform::Json(const QString& fileName, const QString& filePath)>;

// Picks one image file, uploads it and hands back its address for the editor,
// one upload at a time.
class RichTextImageNotifier final : public platform::StateNotifier<RichTextImageState>
{
    Q_OBJECT
public:
    RichTextImageNotifier(ImageFilePicker picker, ImageUploader uploader, QObject* parent = nullptr);

    // The address, or none when the pick was cancelled or the upload failed.
    // Only an error of the picker reaches onFailure.
    void pickAndSaveImageDesktop(OnValue<std::optional<QString>> onResult, OnFailure onFailure = {});
    // None at once while another upload runs; a failed upload is logged and gives none.
    void saveImage(const QString& fileName, const QString& filePath, OnValue<std::optional<QString>> onResult);

private:
    ImageFilePicker m_picker;
    ImageUploader m_uploader;
};

extern const platform::Provider<RichTextImageNotifier> richTextImageProvider;

// The picker over the platform's file selector, offering image files only.
[[nodiscard]] ImageFilePicker platformImageFilePicker(platform::ChannelInvoker channels);

} // namespace bw

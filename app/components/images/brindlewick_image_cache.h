#pragma once

#include "platform/image_cache/image_cache_manager.h"
#include "platform/state/provider.h"

namespace bw {

// The application's one image cache: "brindlewick_image_cache" in the
// temporary folder, entries kept for 36500 days, at most 10000 of them, at
// most 10 downloads at once over a plain client (no authorisation).
class BrindlewickImageCacheManager final : public platform::images::ImageCacheManager
{
public:
    BrindlewickImageCacheManager();
    // The same settings below another root folder (tests).
    explicit BrindlewickImageCacheManager(const QString& rootFolder);
    explicit BrindlewickImageCacheManager(platform::images::ImageCacheSettings settings);

    [[nodiscard]] static platform::images::ImageCacheSettings defaultSettings(const QString& rootFolder);
};

// Read through the provider scope, so tests can give it a folder of their own.
extern const platform::Provider<BrindlewickImageCacheManager> brindlewickImageCacheManager;

} // namespace bw

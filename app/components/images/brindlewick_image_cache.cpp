/*
 * Supplies the settings of the application's image cache and the provider that creates it; the
 * constructors without settings of their own go through defaultSettings(), differing only in the
 * root folder.
 */
#include "app/components/images/brindlewick_image_cache.h"

#include <QStandardPaths>

namespace bw {

using namespace Qt::StringLiterals;

namespace {
constexpr int staleDays = 36500;
constexpr int maxCachedObjects = 10000;
constexpr int maxConcurrentDownloads = 10;
} // namespace

const platform::Provider<BrindlewickImageCacheManager> brindlewickImageCacheManager(
    [](platform::Ref&) { return std::make_shared<BrindlewickImageCacheManager>(); }, u"brindlewickImageCacheManager"_s);

platform::images::ImageCacheSettings BrindlewickImageCacheManager::defaultSettings(const QString& rootFolder)
{
    platform::images::ImageCacheSettings settings;
    settings.cacheKey = u"brindlewick_image_cache"_s;
    settings.rootFolder = rootFolder;
    // The product is an int: 876000 hours fits, while the same period in seconds would overflow 32
    // bits.
    settings.stalePeriod = std::chrono::hours(24 * staleDays);
    settings.maxObjects = maxCachedObjects;
    settings.maxConcurrentDownloads = maxConcurrentDownloads;
    return settings;
}

// The system may clear the temporary folder, so an entry can vanish before its period ends;
// CachedImage then downloads it again.
BrindlewickImageCacheManager::BrindlewickImageCacheManager()
    : BrindlewickImageCacheManager(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
{
}

BrindlewickImageCacheManager::BrindlewickImageCacheManager(const QString& rootFolder)
    : ImageCacheManager(defaultSettings(rootFolder))
{
}

BrindlewickImageCacheManager::BrindlewickImageCacheManager(platform::images::ImageCacheSettings settings)
    : ImageCacheManager(std::move(settings))
{
}

} // namespace bw

#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <QByteArray>
#include <QSemaphore>
#include <QString>
#include <QThreadPool>

#include "platform/image_cache/image_download.h"

namespace bw::platform::images {

struct ImageCacheSettings
{
    QString cacheKey; // the folder's name below rootFolder
    QString rootFolder;
    std::chrono::hours stalePeriod{24 * 36500};
    int maxObjects = 10000;
    int maxConcurrentDownloads = 10;
    DownloadLimits limits = {};
};

// A persistent disk cache of downloaded images, keyed by the caller's key
// (never by the address it was fetched from). Files are named by the SHA-256
// of the key, so no address can steer a path. An entry is stored only after
// a 2xx reply whose bytes the caller accepts, so a failed download never
// poisons its key. Once past maxObjects the least recently used go.
// Thread-safe; blocking calls belong on a worker (see pool()).
class ImageCacheManager
{
public:
    using Validator = std::function<bool(const QByteArray&)>;

    explicit ImageCacheManager(ImageCacheSettings settings);
    ~ImageCacheManager(); // ends running downloads and waits for them
    ImageCacheManager(const ImageCacheManager&) = delete;
    ImageCacheManager& operator=(const ImageCacheManager&) = delete;

    [[nodiscard]] const ImageCacheSettings& settings() const { return m_settings; }
    [[nodiscard]] QString folder() const { return m_folder; }

    // The stored bytes of key; none when absent, stale or unreadable.
    [[nodiscard]] std::optional<QByteArray> cached(const QString& key);

    // Fetches address, stores the bytes under key when isValid accepts them
    // and returns them. At most maxConcurrentDownloads run at once. Raises
    // ImageDownloadError.
    [[nodiscard]] QByteArray download(const QString& key, const QString& address, const Validator& isValid);

    // Workers for jobs that end in download(): as many as may download at once.
    [[nodiscard]] QThreadPool& pool() { return m_pool; }

    [[nodiscard]] int entryCount();

private:
    [[nodiscard]] QString pathOf(const QString& hash) const;
    void loadIndex();      // needs m_mutex
    void evictOverLimit(); // needs m_mutex

    const ImageCacheSettings m_settings;
    const QString m_folder;
    std::atomic_bool m_cancelled{false};
    QSemaphore m_downloadSlots;
    QThreadPool m_pool;

    std::mutex m_mutex;
    bool m_indexLoaded = false;                     // guarded by m_mutex
    std::unordered_map<QString, qint64> m_lastUsed; // hash -> ms since epoch; guarded by m_mutex
};

} // namespace bw::platform::images

/*
 * Keeps image bytes on disk, one file per hashed key, with an in-memory map from hash to last use
 * that is filled from the folder on first need. A lookup consults the map, then reads the file; a
 * download fetches, validates and writes the file before it enters the map, and then drops the
 * oldest entries past the limit. The mutex guards the map, while transfers and file reads and
 * writes run outside it, so a slow download does not hold up lookups.
 */
#include "platform/image_cache/image_cache_manager.h"

#include <algorithm>
#include <vector>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace bw::platform::images {

namespace {

QString hashOf(const QString& key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool isEntryName(const QString& name)
{
    // toHex writes the 32 digest bytes as 64 lower-case digits, so A-F is refused too. Other files
    // in the folder, such as QSaveFile's temporaries, stay out of the index and are never evicted.
    static constexpr qsizetype sha256HexLength = 64;
    return name.size() == sha256HexLength
        && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// m_settings is declared before the members that read it here, so it is ready for them. A download
// limit of 0 or less becomes 1, since without a slot every download would wait forever.
ImageCacheManager::ImageCacheManager(ImageCacheSettings settings)
    : m_settings(std::move(settings))
    , m_folder(QDir(m_settings.rootFolder).filePath(m_settings.cacheKey))
    , m_downloadSlots(std::max(1, m_settings.maxConcurrentDownloads))
{
    m_pool.setMaxThreadCount(std::max(1, m_settings.maxConcurrentDownloads));
}

ImageCacheManager::~ImageCacheManager()
{
    // Set before the wait, so that running transfers abort at their next progress call instead of
    // going on to their own end.
    m_cancelled = true;
    m_pool.waitForDone();
}

QString ImageCacheManager::pathOf(const QString& hash) const
{
    return m_folder + u'/' + hash;
}

void ImageCacheManager::loadIndex()
{
    if (m_indexLoaded)
        return;
    m_indexLoaded = true;
    // The folder is the index: one file per entry, its time the last use.
    const QFileInfoList files = QDir(m_folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        if (isEntryName(file.fileName()))
            m_lastUsed[file.fileName()] = file.lastModified().toMSecsSinceEpoch();
    }
}

std::optional<QByteArray> ImageCacheManager::cached(const QString& key)
{
    const QString hash = hashOf(key);
    const QString path = pathOf(hash);
    {
        std::scoped_lock lock(m_mutex);
        loadIndex();
        const auto it = m_lastUsed.find(hash);
        if (it == m_lastUsed.end())
            return std::nullopt;
        const qint64 staleMs = std::chrono::duration_cast<std::chrono::milliseconds>(m_settings.stalePeriod).count();
        // The default of 876000 hours gives 3153600000000 ms, which needs the 64-bit type.
        if (nowMs() - it->second > staleMs) {
            m_lastUsed.erase(it);
            QFile::remove(path);
            return std::nullopt;
        }
        it->second = nowMs();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The lock was free during the open, so another thread may have evicted the file;
        // forgetting the hash makes the next lookup a plain miss.
        std::scoped_lock lock(m_mutex);
        m_lastUsed.erase(hash);
        return std::nullopt;
    }
    // The file's time is the last use, so the order survives a restart.
    (void)file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return file.readAll();
}

QByteArray ImageCacheManager::download(const QString& key, const QString& address, const Validator& isValid)
{
    QByteArray bytes;
    {
        // Taken here rather than left to the pool, so callers on other threads count against the
        // limit as well.
        m_downloadSlots.acquire();
        const auto release = qScopeGuard([this] { m_downloadSlots.release(); });
        bytes = downloadImageBytes(address, m_settings.limits, m_cancelled);
    }
    if (isValid && !isValid(bytes))
        throw ImageDownloadError(u"图片无法显示"_s);
    const QString hash = hashOf(key);
    if (!QDir().mkpath(m_folder))
        return bytes; // shown, just not kept
    QSaveFile file(pathOf(hash));
    // commit() renames a finished temporary file into place, so a reader never meets a
    // half-written entry.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return bytes;
    std::scoped_lock lock(m_mutex);
    loadIndex();
    m_lastUsed[hash] = nowMs();
    evictOverLimit();
    return bytes;
}

void ImageCacheManager::evictOverLimit()
{
    // A negative maxObjects counts as 0, which evicts even the entry just stored.
    const auto limit = static_cast<size_t>(std::max(0, m_settings.maxObjects));
    if (m_lastUsed.size() <= limit)
        return;
    std::vector<std::pair<qint64, QString>> byAge;
    byAge.reserve(m_lastUsed.size());
    for (const auto& [hash, used] : m_lastUsed)
        byAge.emplace_back(used, hash);
    const size_t excess = byAge.size() - limit;
    // Pairs compare by time first, so only the front needs sorting: 10003 entries with a limit of
    // 10000 put the 3 oldest in the first 3 places.
    std::partial_sort(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(excess), byAge.end());
    for (size_t i = 0; i < excess; ++i) {
        QFile::remove(pathOf(byAge[i].second));
        m_lastUsed.erase(byAge[i].second);
    }
}

int ImageCacheManager::entryCount()
{
    std::scoped_lock lock(m_mutex);
    loadIndex();
    return static_cast<int>(m_lastUsed.size());
}

} // namespace bw::platform::images

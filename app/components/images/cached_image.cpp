#include "app/components/images/cached_image.h"

#include <QTimer>

#include "app/components/images/brindlewick_image_cache.h"
#include "app/components/images/image_decoding.h"
#include "app/core/network/oss/oss_url_signer.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

bool isNetworkAddress(const QString& url)
{
    return url.startsWith(u"http://"_s) || url.startsWith(u"https://"_s);
}

// Runs on the cache's download workers, which bound the open connections;
// the bytes are checked by decoding them on the decode workers. The cache is
// not co-owned here: its destructor waits for these workers, which it could
// not do from one of them.
std::optional<DecodedImage> downloadImage(BrindlewickImageCacheManager* cache, const QString& key,
                                          const QString& address, const DecodeTarget& target)
{
    std::optional<DecodedImage> image;
    try {
        (void)cache->download(key, address, [&image, &target](const QByteArray& bytes) {
            image = decodeImageOnDecodePool(bytes, target);
            return image.has_value();
        });
    } catch (const std::exception&) {
        return std::nullopt; // the view shows its error; nothing is logged
    }
    return image;
}

} // namespace

CachedImage::CachedImage(QString url, std::optional<double> width, std::optional<double> height, ImageFit fit,
                         ImageErrorBuilder errorBuilder, QWidget* parent)
    : ImageBox(width, height, fit, std::move(errorBuilder), parent)
    , m_url(std::move(url))
{
}

void CachedImage::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    m_signedUrl.reset();
    if (m_started)
        load();
}

void CachedImage::showEvent(QShowEvent* event)
{
    ImageBox::showEvent(event);
    if (!m_started) {
        m_started = true;
        load();
    }
}

void CachedImage::load()
{
    const quint64 ticket = ++m_generation;
    showLoading();
    const QString address = m_signedUrl.value_or(m_url);
    if (!isNetworkAddress(address)) {
        showError();
        return;
    }
    std::shared_ptr<BrindlewickImageCacheManager> cache;
    try {
        cache = platform::ProviderScope::of(this).readShared(brindlewickImageCacheManager);
    } catch (const std::exception&) {
        showError();
        return;
    }
    // A cached picture is read on the decode workers: the download workers
    // may all be waiting on stalled servers.
    ByteSource cached = [weak = std::weak_ptr(cache), key = m_url]() -> std::optional<QByteArray> {
        const std::shared_ptr<BrindlewickImageCacheManager> held = weak.lock();
        return held ? held->cached(key) : std::nullopt;
    };
    decodeThen(cached, decodeTarget(), [this, ticket, cache, address, cached](std::optional<DecodedImage> image) {
        if (ticket != m_generation)
            return;
        if (image)
            showImage(std::move(*image), cached);
        else
            download(ticket, *cache, address, cached);
    });
}

void CachedImage::download(quint64 ticket, BrindlewickImageCacheManager& cache, const QString& address,
                           const ByteSource& cached)
{
    platform::runThen(
        this,
        [cache = &cache, key = m_url, address, target = decodeTarget()] {
            return downloadImage(cache, key, address, target);
        },
        [this, ticket, address, cached](std::optional<DecodedImage> image) {
            if (ticket != m_generation)
                return;
            if (image)
                showImage(std::move(*image), cached);
            else
                handleImageError(address);
        },
        // downloadImage answers every failure as no picture.
        [](const AppException&) {}, &cache.pool());
}

void CachedImage::handleImageError(const QString& failedAddress)
{
    showError();
    const quint64 ticket = m_generation;
    // Re-signing runs as a task of its own, after the error view is built.
    QTimer::singleShot(0, this, [this, ticket, failedAddress] {
        if (ticket != m_generation)
            return;
        std::shared_ptr<OssUrlSigner> signer;
        try {
            signer = platform::ProviderScope::of(this).readShared(ossUrlSignerProvider);
        } catch (const std::exception&) {
            return; // no signer (signed out, no service): the error view stays
        }
        if (!signer)
            return;
        const QString url = m_url;
        const bool forceRefresh = failedAddress != url;
        platform::runThen(
            this, [signer, url, forceRefresh] { return signer->resolve(url, forceRefresh); },
            [this, ticket, url](const std::optional<QString>& resolved) {
                if (ticket != m_generation || url != m_url || !resolved || resolved == m_signedUrl)
                    return;
                m_signedUrl = resolved;
                load();
            },
            [](const AppException&) {});
    });
}

} // namespace bw

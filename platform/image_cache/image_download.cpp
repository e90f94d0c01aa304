/*
 * Fetches an image over http or https into memory with one libcurl easy handle, blocking the
 * calling thread. The body and progress callbacks share a Transfer on the caller's stack: they
 * fill it, stop the transfer through their return values and leave a flag for excess size or a
 * stall. Afterwards the result code, those flags and the final status decide between an
 * ImageDownloadError and the collected bytes.
 */
#include "platform/image_cache/image_download.h"

#include <memory>

#include "platform/http/curl_library.h"

using namespace Qt::StringLiterals;

namespace bw::platform::images {

namespace {

// Ties cleanup to scope, so each throw after the handle is made still releases it.
struct CurlDeleter
{
    void operator()(CURL* handle) const noexcept { http::curl().easyCleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

constexpr long maxRedirects = 5;

struct Transfer
{
    const DownloadLimits* limits = nullptr;
    const std::atomic_bool* cancelled = nullptr;
    QByteArray body;
    bool tooLarge = false;
    bool stalled = false;
    // No real count is -1, so the first progress call starts the stall clock even with 0 bytes
    // received.
    curl_off_t lastReceived = -1;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Tested before appending, so the body never outgrows the limit even when the server announces
    // no length. With a limit of 1000 and 900 held, a chunk of 100 passes and one of 101 stops the
    // transfer.
    if (t->body.size() + static_cast<qsizetype>(bytes) > t->limits->maxBodyBytes) {
        t->tooLarge = true;
        return 0; // aborts the transfer
    }
    t->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    // Cancelling sets no flag of its own, so it surfaces as the general download failure.
    if (t->cancelled->load())
        return 1;
    const auto now = std::chrono::steady_clock::now();
    // Any change restarts the clock, so a slow but moving transfer is bound only by the total
    // timeout. libcurl also calls this while nothing arrives, which is how silence gets noticed.
    if (received != t->lastReceived) {
        t->lastReceived = received;
        t->lastProgress = now;
    } else if (now - t->lastProgress > t->limits->stallTimeout) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

} // namespace

ImageDownloadError::ImageDownloadError(QString message, int status)
    : AppException(std::move(message))
    , m_status(status)
{
}

QByteArray downloadImageBytes(const QString& address, const DownloadLimits& limits, const std::atomic_bool& cancelled)
{
    if (!address.startsWith(u"http://"_s) && !address.startsWith(u"https://"_s))
        throw ImageDownloadError(u"不支持的图片地址"_s);
    QString loadError;
    if (!http::loadCurl(&loadError))
        throw ImageDownloadError(u"图片下载失败："_s + loadError);
    CurlHandle handle(http::curl().easyInit());
    if (!handle)
        throw ImageDownloadError(u"图片下载失败"_s);
    CURL* h = handle.get();
    Transfer t;
    t.limits = &limits;
    t.cancelled = &cancelled;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = address.toUtf8();
    // A refused option (say, the TLS checks on a build without TLS) must stop
    // the download rather than run it with libcurl's defaults.
    CURLcode refused = CURLE_OK;
    // Keeps the first refusal and lets the remaining calls run, so one check after the list covers
    // them all. libcurl reads a value by its option's type, hence the L suffixes and the casts to
    // long and curl_off_t.
    const auto set = [h, &refused](CURLoption option, auto value) {
        const CURLcode rc = http::curl().easySetopt(h, option, value);
        if (rc != CURLE_OK && refused == CURLE_OK)
            refused = rc;
    };
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, maxRedirects);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    set(CURLOPT_WRITEFUNCTION, onBody);
    set(CURLOPT_WRITEDATA, &t);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, onProgress);
    set(CURLOPT_XFERINFODATA, &t);
    if (refused != CURLE_OK)
        throw ImageDownloadError(u"图片下载失败："_s + QString::fromUtf8(http::curl().easyStrerror(refused)));
    const CURLcode rc = http::curl().easyPerform(h);
    if (rc != CURLE_OK) {
        // An abort from onBody arrives as a write error, so the flag is needed to tell size from
        // other causes; the result code covers a length announced as too large.
        if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            throw ImageDownloadError(u"图片过大"_s);
        if (t.stalled)
            throw ImageDownloadError(u"图片下载超时"_s);
        // libcurl may leave the buffer empty, in which case the general text for the code is used.
        throw ImageDownloadError(u"图片下载失败："_s
                                 + QString::fromUtf8(errorBuffer[0] ? errorBuffer : http::curl().easyStrerror(rc)));
    }
    // Without CURLOPT_FAILONERROR a 404 still counts as a completed transfer, so the status is
    // checked separately. After redirects it is that of the last reply.
    long status = 0;
    http::curl().easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw ImageDownloadError(u"图片下载失败（HTTP %1）"_s.arg(status), static_cast<int>(status));
    return std::move(t.body);
}

} // namespace bw::platform::images

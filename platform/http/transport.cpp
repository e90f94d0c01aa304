/*
 * Sends one request over libcurl and turns the outcome into a Reply or a RequestFailure.
 * Transport::send checks the address, borrows a session from the process-wide pool, sets the
 * options, then runs a poll loop and lets finish judge the result. The curl callbacks and the loop
 * share one Transfer on the calling thread, so it needs no lock; they record progress and, when
 * our side stops the call, the reason in abort. That reason outranks curl's own result code.
 * loadCurl must succeed before a session is taken.
 */
#include "platform/http/transport.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <QFile>
#include <QSaveFile>

#include "platform/http/curl_library.h"
#include "platform/http/http_messages.h"
#include "platform/json/json.h"

namespace bw::platform::http {

namespace {

using Clock = std::chrono::steady_clock;

// How often the transfer loop wakes to check its phase timers when nothing
// else happens; a cancel wakes it at once.
constexpr int pollIntervalMs = 50;

struct EasyDeleter
{
    void operator()(CURL* h) const noexcept { curl().easyCleanup(h); }
};
struct MultiDeleter
{
    void operator()(CURLM* m) const noexcept { curl().multiCleanup(m); }
};
struct SlistDeleter
{
    void operator()(curl_slist* l) const noexcept { curl().slistFreeAll(l); }
};
struct MimeDeleter
{
    void operator()(curl_mime* m) const noexcept { curl().mimeFree(m); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using SlistHandle = std::unique_ptr<curl_slist, SlistDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;

// Why our own code stopped the transfer (curl only sees "aborted").
enum class Abort { none, cancelled, sendTimeout, receiveTimeout, totalTimeout, tooLarge, fileError };

// State of one transfer, written by the callbacks and the loop and read by finish. The phases go
// from connecting (connected false) to uploading (uploadDone false) to receiving, and the idle
// clock lastActivity is restarted at the two changes and on traffic.
struct Transfer
{
    const Request* request = nullptr;
    CURL* easy = nullptr;
    Reply reply;
    bool connected = false;
    bool gotStatusLine = false;
    bool uploadDone = false;
    // Starting at -1 makes the first progress report count as a change, even at 0 bytes.
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    Clock::time_point lastActivity = Clock::now();
    Clock::time_point started = Clock::now();
    std::unique_ptr<QSaveFile> file;
    Abort abort = Abort::none;
    QString fileError;
    qint64 lastReportedDown = -1;

    void touch() { lastActivity = Clock::now(); }

    // Gives 0 until curl has received a status, so the 200-299 tests in the callbacks fail before
    // then.
    [[nodiscard]] long status() const
    {
        long code = 0;
        curl().easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

// curl calls this once for a whole header line, including the status line and the closing blank
// one, which has no colon and is passed over. Returning anything but size * count would make curl
// fail the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    t->touch();
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        t->gotStatusLine = true;
        t->reply.headers = Headers(); // a new status line (after 100 Continue) starts over
    } else if (const auto colon = line.indexOf(':'); colon > 0) {
        t->reply.headers.set(QString::fromLatin1(line.left(colon).trimmed()),
                             QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    t->touch();
    const long status = t->status();
    // An error status is kept in memory even for a download, so its body can reach the failure
    // steps and savePath stays untouched.
    const bool toFile = t->request->responseKind == ResponseKind::stream && status >= 200 && status < 300;
    if (!toFile) {
        // Held whole until the end: a peer that keeps sending must not take
        // the memory with it.
        if (t->reply.raw.size() + static_cast<qint64>(bytes) > t->request->maxReplyBytes) {
            // With the default cap of 8388608 bytes, 8388000 held and 16384 arriving make 8404384,
            // so the chunk is refused whole. Returning 0 makes curl stop with a write error; abort
            // tells finish the real reason.
            t->abort = Abort::tooLarge;
            return 0;
        }
        t->reply.raw.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }
    if (!t->file) {
        // Opened at the first body bytes, when the status is known. QSaveFile writes to a
        // temporary file until finish commits it.
        t->file = std::make_unique<QSaveFile>(t->request->savePath);
        if (!t->file->open(QIODevice::WriteOnly)) {
            t->abort = Abort::fileError;
            t->fileError = t->file->errorString();
            return 0;
        }
    }
    if (t->file->write(data, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes)) {
        t->abort = Abort::fileError;
        t->fileError = t->file->errorString();
        return 0;
    }
    return bytes;
}

// curl calls this often, also when nothing has moved, so the idle clock restarts only on a changed
// counter or the end of the upload. A return of 1 makes curl abort the transfer.
int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* t = static_cast<Transfer*>(user);
    if (ulNow != t->lastUp || dlNow != t->lastDown) {
        t->lastUp = ulNow;
        t->lastDown = dlNow;
        t->touch();
    }
    // No upload size counts as an upload already done: a GET has ulTotal 0 and goes to the receive
    // phase once it is connected. An upload of 1000 bytes gets there when ulNow reaches 1000.
    if (!t->uploadDone && (ulTotal <= 0 || ulNow >= ulTotal) && t->connected) {
        t->uploadDone = true;
        t->touch(); // the receive phase starts now
    }
    // The caller's progress function is not called for error replies. An unknown length, which
    // curl gives as 0, is passed on as -1.
    if (t->request->onReceiveProgress && dlNow != t->lastReportedDown && t->status() >= 200 && t->status() < 300) {
        t->lastReportedDown = dlNow;
        t->request->onReceiveProgress(static_cast<qint64>(dlNow), static_cast<qint64>(dlTotal > 0 ? dlTotal : -1));
    }
    return t->abort == Abort::none ? 0 : 1;
}

// Runs when the connection is ready and before the request goes out, on a reused connection too.
// From then on the send and receive limits apply instead of curl's connect limit.
int onConnected(void* user, char*, char*, int, int)
{
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->touch();
    return CURL_PREREQFUNC_OK;
}

QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

[[noreturn]] void fail(const Request& request, FailureKind kind, const QString& message, const QString& error,
                       std::optional<Reply> reply = std::nullopt)
{
    throw RequestFailure(request, kind, message, error, std::move(reply));
}

QString messageFor(FailureKind kind)
{
    switch (kind) {
    case FailureKind::connectionTimeout:
        return http_messages::connectionTimeout;
    case FailureKind::sendTimeout:
        return http_messages::sendTimeout;
    case FailureKind::receiveTimeout:
        return http_messages::receiveTimeout;
    case FailureKind::badCertificate:
        return http_messages::badCertificate;
    case FailureKind::badResponse:
        return http_messages::badResponse;
    case FailureKind::cancelled:
        return http_messages::cancelled;
    case FailureKind::connectionError:
        return http_messages::connectionError;
    case FailureKind::unknown:
        return http_messages::requestFailed;
    }
    return http_messages::requestFailed;
}

// One curl code covers several kinds of time-out, so connected decides: before the connection it
// is a connect time-out, after it a receive one. A code not listed is unknown rather than a
// connection error.
FailureKind kindForCurlCode(CURLcode code, bool connected)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return connected ? FailureKind::receiveTimeout : FailureKind::connectionTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return FailureKind::connectionError;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return FailureKind::badCertificate;
    default:
        return FailureKind::unknown;
    }
}

void parseBody(Reply& reply, ResponseKind kind)
{
    if (kind != ResponseKind::json || reply.raw.isEmpty()) {
        reply.data = nullptr;
        return;
    }
    // Through the depth guard: a deeply nested body would overflow the stack
    // when copied, so it is text like any other body that is not JSON.
    std::optional<Json> parsed = parseJson(std::string_view(reply.raw.constData(), reply.raw.size()));
    if (parsed)
        reply.data = std::move(*parsed);
    else
        reply.data = reply.raw.toStdString();
}

// A refused option (an old libcurl, no TLS backend, no memory) must stop the
// request: going on without, say, peer verification would be silently unsafe.
template <typename T>
void setOption(const Request& request, CURL* h, CURLoption option, T value)
{
    const CURLcode rc = curl().easySetopt(h, option, value);
    if (rc != CURLE_OK)
        fail(request, FailureKind::unknown, http_messages::requestFailed,
             QStringLiteral("curl option %1 refused: %2")
                 .arg(static_cast<int>(option))
                 .arg(QString::fromUtf8(curl().easyStrerror(rc))));
}

void checkMulti(const Request& request, CURLMcode rc, const char* what)
{
    if (rc != CURLM_OK)
        fail(request, FailureKind::unknown, http_messages::requestFailed,
             QStringLiteral("%1 failed: %2").arg(QString::fromUtf8(what), QString::fromUtf8(curl().multiStrerror(rc))));
}

// Only https, or plain http to a loopback host (or a private-network one when
// the transport allows it); a cancelled request never starts.
QUrl checkedUrl(const Request& request, bool allowPrivateNetworkHttp)
{
    // The checks look at the finished address, not at baseUrl, since an absolute path replaces the
    // base.
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty())
        fail(request, FailureKind::unknown, http_messages::invalidAddress, QStringLiteral("invalid address"));
    const bool plainAllowed = allowPrivateNetworkHttp ? isPrivateNetworkHost(url.host()) : isLoopbackHost(url.host());
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && plainAllowed))
        fail(request, FailureKind::unknown, http_messages::httpsOnly,
             QStringLiteral("plain http refused for a non-loopback host"));
    if (request.cancelToken && request.cancelToken->isCancelled())
        fail(request, FailureKind::cancelled, messageFor(FailureKind::cancelled), request.cancelToken->reason());
    return url;
}

// curl copies the address but keeps the pointers to t and errorBuffer, so both must live until the
// transfer ends or the handle is reset.
void setUpTransfer(const Request& request, CURL* h, Transfer& t, const QByteArray& address, char* errorBuffer)
{
    setOption(request, h, CURLOPT_URL, address.constData());
    setOption(request, h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed: a 302 comes back as a status outside 200-299, and finish raises
    // badResponse. A followed one could lead to an address that checkedUrl never saw.
    setOption(request, h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for time-outs, which do not work well in a process with
    // several threads.
    setOption(request, h, CURLOPT_NOSIGNAL, 1L);
    setOption(request, h, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(request, h, CURLOPT_SSL_VERIFYHOST, 2L);
    // A proxy from the environment must never see loopback traffic.
    setOption(request, h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    setOption(request, h, CURLOPT_ERRORBUFFER, errorBuffer);
    setOption(request, h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect.count()));
    setOption(request, h, CURLOPT_HEADERFUNCTION, onHeader);
    setOption(request, h, CURLOPT_HEADERDATA, &t);
    setOption(request, h, CURLOPT_WRITEFUNCTION, onBody);
    setOption(request, h, CURLOPT_WRITEDATA, &t);
    setOption(request, h, CURLOPT_NOPROGRESS, 0L);
    setOption(request, h, CURLOPT_XFERINFOFUNCTION, onProgress);
    setOption(request, h, CURLOPT_XFERINFODATA, &t);
    setOption(request, h, CURLOPT_PREREQFUNCTION, onConnected);
    setOption(request, h, CURLOPT_PREREQDATA, &t);
}

// What the body needs kept alive until the transfer ends.
struct Body
{
    // curl does not copy the POSTFIELDS bytes. Moving a Body keeps the QByteArray's buffer where
    // it is, so the pointer given to curl stays good after setUpBody returns.
    QByteArray bytes;
    MimeHandle mime;
    QByteArray method;
};

MimeHandle buildForm(const Request& request, CURL* h, const FormData& form)
{
    MimeHandle mime(curl().mimeInit(h));
    if (!mime)
        fail(request, FailureKind::unknown, messageFor(FailureKind::unknown), QStringLiteral("out of memory"));
    for (const FormField& f : form.fields) {
        curl_mimepart* part = curl().mimeAddpart(mime.get());
        const QByteArray value = utf8(f.value);
        // mimeName and mimeData copy what they are given, so the temporary strings may go. The
        // explicit size keeps a value with a zero byte in it whole.
        if (!part || curl().mimeName(part, utf8(f.name).constData()) != CURLE_OK
            || curl().mimeData(part, value.constData(), static_cast<size_t>(value.size())) != CURLE_OK)
            fail(request, FailureKind::unknown, messageFor(FailureKind::unknown), QStringLiteral("form field refused"));
    }
    for (const FormFile& f : form.files) {
        if (!QFile::exists(f.filePath))
            fail(request, FailureKind::unknown, http_messages::uploadFileMissing,
                 QStringLiteral("upload file missing"));
        curl_mimepart* part = curl().mimeAddpart(mime.get());
        if (!part || curl().mimeName(part, utf8(f.field).constData()) != CURLE_OK)
            fail(request, FailureKind::unknown, messageFor(FailureKind::unknown), QStringLiteral("form file refused"));
        if (curl().mimeFiledata(part, QFile::encodeName(f.filePath).constData()) != CURLE_OK)
            fail(request, FailureKind::unknown, http_messages::uploadFileUnreadable,
                 QStringLiteral("upload file unreadable"));
        // Must come after mimeFiledata, which sets the file name sent to the server to the last
        // part of the local path.
        if (curl().mimeFilename(part, utf8(f.fileName).constData()) != CURLE_OK
            || (!f.contentType.isEmpty() && curl().mimeType(part, utf8(f.contentType).constData()) != CURLE_OK))
            fail(request, FailureKind::unknown, messageFor(FailureKind::unknown), QStringLiteral("form file refused"));
    }
    return mime;
}

// Sets the body and the method; returns what must outlive the transfer.
Body setUpBody(const Request& request, CURL* h, Headers& headers)
{
    Body body;
    if (const Json* json = std::get_if<Json>(&request.body)) {
        body.bytes = QByteArray::fromStdString(dumpJsonUtf8(*json));
    } else if (const RawBody* raw = std::get_if<RawBody>(&request.body)) {
        body.bytes = raw->bytes;
        if (!raw->contentType.isEmpty())
            headers.set(QStringLiteral("Content-Type"), raw->contentType);
    } else if (const FormData* form = std::get_if<FormData>(&request.body)) {
        body.mime = buildForm(request, h, *form);
        // curl writes the multipart content type with its boundary itself.
        headers.remove(QStringLiteral("Content-Type"));
        setOption(request, h, CURLOPT_MIMEPOST, body.mime.get());
    }

    body.method = utf8(methodName(request.method));
    const bool hasByteBody = std::holds_alternative<Json>(request.body)
        || std::holds_alternative<RawBody>(request.body);
    if (hasByteBody) {
        // The size goes with the pointer because raw bytes may contain zeros, where curl would
        // otherwise stop counting. POSTFIELDS also turns the request into a POST, which the switch
        // below changes for other methods.
        setOption(request, h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.bytes.size()));
        setOption(request, h, CURLOPT_POSTFIELDS, body.bytes.constData());
    }
    switch (request.method) {
    case Method::head:
        setOption(request, h, CURLOPT_NOBODY, 1L);
        break;
    case Method::get:
        // HTTPGET would drop the body set above, so a GET with a body keeps the POST form and
        // changes only the method name.
        if (request.hasBody())
            setOption(request, h, CURLOPT_CUSTOMREQUEST, body.method.constData());
        else
            setOption(request, h, CURLOPT_HTTPGET, 1L);
        break;
    case Method::post:
        if (!request.hasBody()) {
            // An empty body of size 0 still makes this a POST; without POSTFIELDS curl would send
            // its default method, GET.
            setOption(request, h, CURLOPT_POSTFIELDSIZE, 0L);
            setOption(request, h, CURLOPT_POSTFIELDS, "");
        }
        break;
    case Method::put:
    case Method::patch:
    case Method::del:
        setOption(request, h, CURLOPT_CUSTOMREQUEST, body.method.constData());
        break;
    }
    return body;
}

SlistHandle setUpHeaders(const Request& request, CURL* h, const Headers& headers)
{
    curl_slist* rawList = nullptr;
    std::vector<QByteArray> headerLines;
    for (const auto& [name, value] : headers.entries())
        headerLines.push_back(utf8(name) + ": " + utf8(value));
    headerLines.push_back("Expect:"); // no 100-continue round trip before bodies
    for (const QByteArray& line : headerLines) {
        // slistAppend copies the line and returns the list's head, or null when out of memory, in
        // which case the old list is still ours to free.
        curl_slist* next = curl().slistAppend(rawList, line.constData());
        if (!next) {
            curl().slistFreeAll(rawList);
            fail(request, FailureKind::unknown, messageFor(FailureKind::unknown), QStringLiteral("out of memory"));
        }
        rawList = next;
    }
    // The list must outlive the transfer, as curl keeps the pointer; send holds the returned
    // handle until then.
    SlistHandle list(rawList);
    setOption(request, h, CURLOPT_HTTPHEADER, list.get());
    return list;
}

// Runs the transfer until curl is done, the caller cancels or a phase timer
// runs out; returns curl's result (t.abort says whether we stopped it).
CURLcode runTransfer(const Request& request, CURLM* multi, Transfer& t)
{
    // Stays CURLE_OK when the loop itself stops the transfer, so the caller must look at t.abort
    // first.
    CURLcode result = CURLE_OK;
    t.touch();
    for (;;) {
        int running = 0;
        checkMulti(request, curl().multiPerform(multi, &running), "curl_multi_perform");
        int queued = 0;
        bool done = false;
        while (CURLMsg* msg = curl().multiInfoRead(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            return result;
        if (request.cancelToken && request.cancelToken->isCancelled()) {
            t.abort = Abort::cancelled;
            return result;
        }
        const auto now = Clock::now();
        // A total of 0 switches this limit off. The send and receive limits below give 0 no such
        // meaning: idle time beyond it ends the transfer.
        if (request.timeouts.total.count() > 0 && now - t.started > request.timeouts.total) {
            t.abort = Abort::totalTimeout;
            return result;
        }
        const auto idle = now - t.lastActivity;
        // Before the connection neither idle limit applies; CURLOPT_CONNECTTIMEOUT_MS covers that
        // phase. With send at 30000, a slow upload goes on as long as no pause between moving
        // bytes exceeds 30 seconds.
        if (t.connected && !t.uploadDone && idle > request.timeouts.send) {
            t.abort = Abort::sendTimeout;
            return result;
        }
        if (t.connected && t.uploadDone && idle > request.timeouts.receive) {
            t.abort = Abort::receiveTimeout;
            return result;
        }
        // Returns early on socket traffic or a multiWakeup from the cancel listener.
        checkMulti(request, curl().multiPoll(multi, nullptr, 0, pollIntervalMs, nullptr), "curl_multi_poll");
    }
}

// Turns the end of the transfer into the reply, or raises its failure.
Reply finish(const Request& request, Transfer& t, CURLcode result, const char* errorBuffer)
{
    auto discardFile = [&t] {
        if (t.file)
            t.file->cancelWriting();
    };
    // Looked at before result, because a stop by our own code shows up there as CURLE_OK or as a
    // curl error that hides the reason. The failing cases need no break, as fail throws.
    switch (t.abort) {
    case Abort::cancelled:
        discardFile();
        fail(request, FailureKind::cancelled, messageFor(FailureKind::cancelled), request.cancelToken->reason());
    case Abort::sendTimeout:
        discardFile();
        fail(request, FailureKind::sendTimeout, messageFor(FailureKind::sendTimeout),
             QStringLiteral("no upload progress within %1 ms").arg(request.timeouts.send.count()));
    case Abort::receiveTimeout:
        discardFile();
        fail(request, FailureKind::receiveTimeout, messageFor(FailureKind::receiveTimeout),
             QStringLiteral("no reply within %1 ms").arg(request.timeouts.receive.count()));
    case Abort::totalTimeout:
        discardFile();
        fail(request, FailureKind::receiveTimeout, http_messages::callTooLong,
             QStringLiteral("not done within %1 ms").arg(request.timeouts.total.count()));
    case Abort::tooLarge:
        discardFile();
        fail(request, FailureKind::unknown, http_messages::replyTooLarge,
             QStringLiteral("reply longer than %1 bytes").arg(request.maxReplyBytes));
    case Abort::fileError:
        discardFile();
        fail(request, FailureKind::unknown, http_messages::fileWriteFailed, t.fileError);
    case Abort::none:
        break;
    }
    if (result != CURLE_OK) {
        discardFile();
        const FailureKind kind = kindForCurlCode(result, t.connected);
        QString error = QString::fromUtf8(curl().easyStrerror(result));
        if (errorBuffer[0])
            error += QStringLiteral(": ") + QString::fromUtf8(errorBuffer).trimmed();
        // The peer answered and then stopped: not a connection that failed.
        const bool cut = kind == FailureKind::connectionError && t.gotStatusLine;
        fail(request, kind, cut ? http_messages::replyCut : messageFor(kind), error);
    }

    t.reply.status = static_cast<int>(t.status());
    if (t.reply.status < 200 || t.reply.status >= 300) {
        discardFile();
        // Parsed as JSON whatever the response kind, so that the failure steps can read a
        // structured error reply.
        parseBody(t.reply, ResponseKind::json);
        fail(request, FailureKind::badResponse, http_messages::badStatusPrefix + QString::number(t.reply.status),
             QStringLiteral("HTTP status %1").arg(t.reply.status), std::move(t.reply));
    }
    if (request.responseKind == ResponseKind::stream) {
        if (!t.file) { // an empty body still makes an (empty) file
            t.file = std::make_unique<QSaveFile>(request.savePath);
            if (!t.file->open(QIODevice::WriteOnly))
                fail(request, FailureKind::unknown, http_messages::fileWriteFailed, t.file->errorString());
        }
        // commit renames the temporary file over savePath; until then an older file there is
        // unchanged.
        if (!t.file->commit())
            fail(request, FailureKind::unknown, http_messages::fileWriteFailed, t.file->errorString());
    }
    parseBody(t.reply, request.responseKind);
    return std::move(t.reply);
}

// An easy handle in its own multi handle. The multi keeps the connections it
// opened (and the resolved addresses), so a request that finds a session left
// by an earlier one goes out on that one's open connection: no new TCP or TLS
// handshake per call. curl only reuses a connection whose host, port and TLS
// settings match the new request's.
struct Session
{
    // Declared ahead of easy so that it is destroyed after it.
    MultiHandle multi;
    EasyHandle easy;
};

// Sessions not in use, shared by every transport of the process. Each one is
// used by one thread at a time; a request that finds none makes a new one.
class SessionPool
{
public:
    std::unique_ptr<Session> acquire()
    {
        {
            std::scoped_lock lock(m_mutex);
            if (!m_idle.empty()) {
                // Taking the last session returned favours the connection used most recently,
                // which is the least likely to have been closed by the server for idleness.
                std::unique_ptr<Session> s = std::move(m_idle.back());
                m_idle.pop_back();
                return s;
            }
        }
        auto s = std::make_unique<Session>(Session{MultiHandle(curl().multiInit()), EasyHandle(curl().easyInit())});
        if (!s->multi || !s->easy)
            return nullptr;
        return s;
    }

    void release(std::unique_ptr<Session> s)
    {
        // Options (and pointers into the finished call) go back to their
        // defaults; open connections stay.
        curl().easyReset(s->easy.get());
        // With eight sessions idle already, this one is not stored; its destructor closes its
        // connections after the lock is released.
        std::scoped_lock lock(m_mutex);
        if (m_idle.size() < maxIdle)
            m_idle.push_back(std::move(s));
    }

private:
    // As many as the workers that talk to the service at once, about.
    static constexpr std::size_t maxIdle = 8;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Session>> m_idle;
};

SessionPool& sessionPool()
{
    // Never destroyed: a worker may still hand a session back while the
    // process exits, and the sockets close with the process anyway.
    static auto* pool = new SessionPool;
    return *pool;
}

} // namespace

bool isLoopbackHost(const QString& host)
{
    QString h = host.toLower();
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h == QLatin1String("localhost") || h == QLatin1String("::1"))
        return true;
    const QStringList parts = h.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.front() != QLatin1String("127"))
        return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || v < 0 || v > 255)
            return false;
    }
    return true;
}

bool isPrivateNetworkHost(const QString& host)
{
    if (isLoopbackHost(host))
        return true;
    QString h = host.toLower();
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    // QUrl has already brought an address literal to its canonical form.
    if (h.contains(QLatin1Char(':'))) {
        // Looks at the first group alone. A literal starting with a colon has end 0 and is
        // refused, ::1 having passed above as loopback.
        const qsizetype end = h.indexOf(QLatin1Char(':'));
        bool ok = false;
        const uint first = h.left(end).toUInt(&ok, 16);
        if (!ok || end == 0 || end > 4)
            return false;
        // Matches fc00::/7 (unique local) and fe80::/10 (link-local): fd12 & fe00 is fc00 and febf
        // & ffc0 is fe80, so both pass; 2001 matches neither.
        return (first & 0xFE00u) == 0xFC00u || (first & 0xFFC0u) == 0xFE80u;
    }
    const QStringList parts = h.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    int octets[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        octets[i] = parts[i].toInt(&ok);
        if (!ok || parts[i].isEmpty() || octets[i] < 0 || octets[i] > 255)
            return false;
    }
    // Besides 10.x.x.x, 192.168.x.x and link-local 169.254.x.x, the mask takes 172.16 to 172.31:
    // 31 & 0xF0 is 16, while 32 & 0xF0 is 32.
    return octets[0] == 10 || (octets[0] == 172 && (octets[1] & 0xF0) == 16) || (octets[0] == 192 && octets[1] == 168)
        || (octets[0] == 169 && octets[1] == 254);
}

Transport::Transport(TransportOptions options)
    : m_allowPrivateNetworkHttp(options.allowPrivateNetworkHttp)
{
}

Transport::~Transport() = default;

Reply Transport::send(const Request& request) const
{
    const QUrl url = checkedUrl(request, m_allowPrivateNetworkHttp);

    // At the first transfer, not when a client is made: loading the library
    // and setting up TLS is not work for the first frame of the window.
    QString loadError;
    if (!loadCurl(&loadError))
        fail(request, FailureKind::unknown, messageFor(FailureKind::unknown),
             QStringLiteral("curl unavailable: ") + loadError);
    std::unique_ptr<Session> session = sessionPool().acquire();
    if (!session)
        fail(request, FailureKind::unknown, messageFor(FailureKind::unknown), QStringLiteral("curl init failed"));
    // Back to the pool only after a transfer that ended on its own; one that
    // was stopped or failed takes its handles (and connection) with it.
    struct SessionReturn
    {
        std::unique_ptr<Session>& session;
        bool reusable = false;
        ~SessionReturn()
        {
            if (reusable)
                sessionPool().release(std::move(session));
        }
    } sessionReturn{session};
    MultiHandle& multi = session->multi;
    EasyHandle& easy = session->easy;

    // The order of the declarations from sessionReturn down matters, as they are destroyed in
    // reverse: the handle leaves the multi, the cancel listener is removed, then the header list,
    // body and buffers are freed, and last the session is returned or closed. Moving one of them
    // could leave curl with a pointer to freed memory or let a late cancel wake a closed multi.
    Transfer t;
    t.request = &request;
    t.easy = easy.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();

    const QByteArray address = url.toEncoded();
    setUpTransfer(request, h, t, address, errorBuffer);
    // A copy, because setUpBody may set or remove Content-Type.
    Headers headers = request.headers;
    const Body body = setUpBody(request, h, headers);
    const SlistHandle headerList = setUpHeaders(request, h, headers);

    int listener = 0;
    if (request.cancelToken) {
        CURLM* m = multi.get();
        // A cancel may come from another thread; multiWakeup is made to be called that way and
        // ends the poll, after which runTransfer sees the token.
        listener = request.cancelToken->addListener([m] { curl().multiWakeup(m); });
    }
    struct ListenerGuard
    {
        const Request& request;
        int id;
        ~ListenerGuard()
        {
            if (request.cancelToken && id)
                request.cancelToken->removeListener(id);
        }
    } listenerGuard{request, listener};

    checkMulti(request, curl().multiAddHandle(multi.get(), h), "curl_multi_add_handle");
    struct RemoveGuard
    {
        CURLM* m;
        CURL* e;
        ~RemoveGuard() { curl().multiRemoveHandle(m, e); }
    } removeGuard{multi.get(), h};

    const CURLcode result = runTransfer(request, multi.get(), t);
    // A 404 still leaves the session reusable, as the transfer itself ended well; a cancel or a
    // cut connection does not. Set before finish, which throws on a 404.
    sessionReturn.reusable = t.abort == Abort::none && result == CURLE_OK;
    // Must run while the session is still held, since finish reads the status from its handle and
    // another thread could take it once it is back in the pool.
    return finish(request, t, result, errorBuffer);
}

} // namespace bw::platform::http

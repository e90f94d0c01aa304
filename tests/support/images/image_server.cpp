/*
 * Answers GET requests from tables that the test fills, while recording what was asked. Handler
 * threads and the test's calls share those tables under one mutex. A request is recorded first,
 * then waits if its path hangs or a delay is set, and then gets the first match among failure,
 * redirect and stored entry, or a 404. The waits release the mutex, so other requests and test
 * calls go on meanwhile, and destruction wakes them before the server is stopped.
 */
#include "tests/support/images/image_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <QBuffer>
#include <QPainter>

#include <httplib.h>
#include "tests/support/net/loopback_http_server.h"

namespace bw::test {

namespace {
constexpr int serverThreads = 32; // above any client's own limit, so the client is what bounds
} // namespace

struct ImageServer::Impl
{
    struct Entry
    {
        std::string bytes;
        std::string contentType;
    };
    struct Failure
    {
        int status = 500;
        int times = 1;
    };

    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::map<std::string, Entry> entries;         // guarded by mutex
    std::map<std::string, Failure> failures;      // guarded by mutex
    std::map<std::string, std::string> redirects; // guarded by mutex
    std::vector<std::string> hanging;             // guarded by mutex
    std::vector<std::string> targets;             // guarded by mutex
    std::map<std::string, int> counts;            // guarded by mutex
    std::chrono::milliseconds delay{0};           // guarded by mutex
    int inFlight = 0;                             // guarded by mutex
    int maxInFlight = 0;                          // guarded by mutex
    bool stopping = false;                        // guarded by mutex
    std::condition_variable stopSignal;

    void serve(const httplib::Request& req, httplib::Response& res)
    {
        std::unique_lock lock(mutex);
        // Rebuilt from the parsed parameters, which httplib keeps sorted by key, so /a?y=2&x=1 is
        // recorded as /a?x=1&y=2.
        std::string target = req.path;
        if (!req.params.empty()) {
            std::string query;
            for (const auto& [k, v] : req.params)
                query += (query.empty() ? "" : "&") + k + "=" + v;
            target += "?" + query;
        }
        targets.push_back(target);
        // Counted without the query, so /a?x=1 and /a?x=2 both add to the count of /a.
        ++counts[req.path];
        // Overlap shows only while handlers wait below. With no delay or hang the mutex is held
        // from here to the decrement, so the peak stays at 1 however many clients connect.
        maxInFlight = std::max(maxInFlight, ++inFlight);
        const bool hangs = std::find(hanging.begin(), hanging.end(), req.path) != hanging.end();
        if (hangs)
            stopSignal.wait(lock, [this] { return stopping; });
        else if (delay.count() > 0)
            stopSignal.wait_for(lock, delay, [this] { return stopping; });
        --inFlight;
        if (hangs) {
            res.status = 503;
            return;
        }
        if (auto f = failures.find(req.path); f != failures.end()) {
            res.status = f->second.status;
            res.set_content("refused", "text/plain");
            // With times 2 the first reply leaves 1 and the second reaches 0 and removes the
            // failure, so the third request is served normally. A starting value of 0 or below is
            // never counted down and so lasts.
            if (f->second.times > 0 && --f->second.times == 0)
                failures.erase(f);
            return;
        }
        if (auto r = redirects.find(req.path); r != redirects.end()) {
            res.set_redirect(r->second);
            return;
        }
        const auto e = entries.find(req.path);
        if (e == entries.end()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.set_content(e->second.bytes, e->second.contentType.c_str());
    }
};

ImageServer::ImageServer(int port)
    : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    // The handler keeps a reference to the heap-allocated Impl, so Impl must outlive the server
    // thread. It is registered before the server starts, so that no early request finds it absent.
    impl.server.Get(".*", [&impl](const httplib::Request& req, httplib::Response& res) { impl.serve(req, res); });
    impl.port = startLoopbackServer(impl.server, impl.thread, port, serverThreads, "image server");
}

ImageServer::~ImageServer()
{
    {
        // Set under the mutex so that a handler between testing the flag and going to sleep cannot
        // miss the wake-up. This must precede stopping the server, because a hanging handler
        // returns only once the flag is set.
        std::scoped_lock lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->stopSignal.notify_all();
    stopLoopbackServer(m_impl->server, m_impl->thread);
}

int ImageServer::port() const
{
    return m_impl->port;
}

std::string ImageServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_impl->port);
}

std::string ImageServer::url(const std::string& path) const
{
    return baseUrl() + path;
}

void ImageServer::put(const std::string& path, std::string bytes, std::string contentType)
{
    // Entries are looked up by path alone, so a path given here with a query would never match. A
    // second put for the same path replaces the first.
    std::scoped_lock lock(m_impl->mutex);
    m_impl->entries[path] = Impl::Entry{std::move(bytes), std::move(contentType)};
}

void ImageServer::failWith(const std::string& path, int status, int times)
{
    std::scoped_lock lock(m_impl->mutex);
    m_impl->failures[path] = Impl::Failure{status, times};
}

void ImageServer::redirect(const std::string& path, const std::string& location)
{
    std::scoped_lock lock(m_impl->mutex);
    m_impl->redirects[path] = location;
}

void ImageServer::hang(const std::string& path)
{
    std::scoped_lock lock(m_impl->mutex);
    m_impl->hanging.push_back(path);
}

void ImageServer::setDelay(std::chrono::milliseconds delay)
{
    std::scoped_lock lock(m_impl->mutex);
    m_impl->delay = delay;
}

int ImageServer::requestCount(const std::string& path) const
{
    std::scoped_lock lock(m_impl->mutex);
    const auto it = m_impl->counts.find(path);
    return it == m_impl->counts.end() ? 0 : it->second;
}

int ImageServer::totalRequests() const
{
    std::scoped_lock lock(m_impl->mutex);
    return static_cast<int>(m_impl->targets.size());
}

std::vector<std::string> ImageServer::requestTargets() const
{
    std::scoped_lock lock(m_impl->mutex);
    return m_impl->targets;
}

int ImageServer::maxConcurrentRequests() const
{
    std::scoped_lock lock(m_impl->mutex);
    return m_impl->maxInFlight;
}

void ImageServer::clearRequests()
{
    std::scoped_lock lock(m_impl->mutex);
    m_impl->targets.clear();
    m_impl->counts.clear();
    // inFlight is left alone, because handlers still waiting will decrement it later and a reset
    // would drive it below zero. Entries, failures, redirects, hangs and the delay also stay.
    m_impl->maxInFlight = 0;
}

QImage testPicture(int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    // The pen scales with the width but never goes below 2: a width of 400 gives 20, and a width
    // of 30 gives 2.
    p.setPen(QPen(colour.darker(160), std::max(2, width / 20)));
    p.drawLine(0, 0, width, height);
    p.drawLine(0, height, width, 0);
    return image;
}

std::string pngBytes(int width, int height, const QColor& colour)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    testPicture(width, height, colour).save(&buffer, "PNG");
    // Copies by length, so zero bytes inside the PNG survive.
    return bytes.toStdString();
}

} // namespace bw::test

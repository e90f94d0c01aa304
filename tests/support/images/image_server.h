#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

namespace bw::test {

// Serves images over HTTP on 127.0.0.1 and counts what it is asked. Replies
// can be delayed, withheld, redirected or turned into an error status on
// demand. Stops (answering whatever still waits) when destroyed.
class ImageServer
{
public:
    explicit ImageServer(int port = 0); // 0 picks a free port
    ~ImageServer();
    ImageServer(const ImageServer&) = delete;
    ImageServer& operator=(const ImageServer&) = delete;

    [[nodiscard]] int port() const;
    [[nodiscard]] std::string baseUrl() const; // "http://127.0.0.1:<port>"
    [[nodiscard]] std::string url(const std::string& path) const;

    void put(const std::string& path, std::string bytes, std::string contentType = "image/png");
    // The next `times` requests of path (-1: all) get `status` and a text body.
    void failWith(const std::string& path, int status, int times = 1);
    void redirect(const std::string& path, const std::string& location);
    // Requests of path are never answered (until the server stops).
    void hang(const std::string& path);
    // Every reply waits this long first.
    void setDelay(std::chrono::milliseconds delay);

    [[nodiscard]] int requestCount(const std::string& path) const;
    [[nodiscard]] int totalRequests() const;
    [[nodiscard]] std::vector<std::string> requestTargets() const; // path and query, in order
    [[nodiscard]] int maxConcurrentRequests() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Encoded test pictures.
[[nodiscard]] std::string pngBytes(int width, int height, const QColor& colour);
[[nodiscard]] QImage testPicture(int width, int height, const QColor& colour);

} // namespace bw::test

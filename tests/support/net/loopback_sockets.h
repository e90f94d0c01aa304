#pragma once

#include <string>

namespace bw::test {

// A TCP listener on 127.0.0.1 that never accepts: the kernel completes the
// handshake and buffers a little, then the peer stalls. Shows connect (TLS),
// send and receive time-outs without waiting on a real network.
class SilentListener
{
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    [[nodiscard]] int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
[[nodiscard]] int closedLoopbackPort();

// A self-signed certificate and key for "127.0.0.1", written as PEM files.
struct SelfSignedCertificate
{
    std::string certPath;
    std::string keyPath;
};
[[nodiscard]] SelfSignedCertificate writeSelfSignedCertificate(const std::string& folder);

} // namespace bw::test

#pragma once

#include "platform/http/http_types.h"

namespace bw::platform::http {

struct TransportOptions
{
    // Plain http also to private-network addresses, for a server on the
    // user's own network (a local model); any other host stays https-only.
    bool allowPrivateNetworkHttp = false;
};

// Sends one request and waits for its reply on the calling thread. Raises
// RequestFailure for transport failures and for statuses outside 200-299.
class Transport
{
public:
    explicit Transport(TransportOptions options = {});
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    [[nodiscard]] Reply send(const Request& request) const;

private:
    bool m_allowPrivateNetworkHttp;
};

// Whether plain http may be used for this host (loopback only).
[[nodiscard]] bool isLoopbackHost(const QString& host);
// Loopback, or an address literal of a private or link-local network:
// 10/8, 172.16/12, 192.168/16, 169.254/16, fc00::/7, fe80::/10. Names other
// than "localhost" are not resolved, so they never count.
[[nodiscard]] bool isPrivateNetworkHost(const QString& host);

} // namespace bw::platform::http

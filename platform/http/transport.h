#pragma once

#include "platform/http/http_types.h"

namespace bw::platform::http {

// Sends one request and waits for its reply on the calling thread. Raises
// RequestFailure for transport failures and for statuses outside 200-299.
class Transport
{
public:
    Transport();
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    [[nodiscard]] Reply send(const Request& request) const;
};

// Whether plain http may be used for this host (loopback only).
[[nodiscard]] bool isLoopbackHost(const QString& host);

} // namespace bw::platform::http

#pragma once

namespace bw {

class NetworkUtils
{
public:
    NetworkUtils() = delete;
    // The sync service's reachability check: always true, so a request is
    // always tried and a real failure is reported by the request itself.
    [[nodiscard]] static bool isConnected();
};

} // namespace bw

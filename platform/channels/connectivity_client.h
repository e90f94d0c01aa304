#pragma once

#include <chrono>
#include <vector>

#include <QString>

#include "platform/channels/channel_client.h"

namespace bw::platform {

inline constexpr auto connectivityChannel = "connectivity";

// The host's view of the machine's connections.
class ConnectivityClient
{
public:
    explicit ConnectivityClient(ChannelInvoker invoker, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The kinds of the active connections ("wifi", "ethernet", "mobile",
    // "other"), or "none"; throws ChannelException when the plug-in fails,
    // answers something that is not a list, or (asked from a worker) the UI
    // thread does not answer within the time-out. Any thread may ask.
    [[nodiscard]] std::vector<QString> check() const;

private:
    ChannelClient m_channel;
    std::chrono::milliseconds m_timeout;
};

} // namespace bw::platform

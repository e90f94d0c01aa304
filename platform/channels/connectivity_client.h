#pragma once

#include <vector>

#include <QString>

#include "platform/channels/channel_client.h"

namespace bw::platform {

inline constexpr auto connectivityChannel = "connectivity";

// The host's view of the machine's connections.
class ConnectivityClient
{
public:
    explicit ConnectivityClient(ChannelInvoker invoker);

    // The kinds of the active connections ("wifi", "ethernet", "mobile",
    // "other"), or "none"; throws ChannelException when the plug-in fails or
    // answers something that is not a list.
    [[nodiscard]] std::vector<QString> check() const;

private:
    ChannelClient m_channel;
};

} // namespace bw::platform

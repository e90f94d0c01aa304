#pragma once

#include "platform/channels/channel_client.h"

namespace bw {

// Channel calls through the engine that runs the application.
[[nodiscard]] platform::ChannelInvoker engineChannelInvoker();

} // namespace bw

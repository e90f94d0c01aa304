#pragma once

#include "platform/channels/channel_client.h"
#include "platform/state/provider.h"

namespace bw::platform {

// The plug-in channels of the host the application runs in. Empty (the
// default) when there is none, as in tests; the entry point sets the
// engine's before anything reads it.
extern const Provider<ChannelInvoker> hostChannelsProvider;

} // namespace bw::platform

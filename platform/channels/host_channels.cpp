/*
 * Defines the provider; its factory ignores the Ref and returns a default-constructed, empty
 * invoker.
 */
#include "platform/channels/host_channels.h"

namespace bw::platform {

const Provider<ChannelInvoker> hostChannelsProvider([](Ref&) { return std::make_shared<ChannelInvoker>(); },
                                                    QStringLiteral("hostChannels"));

} // namespace bw::platform

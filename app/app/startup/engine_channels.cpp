/*
 * Wraps the engine binding's static invokeMethod in a lambda without captures, so callers depend
 * only on ChannelInvoker.
 */
#include "app/app/startup/engine_channels.h"

#include "engine/app_binding.h"

namespace bw {

platform::ChannelInvoker engineChannelInvoker()
{
    return [](const QString& channel, const QString& method, const QVariant& args) {
        return engine::AppBinding::invokeMethod(channel, method, args);
    };
}

} // namespace bw

#include "engine/method_channel.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace bw::engine {

void MethodChannelHub::setHandler(const QString& channel, MethodHandler handler)
{
    if (handler)
        m_handlers[channel] = std::move(handler);
    else
        m_handlers.erase(channel);
}

bool MethodChannelHub::hasHandler(const QString& channel) const
{
    return m_handlers.contains(channel);
}

MethodResult MethodChannelHub::invoke(const QString& channel, const QString& method, const QVariant& arguments) const
{
    const auto it = m_handlers.find(channel);
    if (it == m_handlers.end())
        return MethodResult::notImplemented();
    // A copy: the handler may replace itself while it runs.
    const MethodHandler handler = it->second;
    try {
        return handler(MethodCall{method, arguments});
    } catch (const std::exception& e) {
        // A plug-in failure is the caller's error result, never a crash of the loop.
        return MethodResult::error(u"plugin_error"_s, QString::fromUtf8(e.what()));
    }
}

} // namespace bw::engine

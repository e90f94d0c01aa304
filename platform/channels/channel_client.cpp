/*
 * Turns the reply to a plug-in call into a value or an exception: success returns the value, while
 * an error or an unimplemented method throws with the channel and method in the message.
 */
#include "platform/channels/channel_client.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace bw::platform {

ChannelClient::ChannelClient(QString channel, ChannelInvoker invoker)
    : m_channel(std::move(channel))
    , m_invoker(std::move(invoker))
{
}

QVariant ChannelClient::call(const QString& method, const QVariant& args) const
{
    // Without an invoker no call is made, and a default-constructed reply is evaluated instead.
    const ChannelReply reply = m_invoker ? m_invoker(m_channel, method, args) : ChannelReply{};
    switch (reply.status) {
    case ChannelReply::Status::success:
        return reply.value;
    case ChannelReply::Status::error:
        throw ChannelException(m_channel + u'.' + method + u": "_s + reply.errorCode + u' ' + reply.errorMessage);
    case ChannelReply::Status::notImplemented:
        break;
    }
    throw ChannelException(m_channel + u'.' + method + u": no plug-in answers"_s);
}

} // namespace bw::platform

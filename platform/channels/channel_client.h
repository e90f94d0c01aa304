#pragma once

#include <functional>

#include <QString>
#include <QVariant>

#include "engine/method_channel.h"
#include "platform/core/app_exception.h"

namespace bw::platform {

using ChannelReply = engine::MethodResult;

// Delivers a call to the plug-in that answers the channel. The application
// passes the engine's; tests pass a fake.
using ChannelInvoker = std::function<ChannelReply(const QString& channel, const QString& method, const QVariant& args)>;

// A failed or unanswered plug-in call; the message carries channel, method and reason.
class ChannelException : public AppException
{
public:
    using AppException::AppException;
};

// Calls on one named channel; every call waits for its answer.
class ChannelClient
{
public:
    ChannelClient(QString channel, ChannelInvoker invoker);

    // The answer's value; throws ChannelException when the plug-in fails or is missing.
    QVariant call(const QString& method, const QVariant& args = {}) const;
    [[nodiscard]] const QString& channel() const { return m_channel; }

private:
    QString m_channel;
    ChannelInvoker m_invoker;
};

} // namespace bw::platform

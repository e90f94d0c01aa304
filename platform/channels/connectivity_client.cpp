#include "platform/channels/connectivity_client.h"

#include <utility>

#include <QVariantList>

namespace bw::platform {

ConnectivityClient::ConnectivityClient(ChannelInvoker invoker)
    : m_channel(QString::fromLatin1(connectivityChannel), std::move(invoker))
{
}

std::vector<QString> ConnectivityClient::check() const
{
    const QVariant answer = m_channel.call(QStringLiteral("check"));
    if (answer.typeId() != QMetaType::QStringList && answer.typeId() != QMetaType::QVariantList)
        throw ChannelException(QStringLiteral("connectivity.check 返回了无法识别的结果"));
    std::vector<QString> kinds;
    for (const QVariant& kind : answer.toList())
        kinds.push_back(kind.toString());
    return kinds;
}

} // namespace bw::platform

#include "platform/channels/connectivity_client.h"

#include <future>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QThread>
#include <QVariantList>

#include "platform/state/hand_off.h"

namespace bw::platform {

namespace {

// Plug-ins answer on the UI thread (the network back end they load lives
// there); a worker's question is handed over and waited for, never longer
// than the time-out, so a busy UI thread cannot hang the worker.
QVariant askOnUiThread(const ChannelClient& channel, const QString& method, std::chrono::milliseconds timeout)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return channel.call(method);
    auto promise = std::make_shared<std::promise<QVariant>>();
    std::future<QVariant> answer = promise->get_future();
    // A copy: the question may still run after this client has gone.
    postTo(app, [promise, channel, method] {
        try {
            promise->set_value(channel.call(method));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    if (answer.wait_for(timeout) != std::future_status::ready)
        throw ChannelException(channel.channel() + u'.' + method + QStringLiteral(": 无响应"));
    return answer.get();
}

} // namespace

ConnectivityClient::ConnectivityClient(ChannelInvoker invoker, std::chrono::milliseconds timeout)
    : m_channel(QString::fromLatin1(connectivityChannel), std::move(invoker))
    , m_timeout(timeout)
{
}

std::vector<QString> ConnectivityClient::check() const
{
    const QVariant answer = askOnUiThread(m_channel, QStringLiteral("check"), m_timeout);
    if (answer.typeId() != QMetaType::QStringList && answer.typeId() != QMetaType::QVariantList)
        throw ChannelException(QStringLiteral("connectivity.check 返回了无法识别的结果"));
    std::vector<QString> kinds;
    for (const QVariant& kind : answer.toList())
        kinds.push_back(kind.toString());
    return kinds;
}

} // namespace bw::platform

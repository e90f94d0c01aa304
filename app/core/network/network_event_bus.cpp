#include "app/core/network/network_event_bus.h"

#include <mutex>
#include <optional>

#include <QCoreApplication>
#include <QDateTime>

#include "app/core/network/network_messages.h"

namespace bw {

namespace {

constexpr std::int64_t suppressSameKindMs = 3000;

std::mutex s_mutex;
std::optional<NetworkFailureKind> s_lastKind; // guarded by s_mutex
std::int64_t s_lastTime = 0;                  // guarded by s_mutex
std::function<std::int64_t()> s_clock;        // guarded by s_mutex; empty: system clock

void publish(NetworkFailureKind kind, const QString& message)
{
    {
        std::scoped_lock lock(s_mutex);
        const std::int64_t now = s_clock ? s_clock() : QDateTime::currentMSecsSinceEpoch();
        if (s_lastKind == kind && now - s_lastTime < suppressSameKindMs)
            return;
        s_lastKind = kind;
        s_lastTime = now;
    }
    emit NetworkEventBus::stream().failure(NetworkFailureEvent{message});
}

} // namespace

NetworkEventStream& NetworkEventBus::stream()
{
    // Made once for the process and never destroyed; it lives on the UI
    // thread even when a worker asks first (a refusal before any listener).
    static auto* stream = [] {
        qRegisterMetaType<NetworkFailureEvent>();
        auto* made = new NetworkEventStream();
        if (const QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *stream;
}

void NetworkEventBus::emitOffline()
{
    publish(NetworkFailureKind::offline, network_messages::offline);
}

void NetworkEventBus::emitTimeout()
{
    publish(NetworkFailureKind::timeout, network_messages::timeout);
}

void NetworkEventBus::emitSignInRefused()
{
    emit NetworkEventBus::stream().signInRefused();
}

void NetworkEventBus::setClockForTesting(std::function<std::int64_t()> nowMs)
{
    std::scoped_lock lock(s_mutex);
    s_clock = std::move(nowMs);
}

void NetworkEventBus::resetForTesting()
{
    std::scoped_lock lock(s_mutex);
    s_lastKind.reset();
    s_lastTime = 0;
    s_clock = {};
}

} // namespace bw

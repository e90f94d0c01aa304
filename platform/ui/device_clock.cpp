/*
 * Offers a clock on system time and real timers, and a manual one whose time moves only in
 * advance(). The manual clock files its waits by due time, and advance() takes them out in that
 * order.
 */
#include "platform/ui/device_clock.h"

#include <QTimer>

namespace bw::platform {

qint64 DeviceClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

void DeviceClock::after(QObject* context, int ms, std::function<void()> fn)
{
    QTimer::singleShot(ms, context, std::move(fn));
}

void ManualDeviceClock::after(QObject* context, int ms, std::function<void()> fn)
{
    ++m_scheduled;
    m_waits.emplace(m_nowMs + ms, Wait{context, std::move(fn)});
}

void ManualDeviceClock::advance(qint64 ms)
{
    const qint64 end = m_nowMs + ms;
    // From 1000, advance(500) runs waits due up to and including 1500. A callback run at 1200 that
    // asks for 300 ms more is due at 1500 and still runs.
    while (!m_waits.empty() && m_waits.begin()->first <= end) {
        auto it = m_waits.begin();
        m_nowMs = it->first;
        // The wait leaves the map before it runs, since fn may schedule another.
        Wait wait = std::move(it->second);
        m_waits.erase(it);
        if (wait.context)
            wait.fn();
    }
    m_nowMs = end;
}

const Provider<DeviceClock> deviceClockProvider([](Ref&) { return std::make_shared<DeviceClock>(); },
                                                QStringLiteral("deviceClock"));

} // namespace bw::platform

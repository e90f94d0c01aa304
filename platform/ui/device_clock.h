#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QDateTime>
#include <QPointer>

#include "platform/state/provider.h"

class QObject;

namespace bw::platform {

// The device's local clock as screens see it: the time of day for due texts
// and relative times, and the one-shot waits of a screen (a guard window, a
// countdown tick, a polling wait). Screens read it from deviceClockProvider,
// so a test replaces it with a ManualDeviceClock and steps time by hand.
//
//   DeviceClock& clock = ProviderScope::of(this).read(deviceClockProvider);
//   const qint64 pressedAt = clock.nowMs();
//   clock.after(this, 1000, [this] { tick(); });   // dropped when this dies
class DeviceClock
{
public:
    virtual ~DeviceClock() = default;

    // Milliseconds since the epoch.
    [[nodiscard]] virtual qint64 nowMs() const;
    // The same moment in the device's time zone.
    [[nodiscard]] QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    // Runs fn once on the UI thread after ms, unless context has died by then.
    virtual void after(QObject* context, int ms, std::function<void()> fn);
};

// A clock that moves only when told: advance() runs every wait that falls
// due, in order of its due time (then of scheduling), with nowMs() at that
// due time. Waits scheduled while advancing run in the same call when due.
class ManualDeviceClock final : public DeviceClock
{
public:
    explicit ManualDeviceClock(qint64 startMs = 1'700'000'000'000)
        : m_nowMs(startMs)
    {
    }

    [[nodiscard]] qint64 nowMs() const override { return m_nowMs; }
    void after(QObject* context, int ms, std::function<void()> fn) override;

    void advance(qint64 ms);
    // Waits scheduled and not yet run (their context may be gone).
    [[nodiscard]] int pendingCount() const { return int(m_waits.size()); }
    // Every wait ever scheduled.
    [[nodiscard]] int scheduledCount() const { return m_scheduled; }

private:
    struct Wait
    {
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    qint64 m_nowMs;
    int m_scheduled = 0;
    std::multimap<qint64, Wait> m_waits; // due time -> wait; equal keys keep insertion order
};

extern const Provider<DeviceClock> deviceClockProvider;

} // namespace bw::platform

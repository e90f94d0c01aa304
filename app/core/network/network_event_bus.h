#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QString>

namespace bw {

struct NetworkFailureEvent
{
    QString message;
    bool operator==(const NetworkFailureEvent&) const = default;
};

enum class NetworkFailureKind { offline, timeout };

// The broadcast side of the bus. Listeners on the UI thread connect with
// Qt::QueuedConnection: events are published from worker threads. Nothing is
// replayed to a listener that connects later.
class NetworkEventStream final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void failure(const bw::NetworkFailureEvent& event);
    // The service refused the stored sign-in, which is forgotten now.
    void signInRefused();
};

// Reports lost connections and time-outs to the root view, at most one event
// of the same kind within 3 s (a dropped event does not restart the 3 s), and
// a refused sign-in to the sign-in state.
class NetworkEventBus
{
public:
    NetworkEventBus() = delete;

    [[nodiscard]] static NetworkEventStream& stream();
    static void emitOffline();
    static void emitTimeout();
    // Never held back: each refusal is told.
    static void emitSignInRefused();

    // Tests: the clock the 3 s are measured on (ms), and a fresh start.
    static void setClockForTesting(std::function<std::int64_t()> nowMs);
    static void resetForTesting();
};

} // namespace bw

#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;

namespace bw {

namespace platform {
class ProviderScope;
}

// Requests to end the process that do not come through the window: SIGTERM
// and SIGHUP (a desktop log-out, a service manager) and the session
// manager's quit. They take the window's way out as one that cannot ask: the
// open edits store what they can locally, then the process ends within a
// bound.
class ProcessEndRequests final : public QObject
{
    Q_OBJECT
public:
    ProcessEndRequests(platform::ProviderScope& scope, QObject* parent);
    ~ProcessEndRequests() override;

    // What a signal or the session manager asks for.
    void request();

private:
    QPointer<platform::ProviderScope> m_scope;
    QSocketNotifier* m_signals = nullptr;
};

} // namespace bw

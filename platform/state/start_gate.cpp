/*
 * Holds callbacks back until a gate opens, with two independent process-wide gates of the same
 * type behind the static functions. While a gate is closed, whenOpen stores the callback with its
 * context, and opening runs the stored ones. A gate may be closed again, and later callbacks then
 * wait for the next opening.
 */
#include "platform/state/start_gate.h"

#include <utility>
#include <vector>

#include <QPointer>

namespace bw::platform {

namespace {

struct Waiting
{
    QPointer<QObject> context;
    std::function<void()> fn;
};

struct Gate
{
    bool open = true;
    std::vector<Waiting> waiting;

    void release()
    {
        open = true;
        // A callback may queue more; those run at once, the gate being open.
        auto ready = std::exchange(waiting, {});
        // The context is checked just before each call, so a callback that destroys a later one's
        // context also cancels that later one.
        for (Waiting& w : ready) {
            if (w.context)
                w.fn();
        }
    }
    void whenOpen(QObject* context, std::function<void()> fn)
    {
        if (!fn)
            return;
        // An open gate runs fn before returning and does not look at context.
        if (open)
            fn();
        else
            waiting.push_back({context, std::move(fn)});
    }
};

Gate& startGate()
{
    static Gate g;
    return g;
}

Gate& consentGate()
{
    static Gate g;
    return g;
}

} // namespace

void StartGate::close()
{
    startGate().open = false;
}

void StartGate::open()
{
    startGate().release();
}

bool StartGate::isOpen()
{
    return startGate().open;
}

void StartGate::whenOpen(QObject* context, std::function<void()> fn)
{
    startGate().whenOpen(context, std::move(fn));
}

void ConsentGate::close()
{
    consentGate().open = false;
}

void ConsentGate::open()
{
    consentGate().release();
}

bool ConsentGate::isOpen()
{
    return consentGate().open;
}

void ConsentGate::whenOpen(QObject* context, std::function<void()> fn)
{
    consentGate().whenOpen(context, std::move(fn));
}

} // namespace bw::platform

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

bool s_open = true;
std::vector<Waiting>& waiting()
{
    static std::vector<Waiting> w;
    return w;
}

} // namespace

void StartGate::close()
{
    s_open = false;
}

void StartGate::open()
{
    s_open = true;
    // A callback may queue more; those run at once, the gate being open.
    auto ready = std::exchange(waiting(), {});
    for (Waiting& w : ready) {
        if (w.context)
            w.fn();
    }
}

bool StartGate::isOpen()
{
    return s_open;
}

void StartGate::whenOpen(QObject* context, std::function<void()> fn)
{
    if (!fn)
        return;
    if (s_open)
        fn();
    else
        waiting().push_back({context, std::move(fn)});
}

} // namespace bw::platform

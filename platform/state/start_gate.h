#pragma once

#include <functional>

class QObject;

namespace bw::platform {

// Work that a start does not need for its first frame waits here until that
// frame is on the screen. Open unless closed, so code run without a window
// (tests, tools) never waits. UI thread only.
class StartGate
{
public:
    StartGate() = delete;

    static void close();
    // Runs what waited, in the order it came.
    static void open();
    [[nodiscard]] static bool isOpen();
    // Runs fn now when open, else once opened, unless context is gone by then.
    static void whenOpen(QObject* context, std::function<void()> fn);
};

} // namespace bw::platform

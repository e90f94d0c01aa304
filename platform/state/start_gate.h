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

// Work that talks to a service waits here until the user has agreed to the
// privacy policy (at this start or an earlier one). Open unless closed, like
// the start gate; the start closes it and the consent step opens it.
class ConsentGate
{
public:
    ConsentGate() = delete;

    static void close();
    static void open();
    [[nodiscard]] static bool isOpen();
    static void whenOpen(QObject* context, std::function<void()> fn);
};

} // namespace bw::platform

#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace bw::platform::http {

// A one-shot timer whose callback runs on one shared timer thread (a worker
// thread has no event loop for QTimer). Destroying or stopping the timer
// before it fires means the callback never runs; after stop() returns the
// callback is not running either.
class OneShotTimer
{
public:
    OneShotTimer(std::chrono::milliseconds delay, std::function<void()> callback);
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    void stop();
    [[nodiscard]] bool hasFired() const;

    struct State; // shared with the timer thread

private:
    std::shared_ptr<State> m_state;
};

} // namespace bw::platform::http

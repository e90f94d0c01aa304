#pragma once

#include <functional>
#include <memory>

#include <QString>

namespace bw::platform::http {

// A handle shared by everyone who may stop one request: the caller, the
// watchdog and the transport. Copies share one state; cancelling is sticky.
class CancelToken
{
public:
    CancelToken();

    // The first reason wins; later calls change nothing.
    void cancel(const QString& reason);
    [[nodiscard]] bool isCancelled() const;
    [[nodiscard]] QString reason() const;

    // Listeners run on the cancelling thread, at most once each; one added
    // after the cancel runs at once. Keep them short and non-blocking.
    [[nodiscard]] int addListener(std::function<void()> listener) const;
    // Once this returns the listener neither runs nor will: a call under way
    // on another thread is waited for (from inside the listener, it is not).
    void removeListener(int id) const;
    // How many removeListener calls wait for their listener's call to end
    // (a test watches it to open its gate at the right time).
    [[nodiscard]] int waitingRemovals() const;

    bool operator==(const CancelToken& other) const { return m_state == other.m_state; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace bw::platform::http

#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace bw::test {

// Holds worker threads at one point until the test opens it. `entered` tells
// the test a worker has reached it; opening it again does nothing.
class Gate
{
public:
    void pass()
    {
        entered = true;
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        {
            std::scoped_lock lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

    std::atomic<bool> entered = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false; // guarded by m_mutex
};

} // namespace bw::test

#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

namespace bw::test {

// Binds server to 127.0.0.1 (port 0: any free port), serves it on thread
// until stopLoopbackServer, and returns once it accepts. Raises naming `what`
// when it cannot listen. The caller has added its routes.
[[nodiscard]] int startLoopbackServer(httplib::Server& server, std::thread& thread, int port, std::size_t threads,
                                      const char* what);
void stopLoopbackServer(httplib::Server& server, std::thread& thread);

// Lets slow and hanging replies of a fake end at once when it stops.
class StopGate
{
public:
    // Waits up to d, less when the gate closes; true when it closed.
    bool pause(std::chrono::milliseconds d);
    void close();

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_closed = false; // guarded by m_mutex
};

} // namespace bw::test

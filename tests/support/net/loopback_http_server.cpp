#include "tests/support/net/loopback_http_server.h"

#include <chrono>
#include <stdexcept>
#include <string>

#include <httplib.h>

namespace bw::test {

int startLoopbackServer(httplib::Server& server, std::thread& thread, int port, std::size_t threads, const char* what)
{
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Each reply closes its connection: a client's idle kept-alive connection
    // would hold one of the few threads and make stop wait for its time-out.
    server.set_keep_alive_max_count(1);
    int bound = 0;
    if (port == 0)
        bound = server.bind_to_any_port("127.0.0.1");
    else if (server.bind_to_port("127.0.0.1", port))
        bound = port;
    if (bound <= 0)
        throw std::runtime_error(std::string(what) + ": cannot listen on 127.0.0.1");
    thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void stopLoopbackServer(httplib::Server& server, std::thread& thread)
{
    server.stop();
    if (thread.joinable())
        thread.join();
}

bool StopGate::pause(std::chrono::milliseconds d)
{
    std::unique_lock lock(m_mutex);
    return m_signal.wait_for(lock, d, [this] { return m_closed; });
}

void StopGate::close()
{
    {
        std::scoped_lock lock(m_mutex);
        m_closed = true;
    }
    m_signal.notify_all();
}

} // namespace bw::test

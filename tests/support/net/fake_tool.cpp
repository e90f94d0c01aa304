/*
 * Runs a fake server as a command-line program until it is interrupted or terminated. It parses
 * the options, blocks the stop signals, and hands the body a callback to call once it is
 * listening. That callback blocks until a signal comes, and its return lets the body shut down in
 * the normal way. The exit code is 0 after a stop or help, 1 for an exception and 2 for bad
 * arguments.
 */
#include "tests/support/net/fake_tool.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <pthread.h>

namespace bw::test {

int runFakeTool(int argc, char** argv, const char* name, int defaultPort, const FakeToolBody& body,
                const std::function<std::string()>& moreHelp)
{
    int port = defaultPort;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            // Text that is not a number gives 0 here, which the range check below rejects.
            port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: %s [--port N]\n\n"
                        "Options:\n"
                        "  --port N    listen on 127.0.0.1:N (default %d)\n"
                        "  --help, -h  print this help and exit\n",
                        name, defaultPort);
            if (moreHelp)
                std::printf("\n%s", moreHelp().c_str());
            return 0;
        } else {
            std::fprintf(stderr, "usage: %s [--port N] [--help]\n", name);
            return 2;
        }
    }
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "%s: bad port\n", name);
        return 2;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Block before the server threads start so they inherit the mask and the
    // signal reaches sigwait below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        body(port, [&](const std::string& listening) {
            std::printf("%s listening on %s\n", name, listening.c_str());
            // Without the flush, a parent reading through a pipe might not see the line while this
            // process waits.
            std::fflush(stdout);
            int signal = 0;
            sigwait(&stopSignals, &signal);
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
    return 0;
}

} // namespace bw::test

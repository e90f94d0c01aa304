// Runs the stand-in model service for manual runs of the AI generation:
//   fake-model --port 8090
// then set the model's base address to http://127.0.0.1:8090/v1 (any model
// name and key). Listens on 127.0.0.1 only.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <pthread.h>

#include "tests/support/fake_model/fake_model_server.h"

int main(int argc, char** argv)
{
    int port = 8090;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: fake-model [--port N]\n");
            return 2;
        }
    }
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "fake-model: bad port\n");
        return 2;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Block before the server threads start so they inherit the mask.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        bw::test::FakeModelServer server(port);
        // One line per request; the key shows only its last four characters.
        server.setRequestListener([](const bw::test::FakeModelRequest& r) {
            std::string auth = r.header("Authorization").value_or("(none)");
            if (auth.rfind("Bearer ", 0) == 0 && auth.size() > 11)
                auth = "Bearer ****" + auth.substr(auth.size() - 4);
            std::printf("%s %s  Authorization: %s\n", r.method.c_str(), r.path.c_str(), auth.c_str());
            std::fflush(stdout);
        });
        std::printf("fake model service listening on %s\n", server.baseUrl().c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-model: %s\n", e.what());
        return 1;
    }
    return 0;
}

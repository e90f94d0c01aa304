// Runs the in-memory fake of the backend service for manual end-to-end runs:
//   fake-service --port 8080
// then build the application with -DBW_SERVICE_BASE_URL=http://127.0.0.1:8080.
// Listens on 127.0.0.1 only and prints every SMS code it issues.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tests/support/fake_service/fake_service.h"

int main(int argc, char** argv)
{
    int port = 8080;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: fake-service [--port N]\n");
            return 2;
        }
    }
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "fake-service: bad port\n");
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
        bw::test::FakeService service(port);
        service.setSmsCodeListener([](const std::string& phone, const std::string& code) {
            std::printf("SMS code for %s: %s\n", phone.c_str(), code.c_str());
            std::fflush(stdout);
        });
        std::printf("fake service listening on %s\n", service.baseUrl().c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-service: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Runs the in-memory fake of the backend service for manual end-to-end runs:
//   fake-service --port 8080
// then build the application with -DBW_SERVICE_BASE_URL=http://127.0.0.1:8080.
// Listens on 127.0.0.1 only and prints every SMS code it issues.
// `curl -X POST http://127.0.0.1:8080/fake/end-sessions` ends every session,
// so the next call and its refresh are refused (a revoked sign-in).
// `fake-service --help` lists the options and every route.
#include <cstdio>
#include <string>

#include "tests/support/fake_service/fake_service.h"
#include "tests/support/net/fake_tool.h"

namespace {

const char* const endSessionsRoute = "/fake/end-sessions";

std::string help()
{
    std::string text = "Every SMS code issued is printed on the standard output.\n\nRoutes:\n";
    text += std::string("  POST ") + endSessionsRoute
        + "  ends every session: the next call and its refresh are refused (a plain POST, no body needed)\n";
    for (const std::string& route : bw::test::FakeService::routeList())
        text += "  " + route + "\n";
    return text;
}

void addSessionControl(bw::test::FakeService& service)
{
    service.addRoute("POST", endSessionsRoute, bw::test::FakeAuth::none,
                     [](bw::test::FakeServiceState& state, const bw::test::FakeRequest&) {
                         state.endSessions();
                         return bw::test::envelopeOk();
                     });
}

} // namespace

int main(int argc, char** argv)
{
    return bw::test::runFakeTool(
        argc, argv, "fake-service", 8080,
        [](int port, const auto& wait) {
            bw::test::FakeService service(port);
            service.setSmsCodeListener([](const std::string& phone, const std::string& code) {
                std::printf("SMS code for %s: %s\n", phone.c_str(), code.c_str());
                std::fflush(stdout);
            });
            addSessionControl(service);
            wait(service.baseUrl());
        },
        help);
}

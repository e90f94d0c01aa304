// Runs the stand-in model service for manual runs of the AI generation:
//   fake-model --port 8090
// then set the model's base address to http://127.0.0.1:8090/v1 (any model
// name and key). Listens on 127.0.0.1 only.
#include <cstdio>
#include <string>

#include "tests/support/fake_model/fake_model_server.h"
#include "tests/support/net/fake_tool.h"

int main(int argc, char** argv)
{
    return bw::test::runFakeTool(argc, argv, "fake-model", 8090, [](int port, const auto& wait) {
        bw::test::FakeModelServer server(port);
        server.setRequestListener([](const bw::test::FakeModelRequest& r) {
            std::string auth = r.header("Authorization").value_or("(none)");
            if (auth.rfind("Bearer ", 0) == 0 && auth.size() > 11)
                auth = "Bearer ****" + auth.substr(auth.size() - 4);
            std::printf("%s %s  Authorization: %s\n", r.method.c_str(), r.path.c_str(), auth.c_str());
            std::fflush(stdout);
        });
        wait(server.baseUrl());
    });
}

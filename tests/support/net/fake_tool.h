#pragma once

#include <functional>
#include <string>

namespace bw::test {

// The body of a runnable fake: reads "--port N" (default given), starts the
// fake through `start` (which returns the address it listens on, and keeps
// the fake alive until `wait` returns), prints that address and serves until
// SIGINT or SIGTERM. "--help" prints the options and then `moreHelp` (what
// the fake answers), and exits. Exit codes: 0 stopped or helped, 1 could not
// start, 2 bad arguments.
using FakeToolBody = std::function<void(int port, const std::function<void(const std::string& listening)>& wait)>;
[[nodiscard]] int runFakeTool(int argc, char** argv, const char* name, int defaultPort, const FakeToolBody& body,
                              const std::function<std::string()>& moreHelp = {});

} // namespace bw::test

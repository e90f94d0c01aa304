#pragma once

#include "tests/support/fake_service/fake_envelope.h"

namespace bw::test {

// What the version check answers; tests set it through FakeService::withState.
struct FakeVersionState
{
    Json answer = Json{{"hasUpdate", false}, {"forceUpdate", false}, {"latestVersion", "1.0.0"}};
    Json lastQuery = Json::object(); // the parameters of the latest check
};

} // namespace bw::test

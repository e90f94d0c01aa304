// The version check; needs no sign-in.
#include "tests/support/fake_service/fake_routes.h"
#include "tests/support/fake_service/fake_version_routes.h"

namespace bw::test {

namespace {

FakeReply checkVersion(FakeServiceState& state, const FakeRequest& request)
{
    auto& version = state.part<FakeVersionState>();
    // Starting from an empty object keeps a parameter sent only by an earlier check from
    // lingering; if a key comes twice in one request, the value read last stays.
    version.lastQuery = Json::object();
    for (const auto& [key, value] : request.query)
        version.lastQuery[key] = value;
    return envelopeOk(version.answer);
}

} // namespace

void registerVersionRoutes(FakeRouter& router)
{
    router.add("GET", "/api/app-version/check", FakeAuth::none, checkVersion);
}

} // namespace bw::test

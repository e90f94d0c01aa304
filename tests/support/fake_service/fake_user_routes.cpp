// The account profile.
#include "tests/support/fake_service/fake_routes.h"

namespace bw::test {

namespace {

FakeReply getUser(FakeServiceState& state, const FakeRequest& request)
{
    const std::string& id = request.captures.at(0);
    // Checked before the lookup, so an id other than the caller's own gets 403 whether or not that
    // user exists; 404 is left for the caller's own id when state lacks it.
    if (id != request.session->userId)
        return httpError(403, "无权访问该用户");
    const FakeUser* user = state.user(id);
    if (!user)
        return httpError(404, "用户不存在");
    return envelopeOk(user->toJson());
}

} // namespace

void registerUserRoutes(FakeRouter& router)
{
    router.add("GET", "/api/users/([^/]+)", FakeAuth::bearer, getUser);
}

} // namespace bw::test

// Sign-in by SMS code, token refresh and sign-out.
#include <algorithm>

#include "tests/support/fake_service/fake_routes.h"

namespace bw::test {

namespace {

// A body that is no object, a missing key and a value that is no string all read as "", so the
// handlers below need no type checks of their own.
std::string text(const Json& body, const char* key)
{
    if (!body.is_object() || !body.contains(key) || !body[key].is_string())
        return {};
    return body[key].get<std::string>();
}

bool isPhone(const std::string& phone)
{
    return phone.size() == 11 && std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

FakeReply sendCode(FakeServiceState& state, const FakeRequest& request)
{
    const std::string phone = text(request.body, "phone");
    if (!isPhone(phone))
        return envelopeError(400, "手机号格式不正确");
    state.issueSmsCode(phone);
    return envelopeOk(nullptr, "验证码发送成功");
}

// The phone is checked before the code, so a malformed one is refused without consumeSmsCode being
// called, and a session is opened only once the code is accepted.
FakeReply loginByCode(FakeServiceState& state, const FakeRequest& request)
{
    const std::string phone = text(request.body, "phone");
    const std::string code = text(request.body, "code");
    if (!isPhone(phone))
        return envelopeError(400, "手机号格式不正确");
    if (!state.consumeSmsCode(phone, code))
        return envelopeError(400, "验证码错误或已过期");
    const FakeUser& user = state.userForPhone(phone);
    FakeSession& session = state.openSession(user.id);
    return envelopeOk(
        Json{{"accessToken", session.accessToken}, {"refreshToken", session.refreshToken}, {"user", user.toJson()}},
        "登录成功");
}

// An unknown refresh token gives HTTP 401, where the two handlers above refuse input with an
// envelope code on HTTP 200.
FakeReply refresh(FakeServiceState& state, const FakeRequest& request)
{
    FakeSession* session = state.sessionForRefreshToken(text(request.body, "refreshToken"));
    if (!session)
        return httpError(401, "刷新令牌无效");
    ++state.refreshCount;
    state.issueAccessToken(*session);
    // This return comes before the rotation: with both flags set the refresh token is not
    // replaced, so a client that is told of no new one still holds the session's token.
    if (state.refreshReplyOmitsRefreshToken)
        return envelopeOk(Json{{"accessToken", session->accessToken}});
    if (state.rotateRefreshTokens)
        state.issueRefreshToken(*session);
    return envelopeOk(Json{{"accessToken", session->accessToken}, {"refreshToken", session->refreshToken}});
}

FakeReply logout(FakeServiceState& state, const FakeRequest& request)
{
    // request.session is read without a check, so this handler relies on being registered with
    // FakeAuth::bearer.
    if (FakeSession* session = state.sessionForAccessToken(request.session->accessToken))
        session->loggedOut = true;
    return envelopeOk();
}

} // namespace

void registerAuthRoutes(FakeRouter& router)
{
    router.add("POST", "/api/auth/send-code", FakeAuth::none, sendCode);
    router.add("POST", "/api/auth/login-by-code", FakeAuth::none, loginByCode);
    router.add("POST", "/api/auth/refresh", FakeAuth::none, refresh);
    router.add("POST", "/api/auth/logout", FakeAuth::bearer, logout);
}

} // namespace bw::test

#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "tests/support/fake_service/fake_envelope.h"

namespace bw::test {

struct FakeUser
{
    std::string id;
    std::string username;
    std::string phone;
    std::optional<std::string> nickname;
    std::optional<std::string> avatar;
    std::optional<std::string> email;

    [[nodiscard]] Json toJson() const;
};

// One signed-in device of an account.
struct FakeSession
{
    std::string id;
    std::string userId;
    std::string accessToken;
    std::string refreshToken;
    std::int64_t accessExpiresAtMs = 0; // the service's own view of expiry
    bool loggedOut = false;
};

struct FakeFormPart
{
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
};

// Everything the fake keeps, guarded by the service's one lock.
class FakeServiceState
{
public:
    FakeServiceState();

    // --- clock (milliseconds since the epoch); tests may pin it
    [[nodiscard]] std::int64_t nowMs() const;
    void setClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }

    // --- accounts and sessions
    FakeUser& userForPhone(const std::string& phone); // creates the account on first use
    [[nodiscard]] FakeUser* user(const std::string& id);
    [[nodiscard]] FakeSession& openSession(const std::string& userId);
    [[nodiscard]] FakeSession* sessionForAccessToken(const std::string& token);
    [[nodiscard]] FakeSession* sessionForRefreshToken(const std::string& token);
    [[nodiscard]] std::vector<const FakeSession*> sessionsOf(const std::string& userId) const;
    void issueAccessToken(FakeSession& session);
    void issueRefreshToken(FakeSession& session);

    // The service stops accepting every access token issued so far (their JWT
    // "exp" stays ahead, as when the service's clock decides earlier).
    void expireAccessTokens();
    // The service ends every session so far, as when it revokes the sign-ins:
    // their access and refresh tokens are refused from now on.
    void endSessions();
    // Lifetime written into new access tokens' "exp" and kept by the service.
    std::int64_t accessTokenLifetimeSeconds = 3600;
    // A refresh replaces the refresh token (the old one stops working).
    bool rotateRefreshTokens = true;
    // The refresh reply carries only an access token.
    bool refreshReplyOmitsRefreshToken = false;
    int refreshCount = 0;

    // --- SMS codes; the listener hears every code issued
    std::function<void(const std::string& phone, const std::string& code)> smsCodeListener;
    std::string issueSmsCode(const std::string& phone);
    [[nodiscard]] std::optional<std::string> lastSmsCode(const std::string& phone) const;
    bool consumeSmsCode(const std::string& phone, const std::string& code);

    // --- the base address replies may point back to (image addresses)
    std::string baseUrl;

    // A resource group's own data, created on first use.
    template <typename T>
    T& part()
    {
        auto& slot = m_parts[std::type_index(typeid(T))];
        if (!slot.has_value())
            slot = std::make_shared<T>();
        return *std::any_cast<std::shared_ptr<T>&>(slot);
    }

    [[nodiscard]] std::string randomHex(int bytes);

private:
    std::function<std::int64_t()> m_clock;
    std::map<std::string, FakeUser> m_users; // by id
    std::map<std::string, std::string> m_phoneToId;
    std::map<std::string, FakeSession> m_sessions; // by id
    std::map<std::string, std::string> m_smsCodes; // phone -> code
    int m_nextUser = 1;
    int m_nextSession = 1;
    std::uint64_t m_nextToken = 1;
    std::unordered_map<std::type_index, std::any> m_parts;
};

// base64url without padding, as JWTs are written.
[[nodiscard]] std::string base64UrlEncode(const std::string& bytes);

} // namespace bw::test

/*
 * Keeps the accounts, sign-in sessions, tokens and SMS codes that the handlers work on. An account
 * is found by phone or by id; openSession stores a session and gives it an access and a refresh
 * token, which later requests are matched against by comparing text. Nothing here locks, so
 * callers must hold the service's lock. References and pointers to users and sessions stay valid
 * as more are added, because std::map does not move its elements.
 */
#include "tests/support/fake_service/fake_state.h"

#include <chrono>
#include <random>

namespace bw::test {

std::string base64UrlEncode(const std::string& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Three bytes become four characters of 6 bits each: "Man" gives "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16)
            | (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // One byte left over gives two characters and two bytes give three, with no "=" added: "M"
    // becomes "TQ" and "Ma" becomes "TWE".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        if (rest == 2)
            out += alphabet[(n >> 6) & 63];
    }
    return out;
}

Json FakeUser::toJson() const
{
    // An unset field is written as null instead of being left out, so the object has the same keys
    // for every user.
    auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    return Json{{"id", id},
                {"username", username},
                {"phone", phone},
                {"nickname", opt(nickname)},
                {"avatar", opt(avatar)},
                {"email", opt(email)}};
}

FakeServiceState::FakeServiceState()
    : m_clock([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    })
{
}

std::int64_t FakeServiceState::nowMs() const
{
    return m_clock();
}

FakeUser& FakeServiceState::userForPhone(const std::string& phone)
{
    if (auto it = m_phoneToId.find(phone); it != m_phoneToId.end())
        return m_users[it->second];
    FakeUser u;
    u.id = "u" + std::to_string(m_nextUser++);
    u.phone = phone;
    // The name uses the last four digits, so a phone ending in 1234 gives "用户1234"; a phone of
    // fewer than four characters is used whole.
    u.username = "用户" + phone.substr(phone.size() >= 4 ? phone.size() - 4 : 0);
    m_phoneToId[phone] = u.id;
    return m_users[u.id] = u;
}

FakeUser* FakeServiceState::user(const std::string& id)
{
    auto it = m_users.find(id);
    return it == m_users.end() ? nullptr : &it->second;
}

FakeSession& FakeServiceState::openSession(const std::string& userId)
{
    FakeSession s;
    s.id = "s" + std::to_string(m_nextSession++);
    s.userId = userId;
    // Stored before the tokens are issued, so that they are written to the kept session and not to
    // the local copy.
    FakeSession& stored = m_sessions[s.id] = s;
    issueAccessToken(stored);
    issueRefreshToken(stored);
    return stored;
}

// Overwrites the session's previous access token, which is then no longer found. The third part is
// random text, not a signature computed over the other two.
void FakeServiceState::issueAccessToken(FakeSession& session)
{
    // Whole seconds, because "exp" is in seconds: at 1999 ms with a lifetime of 3600 the token
    // ends at 3601, kept as 3601000 ms. The numbered "jti" keeps tokens of the same second apart.
    const std::int64_t expSeconds = nowMs() / 1000 + accessTokenLifetimeSeconds;
    const Json header{{"alg", "HS256"}, {"typ", "JWT"}};
    const Json payload{{"sub", session.userId}, {"sid", session.id}, {"jti", m_nextToken++}, {"exp", expSeconds}};
    session.accessToken = base64UrlEncode(header.dump()) + "." + base64UrlEncode(payload.dump()) + "."
        + base64UrlEncode(randomHex(16));
    session.accessExpiresAtMs = expSeconds * 1000;
}

void FakeServiceState::issueRefreshToken(FakeSession& session)
{
    session.refreshToken = "rt-" + session.id + "-" + std::to_string(m_nextToken++) + "-" + randomHex(8);
}

// Expiry is not checked here; the caller does that, which lets it answer differently for an
// expired token and an unknown one.
FakeSession* FakeServiceState::sessionForAccessToken(const std::string& token)
{
    for (auto& [id, s] : m_sessions) {
        if (!s.loggedOut && s.accessToken == token)
            return &s;
    }
    return nullptr;
}

FakeSession* FakeServiceState::sessionForRefreshToken(const std::string& token)
{
    for (auto& [id, s] : m_sessions) {
        if (!s.loggedOut && s.refreshToken == token)
            return &s;
    }
    return nullptr;
}

// Sorted by id as text, so "s10" comes before "s2".
std::vector<const FakeSession*> FakeServiceState::sessionsOf(const std::string& userId) const
{
    std::vector<const FakeSession*> out;
    for (const auto& [id, s] : m_sessions) {
        if (s.userId == userId && !s.loggedOut)
            out.push_back(&s);
    }
    return out;
}

void FakeServiceState::expireAccessTokens()
{
    // One millisecond back is enough to count as expired. Refresh tokens still work, and tokens
    // issued afterwards are not affected.
    for (auto& [id, s] : m_sessions)
        s.accessExpiresAtMs = nowMs() - 1;
}

void FakeServiceState::endSessions()
{
    // The sessions stay in the map and are only flagged; the token lookups and sessionsOf skip
    // them.
    for (auto& [id, s] : m_sessions)
        s.loggedOut = true;
}

std::string FakeServiceState::issueSmsCode(const std::string& phone)
{
    // Gives 100000 to 999999, so the code has six digits without padding. A new code replaces the
    // phone's earlier one.
    std::string code = std::to_string(100000 + std::random_device()() % 900000);
    m_smsCodes[phone] = code;
    if (smsCodeListener)
        smsCodeListener(phone, code);
    return code;
}

std::optional<std::string> FakeServiceState::lastSmsCode(const std::string& phone) const
{
    auto it = m_smsCodes.find(phone);
    if (it == m_smsCodes.end())
        return std::nullopt;
    return it->second;
}

// A code works once. A wrong attempt leaves it in place, so the right one can still be used.
bool FakeServiceState::consumeSmsCode(const std::string& phone, const std::string& code)
{
    auto it = m_smsCodes.find(phone);
    if (it == m_smsCodes.end() || it->second != code)
        return false;
    m_smsCodes.erase(it);
    return true;
}

// Each byte gives two digits, so the result is twice as long as the count asked for.
std::string FakeServiceState::randomHex(int bytes)
{
    static const char* digits = "0123456789abcdef";
    std::random_device rd;
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const unsigned v = rd() & 0xff;
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

} // namespace bw::test

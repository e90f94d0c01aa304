/*
 * Checks what is read from the payload of a JWT: whose it is, whether it has expired and whether a
 * refresh token is still worth sending. Tokens are assembled here around a chosen payload, and the
 * current time is passed in as seconds, so results do not depend on the real clock.
 */
#include "app/core/network/jwt_claims.h"

#include <string>

#include <QByteArray>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Joins three base64url parts with dots, without padding, as the JWT format asks. The third part
// is only the word sig encoded, so the results rest on the claims alone.
QString tokenWithPayload(const std::string& payload)
{
    const auto part = [](const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"HS256"})") + u'.' + part(QByteArray::fromStdString(payload)) + u'.' + part("sig");
}

// A token comes from the service and is kept: its payload is outside input.
TEST(JwtClaims, PayloadsOfTheWrongShapeNameNobodyAndHaveNoExpiry)
{
    struct Case
    {
        const char* name;
        std::string payload;
        bool unexpired;
        std::optional<QString> subject;
    };
    // Well-formed JSON, so a refusal comes from its depth and not from a syntax error. Inside an
    // object it voids the whole payload, even though valid sub and exp come before it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Case cases[] = {
        {"good", R"({"sub":"u1","exp":4102444800})", true, QStringLiteral("u1")},
        {"nested past the depth guard", deep, false, std::nullopt},
        {"deep inside an object", R"({"sub":"u1","exp":4102444800,"x":)" + deep + "}", false, std::nullopt},
        {"wrong types", R"({"sub":["u1"],"exp":"later"})", false, std::nullopt},
        {"a list", "[1]", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString token = tokenWithPayload(c.payload);
        EXPECT_EQ(jwt::isUnexpired(token, 1700000000), c.unexpired);
        EXPECT_EQ(jwt::subject(token), c.subject);
    }
}

// A refresh token may be opaque text: only one that says when it expires is judged here.
TEST(JwtClaims, ARefreshTokenIsRuledOutOnlyByAnExpiryItCarries)
{
    // Opaque text and a payload without exp both pass, as neither says when it ends. With exp the
    // time decides: one second ahead passes, one second past does not. An exp that is not a number
    // and an empty token are ruled out as well.
    EXPECT_TRUE(jwt::mayStillRefresh(QStringLiteral("rt-s1-7-9f3a"), 1700000000));
    EXPECT_TRUE(jwt::mayStillRefresh(tokenWithPayload(R"({"sub":"u1"})"), 1700000000));
    EXPECT_TRUE(jwt::mayStillRefresh(tokenWithPayload(R"({"exp":1700000001})"), 1700000000));
    EXPECT_FALSE(jwt::mayStillRefresh(tokenWithPayload(R"({"exp":1699999999})"), 1700000000));
    EXPECT_FALSE(jwt::mayStillRefresh(tokenWithPayload(R"({"exp":"later"})"), 1700000000));
    EXPECT_FALSE(jwt::mayStillRefresh(QString(), 1700000000));
}

} // namespace
} // namespace bw

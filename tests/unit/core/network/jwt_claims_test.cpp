#include "app/core/network/jwt_claims.h"

#include <string>

#include <QByteArray>

#include <gtest/gtest.h>

namespace bw {
namespace {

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

} // namespace
} // namespace bw

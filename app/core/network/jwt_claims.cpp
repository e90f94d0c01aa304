/*
 * Reads claims out of a JWT without checking its signature. tokenClaims does the parsing and
 * yields none for text that is not a JWT with a JSON object as payload; the three public functions
 * each call it and differ in what they make of none. isUnexpired then answers false,
 * mayStillRefresh answers true for non-empty text, and subject gives none. No state is kept
 * between calls.
 */
#include "app/core/network/jwt_claims.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace bw::jwt {

namespace {

// The payload of a compact JWT (three dot-separated parts, the middle one
// base64url JSON in UTF-8); none when the text is not one.
std::optional<nlohmann::ordered_json> tokenClaims(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray payload = parts[1].toLatin1();
    while (payload.size() % 4 != 0)
        payload.append('=');
    // The abort option makes a stray character fail the decoding; by default Qt skips such
    // characters.
    const auto result = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    const QByteArray& decoded = result.decoded;
    if (QString::fromUtf8(decoded).toUtf8() != decoded) // not valid UTF-8
        return std::nullopt;
    std::optional<nlohmann::ordered_json> claims = platform::parseJson(
        std::string_view(decoded.constData(), decoded.size()));
    if (!claims || !claims->is_object())
        return std::nullopt;
    return claims;
}

} // namespace

// The comparison is strict: with an exp of 1000 a token is unexpired at 999 and expired at 1000. A
// missing or non-integer exp counts as expired.
bool isUnexpired(const QString& token, std::optional<std::int64_t> nowSeconds)
{
    const std::optional<nlohmann::ordered_json> claims = tokenClaims(token);
    if (!claims || !claims->contains("exp") || !(*claims)["exp"].is_number_integer())
        return false;
    const std::int64_t now = nowSeconds.value_or(QDateTime::currentSecsSinceEpoch());
    return (*claims)["exp"].get<std::int64_t>() > now;
}

bool mayStillRefresh(const QString& token, std::optional<std::int64_t> nowSeconds)
{
    if (token.isEmpty())
        return false;
    const std::optional<nlohmann::ordered_json> claims = tokenClaims(token);
    if (!claims || !claims->contains("exp"))
        return true;
    // An exp that is present but not an integer gives false here, unlike a missing one.
    return isUnexpired(token, nowSeconds);
}

std::optional<QString> subject(const QString& token)
{
    const std::optional<nlohmann::ordered_json> claims = tokenClaims(token);
    if (!claims || !claims->contains("sub"))
        return std::nullopt;
    const nlohmann::ordered_json& sub = (*claims)["sub"];
    if (sub.is_string())
        return QString::fromStdString(sub.get<std::string>());
    // A numeric sub becomes its decimal text, so 42 and "42" name the same user.
    if (sub.is_number_integer())
        return QString::number(sub.get<std::int64_t>());
    return std::nullopt;
}

} // namespace bw::jwt

#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace bw::jwt {

// A JWT whose payload "exp" (whole seconds) lies after nowSeconds. Only an
// expiry hint: the signature is not checked, so its claims prove nothing.
[[nodiscard]] bool isUnexpired(const QString& token, std::optional<std::int64_t> nowSeconds = std::nullopt);

// Whether a refresh token may still be exchanged. The service may issue it
// as opaque text, whose expiry only the service knows: such a token may be,
// and the refresh tells. A JWT with an "exp" is judged by it, as above.
[[nodiscard]] bool mayStillRefresh(const QString& token, std::optional<std::int64_t> nowSeconds = std::nullopt);

// The user a JWT names in its "sub" claim; none when it names nobody.
// Unverified, like the expiry: it can only rule a token out.
[[nodiscard]] std::optional<QString> subject(const QString& token);

} // namespace bw::jwt

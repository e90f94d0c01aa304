#pragma once

#include <QString>
#include <QUrl>

namespace bw {

// Whether an address belongs to the service: same scheme, host and port as the
// base address (compared exactly, never by text prefix, so "api.x.com.evil"
// or "api.x.com@evil" do not pass), with its path under the base path.
[[nodiscard]] bool isServiceAddress(const QUrl& address, const QString& baseUrl);

} // namespace bw

#pragma once

#include <QString>

namespace bw {

// Whether host, as QUrl::host() gives it, is an address of this machine:
// 127.0.0.0/8, ::1 or an IPv4-mapped 127 address, with or without a zone.
// Names, "localhost" among them, are never taken for addresses.
[[nodiscard]] bool isLoopbackAddress(const QString& host);

} // namespace bw

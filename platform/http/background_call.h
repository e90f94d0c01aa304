#pragma once

#include <QString>

namespace bw::platform::http {

// Set (true) in a call's extras when it is made in the background, unasked:
// its failure is no news for the user, so no network-failure event goes out.
inline const QString backgroundCallExtra = QStringLiteral("background");

} // namespace bw::platform::http

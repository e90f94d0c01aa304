#pragma once

#include <QString>

#include "platform/http/http_client.h"

namespace bw::platform::http {

// Set (true) in a call's extras when it is made in the background, unasked:
// its failure is no news for the user, so no network-failure event goes out.
inline const QString backgroundCallExtra = QStringLiteral("background");

// The options of such a call: a local-first write's service half, whose
// failure the journal keeps for the next synchronisation.
inline CallOptions backgroundCall()
{
    CallOptions call;
    call.extra.set(backgroundCallExtra, true);
    return call;
}

} // namespace bw::platform::http

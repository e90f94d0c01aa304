#pragma once

#include <QtGlobal>

#include "platform/json/json.h"

namespace bw::service_reply {

// Reply data of another shape fails the call like a transport error would, so
// the caller leaves its journal rows for the synchronisation engine.
[[nodiscard]] platform::Json requireMap(const platform::Json& data);
[[nodiscard]] platform::Json requireListOfMaps(const platform::Json& data);
[[nodiscard]] qint64 requireInteger(const platform::Json& data);

} // namespace bw::service_reply

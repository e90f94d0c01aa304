#pragma once

#include <QtGlobal>

#include "platform/json/json.h"

namespace bw::notes_api {

// Reply data of another type fails the call like a transport error would, so
// the caller leaves its journal rows for the synchronisation engine.
platform::Json requireMap(const platform::Json& data);
platform::Json requireListOfMaps(const platform::Json& data);
qint64 requireInteger(const platform::Json& data);

} // namespace bw::notes_api

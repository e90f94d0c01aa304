#pragma once

#include "platform/json/json.h"

namespace bw::platform::http { struct Reply; }

namespace bw::review_api {

// A reply of another shape fails the call like a transport error would, so the
// caller leaves its journal rows for the synchronisation engine.
platform::Json requireMap(const platform::http::Reply& reply);
platform::Json requireListOfMaps(const platform::http::Reply& reply);

} // namespace bw::review_api

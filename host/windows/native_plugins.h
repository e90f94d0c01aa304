#pragma once

#include "engine/embedding_api.h"

namespace bw::host::win32 {

// Hands each native plug-in its registrar, in the fixed order.
void RegisterNativePlugins(TovanaEngine* engine);

} // namespace bw::host::win32

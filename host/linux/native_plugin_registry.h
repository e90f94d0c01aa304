#pragma once

namespace bw::engine {
class Engine;
}

namespace bw::host {

// Hands each plug-in library its registrar, in the fixed order.
void registerNativePlugins(engine::Engine& engine);

} // namespace bw::host

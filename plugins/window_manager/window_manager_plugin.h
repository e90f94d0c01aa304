#pragma once

namespace bw::engine {
class PluginRegistrar;
}

namespace bw::plugins {

// Channel "window_manager": the top-level window the engine's view lives in.
void registerWindowManagerPlugin(engine::PluginRegistrar* registrar);

} // namespace bw::plugins

#pragma once

namespace bw::engine {
class PluginRegistrar;
}

namespace bw::plugins {

// Channel "screen": the displays with their area and work area, and the pointer.
void registerScreenPlugin(engine::PluginRegistrar* registrar);

} // namespace bw::plugins

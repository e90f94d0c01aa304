#pragma once

#include <optional>

#include <QStringList>

namespace bw::engine {
class PluginRegistrar;
}

namespace bw::plugins {

// Channel "connectivity": method "check" answers the kinds of the active
// connections ("wifi", "ethernet", "mobile", "other"), or ["none"].
void registerConnectivityPlugin(engine::PluginRegistrar* registrar);

// The same answer; exported for tests. Empty when the module that answers it
// (beside the program) cannot be loaded.
[[nodiscard]] std::optional<QStringList> currentConnectivity();

} // namespace bw::plugins

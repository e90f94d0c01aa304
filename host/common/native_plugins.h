#pragma once

#include <array>
#include <string_view>

namespace bw::host {

enum class NativePlugin { connectivity, fileSelector, screen, urlLauncher, webView, windowManager };

// Every plug-in is registered at start, whether the application uses it or
// not, in this order.
inline constexpr std::array<NativePlugin, 6> nativePluginOrder = {
    NativePlugin::connectivity, NativePlugin::fileSelector, NativePlugin::screen,
    NativePlugin::urlLauncher,  NativePlugin::webView,      NativePlugin::windowManager,
};

// The name under which the host asks the engine for the plug-in's registrar.
[[nodiscard]] std::string_view registrarName(NativePlugin plugin);

} // namespace bw::host

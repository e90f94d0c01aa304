/*
 * Maps each plug-in to a fixed registrar name; the switch has no default, so a compiler can warn
 * about an enumerator without a case.
 */
#include "host/common/native_plugins.h"

namespace bw::host {

std::string_view registrarName(NativePlugin plugin)
{
    switch (plugin) {
    case NativePlugin::connectivity:
        return "ConnectivityPlugin";
    case NativePlugin::fileSelector:
        return "FileSelectorPlugin";
    case NativePlugin::screen:
        return "ScreenPlugin";
    case NativePlugin::urlLauncher:
        return "UrlLauncherPlugin";
    case NativePlugin::webView:
        return "WebViewPlugin";
    case NativePlugin::windowManager:
        return "WindowManagerPlugin";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace bw::host

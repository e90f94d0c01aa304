#include "host/windows/native_plugins.h"

#include <string>

#include "host/common/native_plugins.h"

namespace bw::host::win32 {

namespace {

using RegisterFunction = void (*)(TovanaPluginRegistrar*);

// The plug-in libraries are linked by import, so a missing one stops the
// program before it starts rather than here.
RegisterFunction registerFunction(NativePlugin plugin)
{
    switch (plugin) {
    case NativePlugin::connectivity:
        return ConnectivityPluginRegisterWithRegistrar;
    case NativePlugin::fileSelector:
        return FileSelectorPluginRegisterWithRegistrar;
    case NativePlugin::screen:
        return ScreenPluginRegisterWithRegistrar;
    case NativePlugin::urlLauncher:
        return UrlLauncherPluginRegisterWithRegistrar;
    case NativePlugin::webView:
        return WebViewPluginRegisterWithRegistrar;
    case NativePlugin::windowManager:
        return WindowManagerPluginRegisterWithRegistrar;
    }
    return nullptr;
}

} // namespace

void RegisterNativePlugins(TovanaEngine* engine)
{
    for (const NativePlugin plugin : nativePluginOrder) {
        const std::string name(registrarName(plugin));
        registerFunction(plugin)(TovanaEngineGetPluginRegistrar(engine, name.c_str()));
    }
}

} // namespace bw::host::win32

/*
 * Connects the Linux host's plug-in libraries to the engine. The loop follows nativePluginOrder,
 * asks the engine for a registrar under each plug-in's name, and passes it straight to the
 * function that the switch picks for that plug-in.
 */
#include "host/linux/native_plugin_registry.h"

#include <QString>

#include "engine/engine.h"
#include "host/common/native_plugins.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "plugins/file_selector/file_selector_plugin.h"
#include "plugins/screen/screen_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/web_view/web_view_plugin.h"
#include "plugins/window_manager/window_manager_plugin.h"

namespace bw::host {

namespace {

using RegisterFunction = void (*)(engine::PluginRegistrar*);

RegisterFunction registerFunction(NativePlugin plugin)
{
    // A value added to nativePluginOrder needs a case here as well, because registerNativePlugins
    // calls the result without a null test.
    switch (plugin) {
    case NativePlugin::connectivity:
        return &plugins::registerConnectivityPlugin;
    case NativePlugin::fileSelector:
        return &plugins::registerFileSelectorPlugin;
    case NativePlugin::screen:
        return &plugins::registerScreenPlugin;
    case NativePlugin::urlLauncher:
        return &plugins::registerUrlLauncherPlugin;
    case NativePlugin::webView:
        return &plugins::registerWebViewPlugin;
    case NativePlugin::windowManager:
        return &plugins::registerWindowManagerPlugin;
    }
    return nullptr;
}

} // namespace

void registerNativePlugins(engine::Engine& engine)
{
    for (const NativePlugin plugin : nativePluginOrder) {
        const std::string_view name = registrarName(plugin);
        // The length is passed explicitly because a string_view does not promise a terminating
        // zero.
        registerFunction(plugin)(engine.registrar(QString::fromUtf8(name.data(), qsizetype(name.size()))));
    }
}

} // namespace bw::host

#pragma once

#include <QString>

namespace bw::engine { class PluginRegistrar; }

namespace bw::plugins {

// Channel "web_view": "createView" with {url} answers a new web view widget
// (a QObject*, unparented: the caller embeds and owns it); "loadUrl" with
// {view, url}. Only http and https pages are loaded.
void registerWebViewPlugin(engine::PluginRegistrar* registrar);

inline constexpr const char* webViewBackendSymbol = "bw_web_view_create";

} // namespace bw::plugins

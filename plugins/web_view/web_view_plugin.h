#pragma once

#include <QString>

namespace bw::engine {
class PluginRegistrar;
}

namespace bw::plugins {

// Channel "web_view": "createView" with {url, allowedOrigin} answers a new
// web view widget (a QObject*, unparented: the caller embeds and owns it);
// "loadUrl" with {view, url}. Only http and https pages are loaded. The view
// shows pages of allowedOrigin only (the url's own origin when not given):
// other http and https links open in the system browser, the rest nowhere.
// It emits loadProgress(int) and loadFinished(bool).
void registerWebViewPlugin(engine::PluginRegistrar* registrar);

inline constexpr const char* webViewBackendSymbol = "bw_web_view_create";

} // namespace bw::plugins

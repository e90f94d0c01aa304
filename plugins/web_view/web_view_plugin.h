#pragma once

#include <QString>

namespace bw::engine {
class PluginRegistrar;
}

namespace bw::plugins {

// Channel "web_view": "createView" with {url, allowedOrigin} answers a new
// web view widget (a QObject*, unparented: the caller embeds and owns it);
// "loadUrl" with {view, url}. Only http and https pages are loaded. The view
// reaches allowedOrigin only (the url's own origin when not given): no frame,
// image, script, fetch or socket of another origin. A link of another http or
// https address opens in the system browser when the user clicks it; what a
// script opens or navigates to elsewhere goes nowhere. It emits
// loadProgress(int) and loadFinished(bool); a loadFinished(false) while its
// bool property "navigationRefused" is true ended a navigation away that was
// refused, and the document shown before is still shown.
void registerWebViewPlugin(engine::PluginRegistrar* registrar);

inline constexpr const char* webViewBackendSymbol = "bw_web_view_create";
inline constexpr const char* navigationRefusedProperty = "navigationRefused";

} // namespace bw::plugins

#pragma once

#include <QString>

namespace bw::engine {
class PluginRegistrar;
}

namespace bw::plugins {

// Channel "url_launcher": "canLaunch" and "launch" with {url}; both answer a
// boolean. Only http and https addresses with a host are opened.
void registerUrlLauncherPlugin(engine::PluginRegistrar* registrar);

[[nodiscard]] bool isLaunchableUrl(const QString& url);

} // namespace bw::plugins

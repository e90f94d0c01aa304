/*
 * Hands web addresses to the desktop's own handler. Both methods go through the same check, so
 * "launch" refuses whatever "canLaunch" denies.
 */
#include "plugins/url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QUrl>

#include "engine/plugin_registrar.h"
#include "plugins/plugin_arguments.h"

using namespace Qt::StringLiterals;
using bw::engine::MethodCall;
using bw::engine::MethodResult;

namespace bw::plugins {

bool isLaunchableUrl(const QString& url)
{
    // The addresses come from the service and from notes: file:, custom
    // protocol handlers and bare paths would start local programs.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !parsed.host().isEmpty();
}

void registerUrlLauncherPlugin(engine::PluginRegistrar* registrar)
{
    registrar->setMethodHandler(u"url_launcher"_s, [](const MethodCall& call) {
        // A missing url reads as an empty string, which fails the check, so both methods then
        // answer false.
        const QString url = textArgument(argumentMap(call.arguments), u"url"_s);
        if (call.method == u"canLaunch"_s)
            return MethodResult::success(isLaunchableUrl(url));
        // The && keeps a refused address from reaching openUrl. False means either refused or not
        // opened by the desktop.
        if (call.method == u"launch"_s)
            return MethodResult::success(isLaunchableUrl(url)
                                         && QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode)));
        return MethodResult::notImplemented();
    });
}

} // namespace bw::plugins
